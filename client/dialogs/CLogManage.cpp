#include "client/dialogs/CLogManage.h"

#include "Translate.h"
#include "store/AccessDb.h"
#include "threadkit/JMutex.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/controls/Button.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/DateTimeCtrl.h"
#include "ui/controls/ListCtrl.h"

namespace store = tarvo::store;

namespace {

// Bounds of the query in the stored text form, so that they compare with
// DATE || ' ' || TIME in time order.
store::DbDate Bound(const QDate& day, const QTime& time)
{
    return store::DbDate(store::DbDate::Kind::DateTime, day.year(), day.month(), day.day(), time.hour(),
                         time.minute(), time.second());
}

QString Text(const store::Recordset& rs, const char* column)
{
    return QString::fromStdString(rs.GetField(column).ToText());
}

}  // namespace

CLogManage::CLogManage(ui::WindowHandle parent, Logs logs, int operationLogString)
    : ui::Dialog(kTemplateId, parent), m_logs(logs), m_operationLogString(operationLogString), m_opened(QDateTime::currentDateTime())
{
    onCommand(ui::BN_CLICKED, kQuery, [this] { Query(); });
    onCommand(ui::CBN_SELCHANGE, kLogTypeList, [this] { OnLogTypeChanged(); });
    onCommand(ui::CBN_SELCHANGE, kFilterList, [this] { Query(); });
}

QString CLogManage::AlarmTypeText(int type)
{
    switch (type) {
    case 0: return tr(162);   // motion detection
    case 1: return tr(246);   // alarm input
    case 2: return tr(163);   // video loss
    case 3: return tr(164);   // video tampering
    case 11: return tr(374);  // abnormal restart
    default: return QString();
    }
}

bool CLogManage::onInitDialog()
{
    ui::Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox types(getDlgItem(kLogTypeList));
    if (m_logs == Logs::AlarmsAndOperations)
        types.addString(tr(286));
    types.addString(tr(m_operationLogString));
    types.setCurSel(0);

    const ui::ListCtrl list(getDlgItem(kResultList));
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    const struct {
        int heading, width;
    } columns[] = {{140, 50}, {170, 100}, {171, 100}, {169, 100}, {0, 0}, {0, 0}};
    for (int i = 0; i < 6; ++i)
        list.insertColumn(i, columns[i].heading ? tr(columns[i].heading) : QString(), ui::LVCFMT_CENTER,
                          columns[i].width);

    const QDate today = m_opened.date();
    ui::DateTimeCtrl(getDlgItem(kStartDate)).setTime(QDateTime(today, QTime(0, 0, 0)));
    ui::DateTimeCtrl(getDlgItem(kEndDate)).setTime(QDateTime(today, QTime(23, 59, 59)));
    ui::DateTimeCtrl(getDlgItem(kStartTime)).setTime(QDateTime(today, QTime(0, 0, 0)));
    ui::DateTimeCtrl(getDlgItem(kEndTime)).setTime(QDateTime(today, QTime(23, 59, 59)));
    if (m_logs == Logs::AlarmsAndOperations)
        SetUpAlarmMode();
    else
        SetUpOperationMode();
    return true;
}

void CLogManage::SetModeColumns(int heading4, int width4, int heading5, int width5)
{
    const ui::ListCtrl list(getDlgItem(kResultList));
    list.deleteAllItems();
    list.setColumnText(4, tr(heading4));
    list.setColumnWidth(4, width4);
    list.setColumnText(5, tr(heading5));
    list.setColumnWidth(5, width5);
}

void CLogManage::SetUpAlarmMode()
{
    const ui::ComboBox filter(getDlgItem(kFilterList));
    filter.resetContent();
    for (int id : {177, 162, 246})
        filter.addString(tr(id));
    filter.setCurSel(0);
    setDlgItemText(kFilterLabel, tr(179));
    SetModeColumns(179, 150, 175, 130);
    m_logType = kAlarmLog;
}

