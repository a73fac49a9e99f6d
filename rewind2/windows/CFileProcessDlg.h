#pragma once
// The export's progress dialog (dialog 187, modeless): the file being
// copied in its caption, the whole export's progress on its bar (1051) and
// Cancel. It runs one FileCopyThread at a time over its own copy of the
// export list; the thread's end (1126) closes it, unless a file failed:
// then it stays open naming the failed file until Cancel. Cancel stops the
// copy after the current piece. The dialog is made once by its owner (the
// view or the query pane) and shown again for each export. GUI thread only.

#include <QString>
#include <atomic>
#include <thread>

#include "rewind2/windows/FileCopyThread.h"
#include "ui/Dialog.h"

namespace rewind2 {

class CFileListDlg;

class CFileProcessDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 187;
    static constexpr int kProgress = 1051;

    CFileProcessDlg();
    ~CFileProcessDlg() override;

    // Shows the dialog (made at the first call) and copies the files; an
    // export still running is stopped first.
    bool StartExport(ui::WindowHandle owner, ExportList files);
    // Clears the run flag and waits for the copy thread.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    int Progress() const;
    QString Caption() const { return getWindowText(); }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;
    void onCancel() override;

private:
    std::thread m_thread;
    std::atomic<int> m_run{0};
    int m_number = 0;  // of the current export
    ExportList m_files;
};

// The export commands of the view (1054) and the query pane (1001): the
// checked rows of the file list go to a folder the user picks, in a browser
// that opens on `startFolder` (the download folder; its nearest folder
// that exists when it does not yet); string 59 when no row is checked,
// nothing on Cancel.
void ExportCheckedFiles(ui::WindowHandle owner, const CFileListDlg* list, CFileProcessDlg& dialog,
                        const std::string& startFolder);

}  // namespace rewind2
