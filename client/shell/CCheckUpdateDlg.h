#pragma once
// The update check (template 279): the operator asks the update server
// whether a newer Client exists, agrees to its download (with a progress
// bar) and to its installation; the dialog then ends with 3 and leaves the
// downloaded file, verified against the server's signed version list, for
// the update launcher. The network and file work runs on a worker thread
// that shares only flags, the offer and posted messages (2026 with the
// outcome, 2027 with the progress, 2028 when it has ended) with the
// dialog; the dialog never waits for it. Without a public key in the
// settings the check is off and the dialog says so. GUI thread, except the
// worker.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "client/starters/UpdateCheck.h"
#include "ui/Dialog.h"

namespace client {

class CCheckUpdateDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 279;
    static constexpr int kCheckButton = 1;
    static constexpr int kServerEdit = 1301;
    static constexpr int kServerLabel = 1320;
    static constexpr int kProgress = 1128;
    // From the worker: wParam -1 failed, 0 up to date, 1 newer found,
    // 2 downloaded; and the download's progress in percent.
    static constexpr ui::MsgId kMsgOutcome = 2026;
    static constexpr ui::MsgId kMsgProgress = 2027;
    static constexpr ui::MsgId kMsgWorkerEnded = 2028;
    static constexpr int kResultInstall = 3;
    // How long a closing dialog waits for its worker to stop (answering
    // meanwhile) before it leaves it to end by itself.
    static constexpr int kWorkerWaitMs = 1000;
    // Strings.
    static constexpr int kStrFailed = 345;
    static constexpr int kStrNewest = 347;
    static constexpr int kStrInstall = 348;
    static constexpr int kStrUpToDate = 369;
    static constexpr int kStrDisabled = 9383;

    struct Options {
        std::string ownVersion;                // "a.b.c.d"
        std::filesystem::path configIni;       // empty: the home's Data/config.ini
        std::filesystem::path downloadFolder;  // empty: the home's "download"
    };

    CCheckUpdateDlg(ui::WindowHandle parent, Options options);
    ~CCheckUpdateDlg() override;

    // After the dialog ended with 3: the verified update file.
    const std::filesystem::path& UpdateFile() const { return m_updateFile; }
    // Whether the check is off for want of a public key.
    bool Disabled() const { return m_settings.publicKey.empty(); }

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

protected:
    bool onInitDialog() override;
    void onOK() override;      // "Check Update"
    void onCancel() override;  // closing

private:
    struct Shared;
    static void Worker(std::shared_ptr<Shared> shared);
    void OnOutcome(int outcome);
    void ShowProgress(bool show);
    void EnableCheck(bool enable);
    // Tells the worker to stop and ends the dialog with `result` once it
    // has ended, or after kWorkerWaitMs.
    void EndWhenStopped(int result);
    void RequestStop();
    // Joins the worker when it has ended, else leaves it to end alone.
    void ReleaseWorker();

    static constexpr std::uintptr_t kStopTimer = 1;

    Options m_options;
    UpdateSettings m_settings;
    std::filesystem::path m_updateFile;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    std::optional<int> m_endResult;  // set while the dialog waits for its worker to end
};

}  // namespace client