void CLogManage::SetUpOperationMode()
{
    const ui::ComboBox filter(getDlgItem(kFilterList));
    filter.resetContent();
    filter.addString(tr(177));
    filter.setCurSel(0);
    setDlgItemText(kFilterLabel, tr(178));
    SetModeColumns(178, 130, 176, 180);
    m_logType = kOperationLog;
}

void CLogManage::OnLogTypeChanged()
{
    int selected = ui::ComboBox(getDlgItem(kLogTypeList)).getCurSel();
    if (m_logs == Logs::OperationsOnly)
        selected = kOperationLog;
    if (selected < 0 || selected == m_logType)
        return;
    if (selected == kAlarmLog)
        SetUpAlarmMode();
    else
        SetUpOperationMode();
    Query();
}

void CLogManage::Query()
{
    const QDate startDate = ui::DateTimeCtrl(getDlgItem(kStartDate)).getTime().date();
    const QDate endDate = ui::DateTimeCtrl(getDlgItem(kEndDate)).getTime().date();
    const QTime startTime = ui::DateTimeCtrl(getDlgItem(kStartTime)).getTime().time();
    const QTime endTime = ui::DateTimeCtrl(getDlgItem(kEndTime)).getTime().time();
    if (startDate > endDate) {
        ui::messageBox(handle(), tr(180), QStringLiteral("Tip"), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    if (startDate == endDate && startTime > endTime) {
        ui::messageBox(handle(), tr(183), QStringLiteral("Tip"), ui::MB_OK);
        return;
    }
    ui::ControlRef(getDlgItem(kQuery)).enableWindow(false);
    const store::DbParams bounds{Bound(startDate, startTime), Bound(endDate, endTime)};
    const char* range = " ([DATE] || ' ' || [TIME]) >= ? AND ([DATE] || ' ' || [TIME]) <= ? ";
    if (m_logType == kAlarmLog) {
        // Item 1 lists motion detection only, item 2 every other type.
        static const char* const filters[] = {"", "AND ([TYPE] = '0') ", "AND ([TYPE] <> '0') "};
        const int filter = ui::ComboBox(getDlgItem(kFilterList)).getCurSel();
        FillRows(std::string("SELECT * FROM [ALARM] WHERE") + range + filters[filter > 0 && filter < 3 ? filter : 0] +
                     "ORDER BY [ID]",
                 bounds);
    } else {
        FillRows(std::string("SELECT * FROM [LOG] WHERE") + range + "ORDER BY [ID]", bounds);
    }
    ui::ControlRef(getDlgItem(kQuery)).enableWindow(true);
}

void CLogManage::FillRows(const std::string& sql, const store::DbParams& params)
{
    const ui::ListCtrl list(getDlgItem(kResultList));
    list.deleteAllItems();
    store::Recordset rs;
    bool opened = false;
    if (m_logType == kAlarmLog) {
        JMutexAutoLock lock(store::AlarmDatabaseLock());
        opened = store::OpenRecordset(store::AlarmDatabase(), rs, sql, params);
    } else {
        opened = store::OpenRecordset(store::SystemDatabase(), rs, sql, params);
    }
    if (!opened) {
        ui::messageBox(handle(), tr(235), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    int number = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const int row = list.insertItem(list.getItemCount(), QString::number(++number));
        list.setItemText(row, 1, Text(rs, "DATE").replace(QLatin1Char('-'), QLatin1Char('/')));
        list.setItemText(row, 2, Text(rs, "TIME"));
        list.setItemText(row, 3, Text(rs, "USER"));
        if (m_logType == kAlarmLog) {
            bool isNumber = false;
            const int type = Text(rs, "TYPE").toInt(&isNumber);
            list.setItemText(row, 4, isNumber ? AlarmTypeText(type) : QString());
            list.setItemText(row, 5, Text(rs, "DEVICE"));
        } else {
            list.setItemText(row, 4, Text(rs, "OPERATE"));
            list.setItemText(row, 5, Text(rs, "DETAIL"));
        }
    }
}
