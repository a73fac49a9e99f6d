/*
 * Runs the update check as a conversation between the dialog and one worker thread over a shared
 * block guarded by a mutex. The check button hands over a server name and wakes the worker, which
 * checks, posts an outcome and, for a newer version, sleeps until the operator has answered; a yes
 * starts the download, whose result is posted in turn. Closing raises the stop flags first and
 * ends the dialog only when the worker reports its end or a timer runs out. The worker co-owns the
 * block, so it can outlive the dialog.
 */
#include "client/shell/CCheckUpdateDlg.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "ui/Post.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/ProgressCtrl.h"

namespace client {

namespace fs = std::filesystem;

namespace {

QString Text(int id) { return CLanguage2::instance()->TranslateString(id); }

// The progress callback has no context: the window it reports to, and the
// last value posted there (one update dialog runs at a time).
std::atomic<std::uint32_t> g_progressWindow{0};
std::atomic<int> g_lastProgress{-1};

// Runs on the worker thread during a download. The exchange drops repeated values, so a transfer
// that reports 41, 41, 42 posts only two messages; window 0 means that no dialog wants progress.
void PostProgress(int percent)
{
    if (g_lastProgress.exchange(percent) == percent) return;
    if (const std::uint32_t window = g_progressWindow.load())
        ui::post(window, CCheckUpdateDlg::kMsgProgress, static_cast<ui::WParam>(percent), 0);
}

}  // namespace

// What the dialog and its worker share.
struct CCheckUpdateDlg::Shared {
    enum class Answer { Pending,
                        Yes,
                        No };

    std::mutex lock;
    std::condition_variable wake;
    // Changed only under the lock, so a worker about to wait cannot miss the wake-up that follows.
    bool running = true;
    std::atomic<bool> cancelled{false};  // ends a transfer under way
    std::atomic<bool> ended{false};      // the worker has left its loop
    // Cleared by onOK to hand over a request; the worker sets it again once the check has its
    // result.
    bool idle = true;
    Answer answer = Answer::Pending;
    std::string server;  // set before idle is cleared
    UpdateOffer offer;   // written before 2026 / 1 is posted
    fs::path file;       // written before 2026 / 2 is posted
    // The window, version, settings and folder are filled in before the thread starts and not
    // written again, so the worker may read them without the lock.
    std::uint32_t window = 0;
    std::string ownVersion;
    UpdateSettings settings;
    fs::path folder;
};

CCheckUpdateDlg::CCheckUpdateDlg(ui::WindowHandle parent, Options options)
    : Dialog(kTemplateId, parent), m_options(std::move(options))
{
    if (m_options.configIni.empty()) m_options.configIni = tarvo::paths::DataDir() / "config.ini";
    if (m_options.downloadFolder.empty()) m_options.downloadFolder = tarvo::paths::HomeFolder("download");
    m_settings = ReadUpdateSettings(m_options.configIni);
}

CCheckUpdateDlg::~CCheckUpdateDlg()
{
    RequestStop();
    ReleaseWorker();
}

bool CCheckUpdateDlg::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    ui::ProgressCtrl(getDlgItem(kProgress)).setRange(0, 100);
    setDlgItemText(kServerEdit, QString::fromStdString(m_settings.server));
    ShowProgress(false);
    // No shared block is made here, and its absence later tells onOK to do nothing and
    // EndWhenStopped to end the dialog at once.
    if (Disabled()) {
        setDlgItemText(kServerLabel, Text(kStrDisabled));
        EnableCheck(false);
        return true;
    }
    m_shared = std::make_shared<Shared>();
    m_shared->window = static_cast<std::uint32_t>(handle());
    m_shared->ownVersion = m_options.ownVersion;
    m_shared->settings = m_settings;
    m_shared->folder = m_options.downloadFolder;
    g_progressWindow = m_shared->window;
    g_lastProgress = -1;
    // The thread keeps its own copy of the shared pointer, which keeps the block alive after
    // ReleaseWorker has dropped the dialog's.
    m_worker = std::thread(&CCheckUpdateDlg::Worker, m_shared);
    return true;
}

void CCheckUpdateDlg::Worker(std::shared_ptr<Shared> shared)
{
    // Called with the lock held: outcomes reach only a dialog that still
    // wants them.
    const auto post = [&](int outcome) {
        if (shared->running) ui::post(shared->window, kMsgOutcome, static_cast<ui::WParam>(outcome), 0);
    };
    for (;;) {
        UpdateSettings settings;
        {
            std::unique_lock lock(shared->lock);
            // The predicate also covers a request or stop that came before the wait began, when
            // the notification itself would be lost.
            shared->wake.wait(lock, [&] { return !shared->running || !shared->idle; });
            if (!shared->running) break;
            settings = shared->settings;
            // The server typed in the dialog replaces the configured one for this check; the other
            // settings stay.
            settings.server = shared->server;
        }
        // The check and the download run without the lock, so the GUI thread can take it at once
        // to stop the worker.
        UpdateCheck check(settings, &shared->cancelled);
        UpdateOffer offer;
        const UpdateCheck::Answer answer = check.Check(shared->ownVersion, offer);
        if (answer != UpdateCheck::Answer::Newer) {
            std::lock_guard lock(shared->lock);
            shared->idle = true;
            post(answer == UpdateCheck::Answer::UpToDate ? 0 : -1);
            continue;
        }
        {
            std::unique_lock lock(shared->lock);
            shared->offer = offer;
            // Reset before the outcome is posted, or the answer to an earlier offer would end the
            // wait below immediately.
            shared->answer = Shared::Answer::Pending;
            shared->idle = true;
            post(1);
            shared->wake.wait(lock, [&] { return !shared->running || shared->answer != Shared::Answer::Pending; });
            if (!shared->running) break;
            // After a no the worker returns to the top and waits for the next request.
            if (shared->answer == Shared::Answer::No) continue;
        }
        const std::optional<fs::path> file = check.Download(offer, shared->folder, &PostProgress);
        std::lock_guard lock(shared->lock);
        if (file) shared->file = *file;
        shared->idle = true;
        post(file ? 2 : -1);
    }
    // Set before the message is posted: when the dialog handles it, ReleaseWorker finds the flag
    // and joins.
    shared->ended = true;
    ui::post(shared->window, kMsgWorkerEnded, 0, 0);
}

