// The log management dialog offscreen on real alarm and system databases:
// the bounds across midnight and month ends, the filters, the wrong ranges,
// the index that the queries use (asked of the sqlcipher shell), and the
// query on its worker: a second one refused while it runs, the dialog
// closed before its rows come.

#include <gtest/gtest.h>

#include "client/dialogs/tests/SettingsDialogTest.h"
#include "db/tests/SqlcipherCli.h"
#include "lang/CLanguage2.h"
#include "sharedwindows/CLogManage.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/StoreInstallation.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/DateTimeCtrl.h"
#include "ui/controls/ListCtrl.h"
#include "ui/testing/PumpUntil.h"

namespace client {
namespace {

namespace store = tarvo::store;

class LogManageTest : public testing::SettingsDialogTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SettingsDialogTest::SetUp());
        ASSERT_EQ(store::OpenAlarmDatabase(), 1) << store::LastDatabaseError();
        Sql(store::StoreDb::Alarm,
            "INSERT INTO ALARM (DATE, TIME, TYPE, DEVICE, USER) VALUES "
            "('2026-01-31', '23:59:59', '0', 'gate', 'admin'),"
            "('2026-02-01', '00:00:00', '1', 'hall', 'admin'),"
            "('2026-02-10', '08:00:00', '0', 'yard', 'op'),"
            "('2026-02-14', '12:00:00', '99', 'roof', 'op'),"
            "('2026-02-28', '23:59:59', '11', 'dock', 'op'),"
            "('2026-03-01', '00:00:00', '3', 'shop', 'op');");
        Sql(store::StoreDb::System,
            "INSERT INTO LOG (DATE, TIME, USER, OPERATE, DETAIL) VALUES "
            "('2026-02-05', '09:30:00', 'admin', '登录', 'ok'),"
            "('2026-03-05', '09:30:00', 'admin', '退出', '');");
    }
    static std::string Sql(store::StoreDb db, const std::string& script)
    {
        const auto r = tarvo::db::testing::RunSqlcipher(store::DatabasePath(db), store::GetStoreSettings().password,
                                                        script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
    static void SetBounds(CLogManage& d, QDate from, QTime fromTime, QDate to, QTime toTime)
    {
        ui::DateTimeCtrl(d.getDlgItem(CLogManage::kStartDate)).setTime(QDateTime(from, QTime(0, 0)));
        ui::DateTimeCtrl(d.getDlgItem(CLogManage::kStartTime)).setTime(QDateTime(from, fromTime));
        ui::DateTimeCtrl(d.getDlgItem(CLogManage::kEndDate)).setTime(QDateTime(to, QTime(0, 0)));
        ui::DateTimeCtrl(d.getDlgItem(CLogManage::kEndTime)).setTime(QDateTime(to, toTime));
    }
    static void Select(CLogManage& d, int list, int item)
    {
        ui::ComboBox(d.getDlgItem(list)).setCurSel(item);
        ui::sendMessage(d.handle(), ui::WM_COMMAND, ui::makeWParam(list, ui::CBN_SELCHANGE), 0);
        ASSERT_TRUE(QueryOver(d));
    }
    static void StartQuery(CLogManage& d)
    {
        ui::sendMessage(d.handle(), ui::WM_COMMAND, ui::WParam(CLogManage::kQuery), 0);
    }
    static void Query(CLogManage& d)
    {
        StartQuery(d);
        ASSERT_TRUE(QueryOver(d));
    }
    static bool Enabled(CLogManage& d, int id) { return d.control(id)->isEnabled(); }
    // The rows of a query come from a worker; the query button is back
    // once they are listed.
    static bool QueryOver(CLogManage& d)
    {
        return ui::testing::pumpUntil([&] { return Enabled(d, CLogManage::kQuery); }, 120000);
    }
    // Column `col` of every row.
    static std::vector<std::string> Column(CLogManage& d, int col)
    {
        const ui::ListCtrl list(d.getDlgItem(CLogManage::kResultList));
        std::vector<std::string> out;
        for (int row = 0; row < list.getItemCount(); ++row)
            out.push_back(list.getItemText(row, col).toStdString());
        return out;
    }
    void Run(std::function<void(CLogManage&)> act)
    {
        CLogManage dialog(ui::WindowHandle::None, 285, [](int type) {
            return type == 0 ? QStringLiteral("motion") : type == 11 ? QStringLiteral("restart")
                                                                     : QString();
        });
        ui::Dialog::setOpenHook([&](ui::Dialog& d) {
            if (&d != &dialog) return;
            act(dialog);
            dialog.endDialog(ui::IDCANCEL);
        });
        dialog.doModal();
    }
};

using Rows = std::vector<std::string>;

TEST_F(LogManageTest, AlarmQueriesKeepToTheirBoundsAndFilters)
{
    Run([&](CLogManage& d) {
        EXPECT_EQ(d.getDlgItemText(CLogManage::kFilterLabel), QStringLiteral("报警类型"));
        EXPECT_EQ(ui::ComboBox(d.getDlgItem(CLogManage::kFilterList)).getCount(), 3);
        // February, both ends included.
        SetBounds(d, QDate(2026, 2, 1), QTime(0, 0), QDate(2026, 2, 28), QTime(23, 59, 59));
        Query(d);
        EXPECT_EQ(Column(d, 5), (Rows{"hall", "yard", "roof", "dock"}));
        EXPECT_EQ(Column(d, 0), (Rows{"1", "2", "3", "4"}));
        EXPECT_EQ(Column(d, 1), (Rows{"2026/02/01", "2026/02/10", "2026/02/14", "2026/02/28"}));
        EXPECT_EQ(Column(d, 2), (Rows{"00:00:00", "08:00:00", "12:00:00", "23:59:59"}));
        EXPECT_EQ(Column(d, 3), (Rows{"admin", "op", "op", "op"}));
        EXPECT_EQ(Column(d, 4), (Rows{"", "motion", "", "restart"}));
        Select(d, CLogManage::kFilterList, 1);  // motion detection only
        EXPECT_EQ(Column(d, 5), (Rows{"yard"}));
        Select(d, CLogManage::kFilterList, 2);  // every other type
        EXPECT_EQ(Column(d, 5), (Rows{"hall", "roof", "dock"}));
        Select(d, CLogManage::kFilterList, 0);

        // Across midnight: from 23:00 on the 31st to 00:30 on the 1st.
        SetBounds(d, QDate(2026, 1, 31), QTime(23, 0), QDate(2026, 2, 1), QTime(0, 30));
        Query(d);
        EXPECT_EQ(Column(d, 5), (Rows{"gate", "hall"}));
        // From the last second of February into March.
        SetBounds(d, QDate(2026, 2, 28), QTime(23, 59, 59), QDate(2026, 3, 1), QTime(0, 0));
        Query(d);
        EXPECT_EQ(Column(d, 5), (Rows{"dock", "shop"}));

        // Wrong ranges keep the rows.
        SetBounds(d, QDate(2026, 3, 1), QTime(0, 0), QDate(2026, 2, 1), QTime(0, 0));
        Query(d);
        SetBounds(d, QDate(2026, 2, 10), QTime(18, 0), QDate(2026, 2, 10), QTime(8, 0));
        Query(d);
        EXPECT_EQ(Column(d, 5), (Rows{"dock", "shop"}));
        SetBounds(d, QDate(2026, 2, 9), QTime(18, 0), QDate(2026, 2, 10), QTime(8, 0));
        Query(d);
        EXPECT_EQ(Column(d, 5), (Rows{"yard"}));
    });
    EXPECT_EQ(boxes, (Rows{"日期设置有错", "时间设置有误"}));
}

TEST_F(LogManageTest, TheLogTypeSwitchesToTheOperationLogOnce)
{
    Run([&](CLogManage& d) {
        SetBounds(d, QDate(2026, 2, 1), QTime(0, 0), QDate(2026, 2, 28), QTime(23, 59, 59));
        Select(d, CLogManage::kLogTypeList, 1);
        EXPECT_EQ(d.getDlgItemText(CLogManage::kFilterLabel), QStringLiteral("操作类型"));
        EXPECT_EQ(Column(d, 4), (Rows{"登录"}));
        EXPECT_EQ(Column(d, 5), (Rows{"ok"}));
        ui::ListCtrl(d.getDlgItem(CLogManage::kResultList)).deleteAllItems();
        Select(d, CLogManage::kLogTypeList, 1);  // the same type: no query
        EXPECT_TRUE(Column(d, 4).empty());
        Select(d, CLogManage::kLogTypeList, 0);
        EXPECT_EQ(Column(d, 5).size(), 4u);
    });
    EXPECT_TRUE(boxes.empty());
}

// The alarm database's lock, held here, keeps the query on its worker: the
// dialog answers meanwhile with the query button and both lists off, a
// second query (of other bounds) starts nothing, and the first one's rows
// come once the lock is free.
TEST_F(LogManageTest, ASecondQueryIsRefusedWhileOneRuns)
{
    Run([&](CLogManage& d) {
        SetBounds(d, QDate(2026, 2, 1), QTime(0, 0), QDate(2026, 2, 28), QTime(23, 59, 59));
        Query(d);
        ASSERT_EQ(Column(d, 5).size(), 4u);
        {
            JMutexAutoLock lock(store::AlarmDatabaseLock());
            StartQuery(d);
            EXPECT_TRUE(Column(d, 5).empty());
            for (int id : {CLogManage::kQuery, CLogManage::kLogTypeList, CLogManage::kFilterList})
                EXPECT_FALSE(Enabled(d, id)) << id;
            StartQuery(d);
            SetBounds(d, QDate(2026, 1, 31), QTime(0, 0), QDate(2026, 1, 31), QTime(23, 59, 59));
            StartQuery(d);
            EXPECT_TRUE(Column(d, 5).empty());
        }
        ASSERT_TRUE(QueryOver(d));
        EXPECT_EQ(Column(d, 5), (Rows{"hall", "yard", "roof", "dock"}));
        for (int id : {CLogManage::kLogTypeList, CLogManage::kFilterList})
            EXPECT_TRUE(Enabled(d, id)) << id;
    });
    EXPECT_TRUE(boxes.empty());
}

// Closed while its query waits: the dialog goes at once, and the rows that
// come later touch nothing of it.
TEST_F(LogManageTest, ClosingDuringAQueryDropsItsRows)
{
    {
        JMutexAutoLock lock(store::AlarmDatabaseLock());
        Run([&](CLogManage& d) {
            SetBounds(d, QDate(2026, 2, 1), QTime(0, 0), QDate(2026, 2, 28), QTime(23, 59, 59));
            StartQuery(d);
            EXPECT_FALSE(Enabled(d, CLogManage::kQuery));
        });
    }
    // A query of a new dialog waits for the lock after the abandoned one.
    Run([&](CLogManage& d) {
        SetBounds(d, QDate(2026, 2, 1), QTime(0, 0), QDate(2026, 2, 28), QTime(23, 59, 59));
        Query(d);
        EXPECT_EQ(Column(d, 5).size(), 4u);
    });
    EXPECT_TRUE(boxes.empty());
}

// Both queries narrow by the (DATE, TIME) index rather than reading the
// whole table.
TEST_F(LogManageTest, QueriesUseTheDateTimeIndex)
{
    const auto plan = [](const std::string& query) {
        std::string sql = query;
        for (const char* bound : {"'2026-02-01'", "'2026-02-28'", "'2026-02-01 00:00:00'", "'2026-02-28 23:59:59'"})
            sql.replace(sql.find('?'), 1, bound);
        return "EXPLAIN QUERY PLAN " + sql + ";";
    };
    for (int filter : {0, 1, 2})
        EXPECT_NE(Sql(store::StoreDb::Alarm, plan(CLogManage::AlarmQuery(filter))).find("USING INDEX ALARM_DATE_TIME"),
                  std::string::npos)
            << filter;
    EXPECT_NE(Sql(store::StoreDb::System, plan(CLogManage::LogQuery())).find("USING INDEX LOG_DATE_TIME"),
              std::string::npos);
}

}  // namespace
}  // namespace client
