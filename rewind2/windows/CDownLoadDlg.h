#pragma once
// The downloading pane (dialog 174): the record server downloads that run,
// at most four, in an owner-drawn list (CDownLoadList) with a progress bar
// per task. The view's download threads announce a task when its size has
// arrived (1228) and finish it (1225), both sent with the server path as
// const std::string*; they write the progress into the task's slot under
// the download lock (RecordDownloads), and timer 1 shows it every second.
// The list's menu cancels one task (1334) or all (1336): only the partly
// written file of an unfinished download is removed.
//
// The slots live in the view's RecordDownloads, beside the workers; a slot
// keeps the row of its task, and removing a row moves the later slots up.
// Until SetDownloads the pane ignores the download messages. GUI thread
// only.

#include <QString>
#include <functional>
#include <string>

#include "rewind2/windows/CDownLoadList.h"
#include "ui/Dialog.h"

namespace rewind2 {

class RecordDownloads;

class CDownLoadDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 174;
    static constexpr int kList = 1023;
    static constexpr unsigned WM_TASK_PROGRESS = 1227;  // wParam the percentage
    static constexpr unsigned WM_TASK_STARTED = 1228;
    static constexpr unsigned WM_TASK_DONE = 1225;
    static constexpr unsigned WM_TASK_ADDED = 1333;  // to the main window
    static constexpr unsigned kTimer = 1;
    static constexpr unsigned kTimerInterval_ms = 1000;
    static constexpr int kRowHeight = 20;

    CDownLoadDlg();

    bool Create(ui::WindowHandle parent);
    // The view's downloads, whose slots the rows show.
    void SetDownloads(RecordDownloads* downloads) { m_downloads = downloads; }
    // Called with the number of tasks whenever it changes (the frame's
    // downloading caption).
    void SetCountHandler(std::function<void(int)> handler) { m_countHandler = std::move(handler); }

    // A new task's row: the row count, or -1 when refused (26 four tasks,
    // 28 the name is listed); an empty name changes nothing.
    int AddTask(const std::string& name);
    int FindRow(const std::string& name) const;
    // Removes the row and renumbers the later slots: the row count, or -1
    // for row -1.
    int RemoveRow(int row);
    void SetProgress(const std::string& name, int percent);
    // Cancels the named download and removes its task.
    void DeleteTask(const std::string& name);
    // After an OK to string 36: cancels every task and empties the list.
    void DeleteAllTasks();
    // One tick of timer 1: the rows whose progress rose show it.
    void OnTimer();
    void Retranslate();

    int RowCount() const { return m_list.getItemCount(); }
    CDownLoadList& List() { return m_list; }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;

private:
    void ReportCount(int count);
    void SetColumnTexts();

    CDownLoadList m_list;
    RecordDownloads* m_downloads = nullptr;
    std::function<void(int)> m_countHandler;
};

}  // namespace rewind2
