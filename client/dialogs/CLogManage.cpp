/*
 * Lists the rows of the LOG table that fall between two points in time. onInitDialog sets up the
 * columns and presets the pickers to the whole day on which the dialog was made. Query, run by the
 * button or a change of the filter, reads the pickers, refuses a reversed range and hands the two
 * bounds to FillLogRows, which rebuilds the list.
 */
#include "client/dialogs/CLogManage.h"

#include "Translate.h"
#include "store/AccessDb.h"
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

// The time is taken once here, so all four pickers start on the same day even if midnight passes
// while the dialog is being set up.
CLogManage::CLogManage(ui::WindowHandle parent, int operationLogString)
    : ui::Dialog(kTemplateId, parent), m_operationLogString(operationLogString), m_opened(QDateTime::currentDateTime())
{
    onCommand(ui::BN_CLICKED, kQuery, [this] { Query(); });
    onCommand(ui::CBN_SELCHANGE, kFilterList, [this] { Query(); });
}

bool CLogManage::onInitDialog()
{
    ui::Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    const ui::ComboBox types(getDlgItem(kLogTypeList));
    types.addString(tr(m_operationLogString));
    types.setCurSel(0);
    const ui::ComboBox filter(getDlgItem(kFilterList));
    filter.addString(tr(177));  // all
    filter.setCurSel(0);
    setDlgItemText(kFilterLabel, tr(178));

    const ui::ListCtrl list(getDlgItem(kResultList));
    list.setExtendedStyle(list.getExtendedStyle() | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    // String numbers and widths in column order. FillLogRows fills the cells by the same index:
    // row number, DATE, TIME, USER, OPERATE, DETAIL. The loop below has the count of six written
    // out.
    const struct {
        int heading, width;
    } columns[] = {{140, 50}, {170, 100}, {171, 100}, {169, 100}, {178, 130}, {176, 180}};
    for (int i = 0; i < 6; ++i)
        list.insertColumn(i, tr(columns[i].heading), ui::LVCFMT_CENTER, columns[i].width);

    const QDate today = m_opened.date();
    // Query uses only the date of the first two pickers and only the time of the last two. Both
    // bounds are inclusive, so 00:00:00 to 23:59:59 covers the whole day.
    ui::DateTimeCtrl(getDlgItem(kStartDate)).setTime(QDateTime(today, QTime(0, 0, 0)));
    ui::DateTimeCtrl(getDlgItem(kEndDate)).setTime(QDateTime(today, QTime(23, 59, 59)));
    ui::DateTimeCtrl(getDlgItem(kStartTime)).setTime(QDateTime(today, QTime(0, 0, 0)));
    ui::DateTimeCtrl(getDlgItem(kEndTime)).setTime(QDateTime(today, QTime(23, 59, 59)));
    return true;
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
    // The times belong to the two end points and are not a daily window, so 18:00 on one day to
    // 09:00 on the next is valid. They are compared only when both dates are equal.
    if (startDate == endDate && startTime > endTime) {
        ui::messageBox(handle(), tr(183), QStringLiteral("Tip"), ui::MB_OK);
        return;
    }
    // The button is off while the rows are read. FillLogRows returns normally after its own error
    // message too, so the button comes back in both cases.
    ui::ControlRef(getDlgItem(kQuery)).enableWindow(false);
    const store::DbParams bounds{Bound(startDate, startTime), Bound(endDate, endTime)};
    FillLogRows(bounds);
    ui::ControlRef(getDlgItem(kQuery)).enableWindow(true);
}

void CLogManage::FillLogRows(const store::DbParams& bounds)
{
    const ui::ListCtrl list(getDlgItem(kResultList));
    // Cleared before the query, so a failed read leaves an empty list and not the rows of an
    // earlier range.
    list.deleteAllItems();
    store::Recordset rs;
    // The bounds fill the two question marks in order, start first. Rows come in ID order, not
    // sorted by time.
    if (!store::OpenRecordset(store::SystemDatabase(), rs,
                              "SELECT * FROM [LOG] WHERE ([DATE] || ' ' || [TIME]) >= ? "
                              "AND ([DATE] || ' ' || [TIME]) <= ? ORDER BY [ID]",
                              bounds)) {
        ui::messageBox(handle(), tr(235), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    int number = 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        // Numbers the listed rows from 1; it is not the ID of the stored row.
        const int row = list.insertItem(list.getItemCount(), QString::number(++number));
        list.setItemText(row, 1, Text(rs, "DATE").replace(QLatin1Char('-'), QLatin1Char('/')));
        list.setItemText(row, 2, Text(rs, "TIME"));
        list.setItemText(row, 3, Text(rs, "USER"));
        list.setItemText(row, 4, Text(rs, "OPERATE"));
        list.setItemText(row, 5, Text(rs, "DETAIL"));
    }
}
