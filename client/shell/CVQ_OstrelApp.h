#pragma once
// The Client's application object: one per process, made by main() before
// anything else. InitInstance decides whether this process may run (one
// instance per window title), applies a pending configuration import,
// opens the two databases (on a first run it makes them and asks for the
// administrator's password), starts the device library and logs the
// operator in; only then is the main frame created. ExitInstance releases
// the libraries again.
//
// It carries what the rest of the Client asks of the running session: the
// logged-in user and his right level, the rights check, the home folder,
// the modeless error box and the screen lock. No password is kept: the
// lock dialog and the confirmation before closing check the typed password
// against the stored hash (Logins()). The locks and pause pairs the worker
// threads share live with what they guard (DeviceMap::Lock, the pause pairs
// of DeviceStateThread and PtzPollThread).
//
// GUI thread, except CheckRight (also called by the device configuration
// thread; it shows nothing there).

#include <QString>
#include <memory>

#include "store/LoginCheck.h"
#include "sharedwindows/CLogin.h"
#include "sharedwindows/ScreenLock.h"
#include "ui/UiTypes.h"

class CErrorMsgBox;
class CMainFrame;

namespace ipc {
class SingleInstance;
}

class CVQ_OstrelApp {
public:
    // The translation library's number of the Client.
    static constexpr int kProgramNumber = 6;
    // The title when [STRING] "Client" gives none.
    static constexpr const char* kDefaultTitle = "Tarvo_Pro";

    CVQ_OstrelApp();
    ~CVQ_OstrelApp();
    CVQ_OstrelApp(const CVQ_OstrelApp&) = delete;
    CVQ_OstrelApp& operator=(const CVQ_OstrelApp&) = delete;

    // The process's application object (null when none exists).
    static CVQ_OstrelApp* Get();

    // The start; false ends the process before the message loop (see
    // ExitCode()). True with the main frame shown: run the message loop
    // (ui::runMessageLoop) until the frame closes.
    bool InitInstance();
    // The shutdown; runs in every case once InitInstance has run: the
    // frame (closed by then) goes first, then the libraries. Returns the
    // process's exit code.
    int ExitInstance();
    // 0 after a normal run, a refused second instance or a cancelled login;
    // 1 when the start failed.
    int ExitCode() const { return m_exitCode; }

    // The window title: [STRING] "Client" of Data/config.ini, else
    // kDefaultTitle. Read by InitInstance; the frame's caption.
    const QString& AppName() const { return m_appName; }

    // 1 when the logged-in operator may run an operation whose right bit
    // is in `mask`: always for right level 0, else when the OPERATE value
    // of his USER row has a bit of `mask`. A refusal shows string 191 when
    // `showMessage`; an unreadable table shows string 193. Any thread.
    int CheckRight(unsigned mask, bool showMessage);
    // The Client's home folder with a trailing '/': every Data/config.ini,
    // temp/ and Log path is built on it.
    static QString GetExeDir();
    // Shows the text in the modeless error box (dialog 268) without
    // waiting; creates the box when needed. Always 1.
    int ShowErrorBox(const QString& text);
    // Command 32951: the About box.
    void OnAppAbout(ui::WindowHandle parent = ui::WindowHandle::None);

    // Login checks of the session (start-up, re-login, lock, exit), with
    // their shared count of failures and back-off.
    tarvo::store::LoginCheck& Logins() { return *m_logins; }
    // The Client's form of the login dialog: [REMEMBERME], the session's
    // checks, the current logo, the logged-in operator for the exit, and
    // its "auto logout" choice in m_bCheckUserOnExit.
    CLogin::Form LoginForm();

    // Screen lock: timer 5006 and command 32996 (see ScreenLock.h).
    sharedwindows::ScreenLock& GetScreenLock() { return m_screenLock; }

    // The session, read by the frame and the dialogs.
    QString m_strUserName;       // the logged-in operator
    int m_nRight = 1;            // his RIGHT; 0 = administrator
    QString m_strCurrentLogo;    // [LOGOLIST] "CurrentLogo" (login picture)
    int m_bCheckUserOnExit = 1;  // closing asks for the operator's login again

    // The main frame once created (null before and after).
    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

private:
    // The application as the main frame sees it (IFrameApp).
    class FrameApp;

    bool OpenDatabases();
    bool RunFirstRun();
    bool CreateMainFrame();

    QString m_appName;
    std::unique_ptr<ipc::SingleInstance> m_instance;
    int m_exitCode = 0;
    bool m_deviceLibraryStarted = false;
    std::unique_ptr<tarvo::store::LoginCheck> m_logins;
    sharedwindows::ScreenLock m_screenLock;
    std::unique_ptr<CErrorMsgBox> m_errorBox;
    std::unique_ptr<FrameApp> m_frameApp;
    std::unique_ptr<CMainFrame> m_pMainFrame;
};
