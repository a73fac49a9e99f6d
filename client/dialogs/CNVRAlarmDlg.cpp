/*
 * Shows incoming alarms as a list of limited length: onInitDialog makes the columns, and each
 * AddAlarm appends one row and scrolls to it.
 */
#include "client/dialogs/CNVRAlarmDlg.h"

#include "client/dialogs/DeviceConfigTexts.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/controls/ListCtrl.h"

namespace client {

namespace {

constexpr int kTextAlarm = 173;
// Heading text and width of each column; the order must match the cells that AddAlarm fills:
// device, channel, type, time.
constexpr struct {
    int text;
    int width;
} kColumns[] = {{294, 120}, {150, 60}, {179, 140}, {171, 120}};

}  // namespace

bool CNVRAlarmDlg::onInitDialog()
{
    Dialog::onInitDialog();
    setWindowText(Text(kTextRecorder) + QLatin1Char(' ') + Text(kTextAlarm));
    const ui::ListCtrl list(getDlgItem(kList));
    list.setExtendedStyle(ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_GRIDLINES);
    int column = 0;
    for (const auto& c : kColumns)
        list.insertColumn(column++, Text(c.text), ui::LVCFMT_LEFT, c.width);
    return true;
}

void CNVRAlarmDlg::AddAlarm(const QString& device, const QString& channel, const QString& type, const QString& time)
{
    const ui::ListCtrl list(getDlgItem(kList));
    // New rows go to the end, so row 0 is the oldest; dropping it first keeps the count within
    // kMaxRows.
    if (list.getItemCount() >= kMaxRows)
        list.deleteItem(0);
    const int row = list.insertItem(list.getItemCount(), device);
    list.setItemText(row, 1, channel);
    list.setItemText(row, 2, type);
    list.setItemText(row, 3, time);
    // Posted, so the list scrolls from the message loop after this call has returned with the row
    // complete.
    ui::post(list.handle(), ui::WM_VSCROLL, ui::SB_BOTTOM, 0);
}

int CNVRAlarmDlg::RowCount() const { return ui::ListCtrl(getDlgItem(kList)).getItemCount(); }

QString CNVRAlarmDlg::RowText(int row, int column) const
{
    return ui::ListCtrl(getDlgItem(kList)).getItemText(row, column);
}

}  // namespace client
