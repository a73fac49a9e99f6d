/*
 * Copies files on a worker thread and shows its progress in a dialog that is hidden and reused,
 * not destroyed, between exports. The thread reads m_files and m_run by reference and answers with
 * messages to this window; windowProc takes over the heap objects they carry. Stop is the one way
 * a run is ended, and it has to come before m_files is replaced or the window goes away. Each run
 * has a number, so that a late end message cannot be taken for that of the current run.
 */
#include "rewind2/windows/CFileProcessDlg.h"

#include <filesystem>
#include <memory>

#include "lang/CLanguage2.h"
#include "rewind2/windows/CFileListDlg.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/controls/ProgressCtrl.h"

namespace rewind2 {

namespace {

constexpr int kStringCancel = 51;
constexpr int kStringNoFileChecked = 59;

}  // namespace

CFileProcessDlg::CFileProcessDlg() : ui::Dialog(kTemplateId) {}

// Destroying a std::thread that is still joinable terminates the program, so the run is ended
// here.
CFileProcessDlg::~CFileProcessDlg()
{
    Stop();
}

bool CFileProcessDlg::onInitDialog()
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    setDlgItemText(ui::IDCANCEL, CLanguage2::instance()->TranslateString(kStringCancel));
    ui::ProgressCtrl(getDlgItem(kProgress)).setRange(0, 100);
    return true;
}

int CFileProcessDlg::Progress() const
{
    return ui::ProgressCtrl(getDlgItem(kProgress)).getPos();
}

bool CFileProcessDlg::StartExport(ui::WindowHandle owner, ExportList files)
{
    if (!*this && !createHidden(owner))
        return false;
    // The earlier thread still reads m_files by reference, so it must be joined before the list is
    // replaced below.
    Stop();
    showWindow(ui::SW_SHOW);
    m_files = std::move(files);
    const ui::ProgressCtrl progress(getDlgItem(kProgress));
    progress.setRange(0, 100);
    progress.setPos(0);
    // Set before the thread starts, because Stop has left it at 0 and the thread would find itself
    // already cancelled.
    m_run = 1;
    // std::cref hands over the members themselves, not copies, so both must outlive the thread.
    m_thread = std::thread(FileCopyThread, handle(), std::cref(m_files), std::cref(m_run), ++m_number);
    return true;
}

// The flag is cleared before the join, otherwise the wait would last for the whole export. Calling
// it with no thread running is harmless.
void CFileProcessDlg::Stop()
{
    m_run = 0;
    // The thread only posts: it never waits for this one.
    if (m_thread.joinable())
        m_thread.join();
}

void CFileProcessDlg::onCancel()
{
    Stop();
    showWindow(ui::SW_HIDE);
}

ui::LResult CFileProcessDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case WM_EXPORT_PROGRESS:
        ui::ProgressCtrl(getDlgItem(kProgress)).setPos(static_cast<int>(w));
        return 0;
    case WM_EXPORT_FILE: {
        // The text arrives as a heap object owned by this window from here on; the unique_ptr
        // frees it on each way out.
        const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(l));
        if (text)
            setWindowText(QString::fromStdString(*text));
        return 0;
    }
    case WM_EXPORT_ENDED: {
        const std::unique_ptr<ExportEnd> end(reinterpret_cast<ExportEnd*>(l));
        // If export 1 is cancelled and export 2 started, a queued end with w = 1 differs from
        // m_number = 2 and is dropped. Otherwise it would stop the new copy.
        if (!end || static_cast<int>(w) != m_number)
            return 0;  // an earlier export's
        // The thread has posted its end but is still joinable; joining it also makes IsRunning
        // false.
        Stop();
        if (end->failed == 0) {
            showWindow(ui::SW_HIDE);
        } else {
            ui::ProgressCtrl(getDlgItem(kProgress)).setPos(100);
            setWindowText(QString::fromStdString("Failed to copy file: " + end->lastFailed));
        }
        return 0;
    }
    case ui::WM_DESTROY:
        // The thread posts to this window, so it is ended while the handle still exists.
        Stop();
        break;
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}

void ExportCheckedFiles(ui::WindowHandle owner, const CFileListDlg* list, CFileProcessDlg& dialog,
                        const std::string& startFolder)
{
    ExportList files = list ? list->CollectChecked() : ExportList{};
    if (files.empty()) {
        ui::messageBox(owner, CLanguage2::instance()->TranslateString(kStringNoFileChecked), ui::MB_OK);
        return;
    }
    std::filesystem::path start(startFolder);
    std::error_code ec;
    // Climbs to the nearest existing folder: for /a/b/c with only /a present, it tries /a/b and
    // stops at /a. The root is its own parent, which ends the loop there, and a relative path ends
    // when it becomes empty.
    while (!start.empty() && !std::filesystem::is_directory(start, ec) && start != start.parent_path())
        start = start.parent_path();
    const std::optional<QString> folder =
        ui::FileDialogs::chooseFolder(owner, QString::fromStdString(start.string()));
    if (!folder)
        return;
    SetExportDestinations(files, folder->toStdString());
    dialog.StartExport(owner, std::move(files));
}

}  // namespace rewind2
