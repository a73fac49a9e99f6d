#pragma once
// The upgrade page (template 130): the operator picks a device family,
// searches the local networks for its devices, edits their credentials in
// the list, ticks them and upgrades them. Cameras and door stations are
// told over their web interfaces to fetch the firmware from the file
// server; recorders get it uploaded through the device library. Its tool
// bar starts and stops the file server, ends the program and opens the
// About box. The page is the main view's child and, through the main
// window's command 32774, also runs as a modal copy.
//
// Threads: the device search (its own two), the login check thread, one
// worker per web family and one CPLQUpgrade per recorder. They reach the
// page only by messages posted to its window and by the log; workers get a
// snapshot of the ticked rows taken on the GUI thread. Everything else is
// GUI thread only.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "discovery/DeviceSearch.h"
#include "fwpush/app/CPLQUpgrade.h"
#include "fwpush/app/CommandIds.h"
#include "fwpush/app/FwpushSettings.h"
#include "fwpush/app/UpgradeWorkers.h"
#include "net/LocalIPv4Addresses.h"
#include "panekit/LXToolBar.h"
#include "toolkit/CSortListCtrl.h"
#include "ui/Dialog.h"

namespace fwpush {

class CSettingDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 130;
    static constexpr int kRootEdit = 1000;
    static constexpr int kBrowse = 1013;
    static constexpr int kModify = 1014;
    static constexpr int kServerPath = 1017;
    static constexpr int kList = 1018;
    static constexpr int kSelectAll = 1019;
    static constexpr int kClearChecks = 1020;
    static constexpr int kSearch = 1021;
    static constexpr int kUpgrade = 1022;
    static constexpr int kPathLabel = 1025;
    static constexpr int kClearLog = 1028;
    static constexpr int kFamilySelector = 1029;
    static constexpr unsigned kItemCommands[4] = {kCmdStartServer, kCmdStopServer, kCmdExit, kCmdAbout};

    // Messages the page's threads post to it.
    static constexpr ui::MsgId kSearchReply = 1025;
    static constexpr ui::MsgId kCameraRefused = 1124;
    static constexpr ui::MsgId kDoorWorkerDone = 1126;
    static constexpr ui::MsgId kCameraWorkerDone = 1127;
    static constexpr ui::MsgId kCheckResult = 1128;
    static constexpr ui::MsgId kQvk48WorkerDone = 1130;

    static constexpr int kQuiesceMs = 3000;

    explicit CSettingDlg(ui::WindowHandle parent = ui::WindowHandle::None);
    ~CSettingDlg() override;

    LXToolBar& ToolBar() { return *m_toolBar; }
    CSortListCtrl& List() { return m_list; }
    int Family() const { return m_family; }
    const QString& ServerPathText() const { return m_serverPath; }
    const std::string& ServerAddr() const { return m_settings.serverAddr; }

    // "http://addr/" or "http://addr:port/".
    static QString ServerPath(const QString& address, int port);
    // The address and path the page starts with: a valid stored address
    // keeps its port in the path; otherwise the last local address, with no
    // port part for port 80.
    static void ResolveServerPath(const std::string& stored, int port,
                                  const std::vector<tarvo::net::LocalIPv4Address>& local, std::string& address,
                                  QString& path);

    // Where the local addresses come from (tests give their own).
    tarvo::net::LocalIPv4AddressSource localAddresses = [] { return tarvo::net::LocalIPv4Addresses(); };
    // Runs after Modify or Browse changed what the server serves: the main
    // window restarts the server.
    std::function<void()> onServerAddressChanged;

    void OnModify();
    void OnBrowse();
    void OnFamilyChange();
    void StartSearch();
    void OnSelectAll(bool tick);
    void OnUpgrade();
    // Stores the file server settings (the hidden OK).
    void StoreSettings();
    // Empties the login check queue and waits for the check thread to be
    // idle; logs 160 and fails after kQuiesceMs.
    bool QuiesceLoginCheck(int waitMs = kQuiesceMs);
    // True (and 119 logged) while a recorder upgrade runs.
    bool RecorderUpgradeRunning();
    // True while a recorder thread has not finished; logs nothing.
    bool RecordersRunning() const;
    // True while the family's web worker runs.
    bool WorkerRunning(int family) const;
    // Cancels the device library's recorder uploads and upgrades until
    // every recorder thread has finished (one may be between its upload
    // and its install when the first cancel comes).
    void CancelRecorderUpgrades();
    // Stops every thread of the page and waits for them: the search, the
    // login check, the web workers and the recorder upgrades (which
    // return at once when the device library's upgrades were cancelled).
    // Safe to call again.
    void Shutdown();

protected:
    bool onInitDialog() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
    void onOK() override;

private:
    void PostToMain(unsigned command) const;
    void ShowServerPath();
    void BuildColumns(int family);
    void ListReply();
    void QueueCheck(int row);
    void LoginCheckLoop();
    void UpdateCheckContext();
    void OnCheckResult(int row, ui::LParam result);
    std::vector<UpgradeRow> TickedRows() const;
    UpgradeRow RowAt(int row) const;
    UpgradeContext Context() const;
    UpgradeTexts Texts() const;
    void StartWorker(int family, std::vector<UpgradeRow> rows);
    void WorkerDone(int family);
    void StartRecorderUpgrade(const std::vector<UpgradeRow>& rows);
    void Layout();
    void EnableItem(int id, bool enable) const;
    ui::Rect ItemRect(int id) const;
    static void Log(const QString& text);

    std::unique_ptr<LXToolBar> m_toolBar;
    CSortListCtrl m_list;
    Settings m_settings;
    QString m_serverPath;
    int m_family = -1;
    std::string m_codePage;
    bool m_shutDown = false;
    std::atomic<bool> m_stopWorkers{false};  // the web workers stop before their next device

    // The search: replies wait here for the GUI thread.
    std::unique_ptr<tarvo::discovery::DeviceSearch> m_search;
    std::mutex m_replyLock;
    std::deque<tarvo::discovery::SearchReply> m_replies;

    // The login check.
    std::thread m_checkThread;
    std::mutex m_checkLock;  // guards the members below
    std::condition_variable m_checkWake;
    std::deque<UpgradeRow> m_checkQueue;
    bool m_checkBusy = false;
    bool m_checkStop = false;
    int m_checkFamily = -1;
    UpgradeContext m_checkContext;  // what the check thread works with
    CookieMap m_cookies;

    // The web workers of families 0, 1 and 2.
    std::thread m_workers[3];
    // The recorder upgrades of the last start, by start counter.
    std::map<int, std::unique_ptr<CPLQUpgrade>> m_recorders;
    int m_recorderCounter = 0;
};

}  // namespace fwpush
