#pragma once
// The downloading pane's list (control 1023 of dialog 174): a report list
// with owner-drawn rows of 20 pixels, one per download task. Column 0 is
// hidden (width 0) and holds the task's name, column 1 shows the name,
// column 2 a drawn progress bar with the percentage ("0%" at first). Its
// columns cannot be resized by the header. Its context menu (176) deletes
// the first selected task (1334 to the parent, wParam the row, lParam the
// name as const std::string*) or all tasks (1336). GUI thread only.

#include <QString>
#include <string>

#include "rewind2/windows/DownloadPaneMenu.h"
#include "ui/controls/ListCtrlWnd.h"

namespace rewind2 {

class CDownLoadList : public ui::ListCtrlWnd {
public:
    static constexpr int kMaxTasks = 4;
    static constexpr unsigned WM_DELETE_TASK = 1334;
    static constexpr unsigned WM_DELETE_ALL_TASKS = 1336;
    static constexpr ui::ColorRef kSelectedRow = ui::rgb(194, 224, 255);
    static constexpr ui::ColorRef kBar = ui::rgb(51, 153, 254);

    bool Create(const ui::Rect& rect, ui::WindowHandle parent, int id);

    // Appends a task row: its index; -2 when four rows exist, -1 when a
    // row shows that name already (exact comparison).
    int AddTask(const QString& name);

    // Draws one row: the selection colour, then the name and the progress
    // cell of the percentage in column 2's text.
    void DrawItem(const ui::DrawItemInfo& dis);
    // The progress cell: outline, inner lines, the bar of `percent` and the text.
    static void DrawProgress(ui::Dc& dc, const ui::Rect& cell, int percent, const QString& text);

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void OnReflectedNotify(const ui::NotifyHeader& header, ui::LResult& result);
    // Column 1's text of the first selected row to the parent as 1334.
    void DeleteSelectedTask();

    DownloadPaneMenu m_menu;
};

}  // namespace rewind2