void CCheckUpdateDlg::onOK()
{
    if (!m_shared || m_endResult) return;
    {
        std::lock_guard lock(m_shared->lock);
        // A second press while a check runs is refused.
        if (!m_shared->idle) return;
        m_shared->server = getDlgItemText(kServerEdit).trimmed().toStdString();
        m_shared->idle = false;
    }
    m_shared->wake.notify_all();
    ShowProgress(false);
    EnableCheck(false);
}

void CCheckUpdateDlg::onCancel() { EndWhenStopped(ui::IDCANCEL); }

// The first call fixes the result and later ones are ignored. A worker that has already ended is
// joined at once; otherwise the dialog stays responsive until windowProc sees the worker's message
// or the timer, whichever comes first.
void CCheckUpdateDlg::EndWhenStopped(int result)
{
    if (m_endResult) return;
    if (!m_shared) {
        endDialog(result);
        return;
    }
    m_endResult = result;
    RequestStop();
    EnableCheck(false);
    if (m_shared->ended) {
        ReleaseWorker();
        endDialog(result);
        return;
    }
    setTimer(kStopTimer, kWorkerWaitMs);
}

// May be called repeatedly: EndWhenStopped calls it, and so does the destructor if the block still
// exists. The running flag ends the worker's waits, the cancelled flag a transfer, and clearing
// the window stops progress messages.
void CCheckUpdateDlg::RequestStop()
{
    if (!m_shared) return;
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->running = false;
    }
    m_shared->cancelled = true;
    m_shared->wake.notify_all();
    g_progressWindow = 0;
}

void CCheckUpdateDlg::ReleaseWorker()
{
    if (m_worker.joinable()) {
        // A transfer under way ends at libcurl's next progress call, about
        // a second at most; a worker that is still in one ends by itself
        // and touches nothing of the dialog.
        if (m_shared && m_shared->ended)
            m_worker.join();
        else
            m_worker.detach();
    }
    m_shared.reset();
}

void CCheckUpdateDlg::ShowProgress(bool show) { ui::ControlRef(getDlgItem(kProgress)).showWindow(show); }

void CCheckUpdateDlg::EnableCheck(bool enable) { ui::ControlRef(getDlgItem(kCheckButton)).enableWindow(enable); }

void CCheckUpdateDlg::OnOutcome(int outcome)
{
    // An outcome posted just before the stop may still be queued; it is dropped here so that no
    // message box opens while closing.
    if (!m_shared || m_endResult) return;
    switch (outcome) {
    case 0:
        EnableCheck(true);
        ui::messageBox(handle(), Text(kStrUpToDate), getWindowText(), ui::MB_OK);
        return;
    case 1: {
        std::string version;
        {
            // The version is copied out so that the lock is not held while the message box is
            // open.
            std::lock_guard lock(m_shared->lock);
            version = m_shared->offer.version;
        }
        const bool yes = ui::messageBox(handle(), QStringLiteral("%1:v%2").arg(Text(kStrNewest), QString::fromStdString(version)),
                                        getWindowText(), ui::MB_OKCANCEL) == ui::IDOK;
        {
            std::lock_guard lock(m_shared->lock);
            m_shared->answer = yes ? Shared::Answer::Yes : Shared::Answer::No;
        }
        // Wakes the worker from its wait for the answer; it then downloads or goes back to waiting
        // for requests.
        m_shared->wake.notify_all();
        if (yes) {
            ui::ProgressCtrl(getDlgItem(kProgress)).setPos(0);
            ShowProgress(true);
        } else {
            EnableCheck(true);
            ShowProgress(false);
        }
        return;
    }
    case 2: {
        EnableCheck(true);
        if (ui::messageBox(handle(), Text(kStrInstall), getWindowText(), ui::MB_OKCANCEL) != ui::IDOK) {
            ui::ProgressCtrl(getDlgItem(kProgress)).setPos(0);
            ShowProgress(false);
            return;
        }
        {
            std::lock_guard lock(m_shared->lock);
            // Taken before EndWhenStopped, which may drop the shared block.
            m_updateFile = m_shared->file;
        }
        EndWhenStopped(kResultInstall);
        return;
    }
    default:
        EnableCheck(true);
        ShowProgress(false);
        ui::messageBox(handle(), Text(kStrFailed), getWindowText(), ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
}

ui::LResult CCheckUpdateDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    if (message == kMsgOutcome) {
        // The signed cast brings back the -1 of a failure, which travelled as an unsigned
        // parameter.
        OnOutcome(static_cast<int>(static_cast<std::intptr_t>(w)));
        return 0;
    }
    if (message == kMsgProgress) {
        ui::ProgressCtrl(getDlgItem(kProgress)).setPos(static_cast<int>(w));
        return 0;
    }
    // Acts only once a result is pending. On the worker's message the thread is joined; on the
    // timer, after 1000 ms, a worker still busy is detached.
    if ((message == kMsgWorkerEnded || (message == ui::WM_TIMER && w == kStopTimer)) && m_endResult) {
        killTimer(kStopTimer);
        ReleaseWorker();
        endDialog(*m_endResult);
        return 0;
    }
    return Dialog::windowProc(message, w, l);
}

}  // namespace client
