/*
 * Draws the task rows itself and keeps their state as cell text: the name in column 1, the
 * percentage in column 2. Painting parses that text again, so changing a cell is enough to move
 * its bar. Delete commands are only passed to the parent, which cancels the download and then
 * removes the row; the list deletes nothing on its own.
 */
#include "rewind2/windows/CDownLoadList.h"

#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/Messages.h"

namespace rewind2 {

namespace {

constexpr int kNameColumn = 1;
constexpr int kProgressColumn = 2;
constexpr int kIconSize = 16;

}  // namespace

bool CDownLoadList::Create(const ui::Rect& rect, ui::WindowHandle parent, int id)
{
    return create(ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | ui::LVS_REPORT | ui::LVS_OWNERDRAWFIXED, rect, parent,
                  id);
}

int CDownLoadList::AddTask(const QString& name)
{
    const int rows = getItemCount();
    // Tested before the names, so a full list answers -2 even for a name it already holds.
    if (rows >= kMaxTasks)
        return -2;
    for (int row = 0; row < rows; ++row)
        if (getItemText(row, kNameColumn) == name)
            return -1;
    // Appended at the end, so the existing rows keep the numbers that the download slots refer to.
    const int row = insertItem(rows, name);
    if (row < 0)
        return row;
    setItemText(row, kNameColumn, name);
    setItemText(row, kProgressColumn, QStringLiteral("0%"));
    return row;
}

void CDownLoadList::DrawItem(const ui::DrawItemInfo& dis)
{
    ui::Dc& dc = *dis.dc;
    const int row = static_cast<int>(dis.itemId);
    // The fill also wipes the previous text, which is needed because the new text is drawn with a
    // transparent background.
    dc.fillSolidRect(dis.rcItem, (dis.itemState & (ui::ODS_SELECTED | ui::ODS_FOCUS)) ? kSelectedRow : ui::rgb(255, 255, 255));
    dc.setBkMode(ui::TRANSPARENT);
    const ui::LogFont oldFont = dc.selectFont(ui::LogFont{.height = 12, .face = QStringLiteral("宋体")});
    int left = dis.rcItem.left;
    for (int column = 0; column < getColumnCount(); ++column) {
        // Cells follow from the running sum of widths: with 0, 195 and 195 from left 0, the name
        // spans 0 to 195 and the progress 195 to 390.
        const int right = left + getColumnWidth(column);
        const ui::Rect cell{left, dis.rcItem.top, right, dis.rcItem.bottom};
        left = right;
        if (column == kNameColumn) {
            // The row icon's place, then the name.
            const ui::Rect text{cell.left + 2 + kIconSize + 4, cell.top, cell.right, cell.bottom};
            dc.drawText(getItemText(row, column), text, ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE);
        } else if (column == kProgressColumn) {
            const QString text = getItemText(row, column);
            // Cuts the last character, so "42%" gives 42. Text that is no number gives 0 and an
            // empty bar.
            DrawProgress(dc, cell, text.left(text.size() - 1).toInt(), text);
        }
    }
    dc.selectFont(oldFont);
}

void CDownLoadList::DrawProgress(ui::Dc& dc, const ui::Rect& cell, int percent, const QString& text)
{
    const auto [L, T, R, B] = cell;
    const ui::PenDesc oldPen = dc.selectPen(ui::PenDesc{ui::rgb(127, 127, 127)});
    // Without a brush the rounded frame leaves the row's background visible inside.
    const ui::BrushDesc oldBrush = dc.selectBrush(ui::BrushDesc{.null = true});
    dc.roundRect(ui::Rect{L, T + 4, R, B - 4}, 2, 2);
    dc.selectPen(ui::PenDesc{ui::rgb(200, 200, 200)});
    dc.moveTo(L + 1, T + 5);
    dc.lineTo(R - 1, T + 5);
    dc.moveTo(L + 1, B - 6);
    dc.lineTo(R - 1, B - 6);
    dc.selectPen(ui::PenDesc{ui::rgb(225, 225, 225)});
    dc.moveTo(L + 1, T + 6);
    dc.lineTo(R - 1, T + 6);
    dc.selectPen(ui::PenDesc{.null = true});
    dc.selectBrush(ui::BrushDesc{kBar});
    // For L = 195, R = 390 and 50 percent the bar runs from 197 to 197 + 192 * 50 / 100 = 293; at
    // 100 it ends at R - 1. Multiplying first matters, as 50 / 100 alone is 0 in integers.
    dc.rectangle(ui::Rect{L + 2, T + 6, L + 2 + ((R - 1) - (L + 2)) * percent / 100, B - 5});
    dc.selectPen(oldPen);
    dc.selectBrush(oldBrush);
    // Drawn last, so the bar does not cover the figure.
    dc.drawText(text, cell, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
}

void CDownLoadList::DeleteSelectedTask()
{
    const int row = getNextItem(-1, ui::LVNI_SELECTED);
    if (row < 0)
        return;
    const std::string name = getItemText(row, kNameColumn).toStdString();
    // The parent gets a pointer to a local string, so this must be a send that returns after
    // handling; a posted message would find the string gone.
    ui::send(getParent(), WM_DELETE_TASK, static_cast<ui::WParam>(row), reinterpret_cast<ui::LParam>(&name));
}

void CDownLoadList::OnReflectedNotify(const ui::NotifyHeader& header, ui::LResult& result)
{
    switch (header.code) {
    case ui::NM_CLICK:
        invalidate();
        break;
    case ui::NM_RCLICK: {
        const auto& nm = reinterpret_cast<const ui::NmListView&>(header);
        // A right click beside the rows opens no menu.
        if (nm.iItem < 0)
            break;
        invalidate();
        m_menu.Track(handle(), ui::getCursorPos(), kCmdDeleteFile,
                     kCmdDeleteAllFiles);
        break;
    }
    case ui::HDN_BEGINTRACK:
        result = 1;  // the columns keep their widths
        break;
    default:
        break;
    }
}

ui::LResult CDownLoadList::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    // The parent receives the draw request of an owner-drawn list; it comes back here as a
    // reflected message.
    case ui::WM_REFLECT_BASE + ui::WM_DRAWITEM:
        DrawItem(*reinterpret_cast<const ui::DrawItemInfo*>(l));
        return 1;
    case ui::WM_REFLECT_BASE + ui::WM_NOTIFY: {
        ui::LResult result = 0;
        OnReflectedNotify(*reinterpret_cast<const ui::NotifyHeader*>(l), result);
        return result;
    }
    case ui::WM_MEASUREITEM:
        // A zero wParam marks a request from a menu and not from a control, so it goes to m_menu.
        if (w == 0 && m_menu.MeasureItem(*reinterpret_cast<ui::MeasureItemInfo*>(l)))
            return 1;
        break;
    case ui::WM_DRAWITEM:
        if (w == 0 && m_menu.DrawItem(*reinterpret_cast<ui::DrawItemInfo*>(l)))
            return 1;
        break;
    case ui::WM_COMMAND:
        // The low word holds the command id; the high word tells where the command came from.
        if (ui::loWord(w) == kCmdDeleteTask) {
            DeleteSelectedTask();
            return 0;
        }
        if (ui::loWord(w) == kCmdDeleteAllTasks) {
            ui::send(getParent(), WM_DELETE_ALL_TASKS, 0, 0);
            return 0;
        }
        break;
    default:
        break;
    }
    return ListCtrlWnd::windowProc(message, w, l);
}

}  // namespace rewind2
