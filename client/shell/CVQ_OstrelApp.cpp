/*
 * Brings one client process from start to shutdown. InitInstance runs as a chain of gates: title,
 * instance lock, log and language, pending import, databases, device library, login, main frame. A
 * gate that ends the start returns false, with m_exitCode telling a failure from a plain stop.
 * Login fills m_strUserName and m_nRight, which the frame reads through FrameApp and CheckRight
 * tests. ExitInstance undoes the chain and copes with a start that stopped halfway.
 */
#include "client/shell/CVQ_OstrelApp.h"

#include <QApplication>
#include <QByteArray>
#include <QThread>
#include <cstdio>
#include <ctime>

#include "client/shell/CMainFrame.h"
#include "client/shell/ClientTexts.h"
#include "client/shell/IFrameApp.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/TableText.h"
#include "devlink/devlink.h"
#include "ipc/IpcClient.h"
#include "ipc/IpcDirectory.h"
#include "ipc/SingleInstance.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "sharedwindows/CAboutDlg.h"
#include "sharedwindows/CFirstRunDlg.h"
#include "sharedwindows/CLockDlg.h"
#include "store/AccessDb.h"
#include "store/ClientDatabases.h"
#include "store/PendingImport.h"
#include "store/StoreSettings.h"
#include "toolkit/CErrorMsgBox.h"
#include "toolkit/Skin.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/IpcBridge.h"
#include "ui/MessageBox.h"
#include "ui/Terminate.h"

// Generated from resources/client by the build.
void registerClientDialogs();

namespace store = tarvo::store;

namespace {

// Set by the constructor and cleared by the destructor, so Get() gives null outside the object's
// lifetime.
CVQ_OstrelApp* g_app = nullptr;

std::string ConfigFile() { return (tarvo::paths::DataDir() / "config.ini").string(); }

// A value of Data/config.ini of at most `limit` characters.
QString ReadConfig(const char* section, const char* key, int limit)
{
    return QString::fromStdString(GetPrivateProfileString(section, key, "", ConfigFile())).left(limit);
}

// A message box, on the GUI thread only (CheckRight also runs on a
// worker thread, which shows nothing), and only where someone can answer
// it: offscreen nobody can, and the log says what went wrong.
void Message(int stringId, unsigned type = ui::MB_OK | ui::MB_ICONERROR)
{
    // The thread that owns the QCoreApplication counts as the GUI thread, so that object must
    // exist before the first call.
    if (QThread::currentThread() != QCoreApplication::instance()->thread() || !ui::someoneCanAnswer())
        return;
    ui::messageBox(ui::WindowHandle::None, tr(stringId), type);
}

}  // namespace

// The application as the main frame sees it: the session, the rights check
// and error box, the login dialog's confirmation before closing and its
// log-in-again mode, the screen lock and the About box.
class CVQ_OstrelApp::FrameApp final : public IFrameApp {
public:
    explicit FrameApp(CVQ_OstrelApp& app) : m_app(app) {}

    QString AppName() override { return m_app.AppName(); }
    std::u16string UserName() override { return m_app.m_strUserName.toStdU16String(); }
    int CheckRight(unsigned mask, bool showMessage) override { return m_app.CheckRight(mask, showMessage); }
    bool CheckUserOnExit() override { return m_app.m_bCheckUserOnExit != 0; }
    // Only the yes or no of the dialog is used: unlike Relogin, a confirmed login leaves the
    // session's user and right level as they were.
    bool ConfirmExitLogin(ui::WindowHandle parent) override
    {
        CLogin login(parent, CLogin::kModeConfirmExit, m_app.LoginForm());
        return login.doModal() == ui::IDOK;
    }
    void ShowErrorBox(const std::u16string& text) override { m_app.ShowErrorBox(QString::fromStdU16String(text)); }
    void OnLockTimer(ui::WindowHandle frame, int lockMinutes) override
    {
        m_app.GetScreenLock().OnTimer(frame, lockMinutes);
    }
    void OnLockSystem(ui::WindowHandle frame) override { m_app.GetScreenLock().OnLockSystem(frame); }
    void OnAppAbout(ui::WindowHandle frame) override { m_app.OnAppAbout(frame); }
    bool Relogin(ui::WindowHandle frame) override
    {
        CLogin login(frame, CLogin::kModeRelogin, m_app.LoginForm());
        // A cancelled dialog returns before the session is touched, so the former operator stays
        // logged in. Name and right level change together, as CheckRight uses both.
        if (login.doModal() != ui::IDOK) return false;
        m_app.m_strUserName = login.UserName();
        m_app.m_nRight = login.Right();
        return true;
    }
    bool IsAdministrator() override { return m_app.m_nRight == 0; }
    // Changes the name alone; m_nRight keeps its value. CheckRight looks up the new name from then
    // on.
    void SetUserName(const std::u16string& name) override { m_app.m_strUserName = QString::fromStdU16String(name); }

private:
    CVQ_OstrelApp& m_app;
};

CVQ_OstrelApp::CVQ_OstrelApp()
    : m_logins(std::make_unique<tarvo::store::LoginCheck>()),
      m_screenLock([this](ui::WindowHandle frame) {
          CLockDlg dlg(frame, m_strUserName, *m_logins);
          return dlg.doModal();
      }),
      m_errorBox(std::make_unique<CErrorMsgBox>())
{
    g_app = this;
}

CVQ_OstrelApp::~CVQ_OstrelApp()
{
    // The frame was built on a reference to m_frameApp, so it goes while that object still lives.
    // After ExitInstance it is already null and this does nothing.
    m_pMainFrame.reset();
    m_errorBox.reset();
    if (g_app == this)
        g_app = nullptr;
}

CVQ_OstrelApp* CVQ_OstrelApp::Get() { return g_app; }

QString CVQ_OstrelApp::GetExeDir()
{
    QString home = QString::fromStdString(tarvo::paths::Home().string());
    if (!home.endsWith('/'))
        home += '/';
    return home;
}

bool CVQ_OstrelApp::InitInstance()
{
    // The title names the instance, the application and the frame.
    m_appName = ReadConfig("STRING", "Client", 127);
    if (m_appName.isEmpty())
        m_appName = kDefaultTitle;
    QCoreApplication::setApplicationName(m_appName);
    ui::setAppTitle(m_appName);

    // One instance per title: the title in hexadecimal names the lock, so
    // that no title can reach outside the lock folder.
    m_instance = std::make_unique<ipc::SingleInstance>("client-" + m_appName.toUtf8().toHex().toStdString());
    // Without a directory for the lock the start goes on unlocked. The notice goes to stderr
    // because the log is opened further down.
    if (ipc::ipcDirectory().empty()) {
        std::fprintf(stderr, "tarvo-client: running without the one-instance lock\n");
    } else if (!m_instance->acquire()) {
        // The running instance is looked up by a setting of its own, not by m_appName; both fall
        // back to kDefaultTitle. This return leaves m_exitCode at 0: a second start is no failure.
        QString text = ReadConfig("Client", "window text", 127);
        if (text.isEmpty())
            text = kDefaultTitle;
        if (const ipc::RemoteWindow first = ipc::IpcClient::findWindow("", text.toStdString()))
            ipc::IpcClient::activate(first);
        return false;
    }

    m_strCurrentLogo = ReadConfig("LOGOLIST", "CurrentLogo", 256);

    StartUpLog(tarvo::paths::LogDir().c_str());
    store::SetStoreSettings(store::LoadStoreSettings());
    // The skin and the font below are both asked of the language object, so its language is set
    // first.
    CLanguage2::instance()->SetInitLang(kProgramNumber);
    SetSkin(static_cast<int>(CLanguage2::instance()->GetLangID()));
    registerClientDialogs();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());
    m_logins->SetLogTexts({devicemodel::WideFromUtf8(tr(kStrLoginFailed).toStdString())});

    // Applied before OpenDatabases, while this process has no database open. InUse ends the start
    // with code 1; Failed only warns, and the start goes on.
    const store::PendingImport import = store::ApplyPendingImport();
    if (import.outcome == store::PendingImportOutcome::InUse) {
        Log("The pending import waits while another program of the suite runs: the start ends");
        Message(kStrImportInUse, ui::MB_OK | ui::MB_ICONWARNING);
        m_exitCode = 1;
        return false;
    }
    if (import.outcome == store::PendingImportOutcome::Failed)
        Message(kStrImportFailed, ui::MB_OK | ui::MB_ICONWARNING);

    if (!OpenDatabases()) {
        m_exitCode = 1;
        return false;
    }

    DURED_Startup(0, 0, &devicemodel::DeviceEventCallback, 0);
    DURED_SetWaitTime(5, -1, 10);
    // Tells ExitInstance that DURED_Cleanup is due; a start that ended earlier leaves it false and
    // skips that call.
    m_deviceLibraryStarted = true;

    {
        // Nobody to type a login (offscreen): only the automatic one passes,
        // and the login logs why it did not.
        const bool unattended = !ui::someoneCanAnswer();
        CLogin::Form form = LoginForm();
        form.unattended = unattended;
        CLogin login(ui::WindowHandle::None, CLogin::kModeStartup, std::move(form));
        // An operator who cancels ends the process with code 0; an unattended start that gets no
        // login ends with 1.
        if (login.doModal() != ui::IDOK) {
            // Cancelled, or the user table unreadable (shown).
            if (unattended) {
                Log("Client: nobody can answer the login here; ending, as no operator logged in");
                m_exitCode = 1;
            }
            return false;
        }
        // Stored before CreateMainFrame, which writes this name into the operation log.
        m_strUserName = login.UserName();
        m_nRight = login.Right();
    }

    if (!CreateMainFrame()) {
        m_exitCode = 1;
        return false;
    }
    // Now other programs of the suite (this user only) find the Client's
    // windows. The frame takes from them only this: a second start of the
    // Client raises it, and the update launcher closes it.
    ui::IpcBridge::instance().start(
        {{ipc::FrameKind::Activate, 0, {ipc::kThisProgram}},
         {ipc::FrameKind::Post, CMainFrame::kMsgCloseForUpdate, {ipc::kPatchrunProgram}}},
        [](const std::string& line) { Log("%s", line.c_str()); });

    Log("System Login");
    return true;
}

// Makes the databases on a first run, then opens them and reports how each fared. False makes
// InitInstance end with code 1, and that includes a cancelled first-run dialog.
bool CVQ_OstrelApp::OpenDatabases()
{
    if (store::IsFirstRun()) {
        if (!ui::someoneCanAnswer()) {
            Log("First run: nobody is here to set the administrator's password; the start ends");
            return false;
        }
        if (!RunFirstRun())
            return false;
    }

    const store::ClientDatabasesReport report = store::OpenClientDatabases();
    // The system database is judged first, and the first one that could not be opened ends the
    // loop, so a single start reports no second failure. Restored warns and goes on to the next.
    for (const store::DatabaseStart* db : {&report.system, &report.alarm}) {
        switch (db->state) {
        case store::DatabaseState::Restored:
            Log("Database restored from its backup (%s); the damaged file is %s", db->error.c_str(),
                db->movedAside.empty() ? "gone" : db->movedAside.c_str());
            Message(kStrDatabaseRestored, ui::MB_OK | ui::MB_ICONWARNING);
            break;
        case store::DatabaseState::NoBackup:
            Log("Database not opened, no usable backup: %s", db->error.c_str());
            // Two boxes in a row: the first is the same warning as for a restored database, the
            // second says that opening failed.
            Message(kStrDatabaseRestored, ui::MB_OK | ui::MB_ICONWARNING);
            Message(kStrDatabaseFailed);
            return false;
        case store::DatabaseState::Held:
        case store::DatabaseState::Failed:
            Log("Database not opened: %s", db->error.c_str());
            Message(kStrDatabaseFailed);
            return false;
        case store::DatabaseState::Opened:
        case store::DatabaseState::NotOpened:
            break;
        }
    }
    // NotOpened passes the switch without a message; this test is what stops the start then.
    if (!report.Opened())
        return false;
    // A failed backup does not stop the start. The modeless box is used, so the login can follow
    // without waiting for an answer.
    if (!report.backedUp) {
        Log("Database backup failed: %s", report.backupError.c_str());
        ShowErrorBox(tr(kStrBackupFailed));
    }
    return true;
}

bool CVQ_OstrelApp::RunFirstRun()
{
    CFirstRunDlg dlg;
    if (dlg.doModal() != ui::IDOK)
        return false;
    // The first account is named "admin" and takes the password typed in the dialog. Nothing is
    // created when the dialog is cancelled.
    if (!store::CreateClientDatabases({"admin", dlg.Password().toStdString()})) {
        Log("The first installation failed: %s", store::LastDatabaseError().c_str());
        Message(kStrDatabaseFailed);
        return false;
    }
    Log("First run: the databases were created");
    return true;
}

int CVQ_OstrelApp::ExitInstance()
{
    // The frame goes before the FrameApp it refers to.
    m_pMainFrame.reset();
    m_frameApp.reset();
    if (m_errorBox)
        m_errorBox->destroyWindow();
    if (m_deviceLibraryStarted) {
        DURED_Cleanup();
        // Cleared so that a second call would not clean up the library twice.
        m_deviceLibraryStarted = false;
    }
    ui::IpcBridge::instance().stop();
    store::CloseDatabases();
    // The log closes last, since the IPC bridge, stopped above, writes its lines through Log.
    CleanUpLog();
    return m_exitCode;
}

int CVQ_OstrelApp::CheckRight(unsigned mask, bool showMessage)
{
    using Rights = store::LoginCheck::Rights;
    // The user's row is read anew at each call, so a changed mask counts without a new login. The
    // read comes before the level test: a database error returns 0 for level 0 too.
    const Rights rights = store::LoginCheck::OperateRights(m_strUserName.toStdString());
    if (rights.lookup == Rights::Lookup::DatabaseError) {
        Message(kStrDatabaseReadFailed);
        return 0;
    }
    if (m_nRight == 0)
        return 1;
    // One common bit is enough: a stored mask of 6 passes a request for 2 or for 3, but not for 1.
    // A user without a row is refused.
    if (rights.lookup == Rights::Lookup::Found && (rights.mask & mask) != 0)
        return 1;
    if (showMessage)
        Message(kStrNoRight, ui::MB_OK | ui::MB_ICONWARNING);
    return 0;
}

CLogin::Form CVQ_OstrelApp::LoginForm()
{
    // The values go by position, so their order must match the fields of CLogin::Form. The user
    // name is still empty at start-up. The callback holds `this`, so the form must not be used
    // after the application object is gone.
    return {"REMEMBERME", tarvo::protectedstore::kRememberedLoginPassword, &Logins(), m_strCurrentLogo, m_strUserName,
            [this](bool checkUserOnExit) { m_bCheckUserOnExit = checkUserOnExit ? 1 : 0; }};
}

int CVQ_OstrelApp::ShowErrorBox(const QString& text)
{
    // One box serves all messages: a new text replaces the one still showing. The button text is
    // set each time, so it follows the current language.
    if (!*m_errorBox)
        m_errorBox->createModeless();
    m_errorBox->setDlgItemText(CErrorMsgBox::kMessageEdit, text);
    m_errorBox->setDlgItemText(ui::IDOK, tr(kStrOk));
    m_errorBox->showWindow(ui::SW_SHOW);
    return 1;
}

bool CVQ_OstrelApp::CreateMainFrame()
{
    m_frameApp = std::make_unique<FrameApp>(*this);
    m_pMainFrame = std::make_unique<CMainFrame>(*m_frameApp);
    if (!m_pMainFrame->Create(m_appName)) {
        Log("The main frame could not be created");
        // Makes MainFrame() return null again; m_frameApp stays until ExitInstance.
        m_pMainFrame.reset();
        return false;
    }
    ui::setMainWnd(m_pMainFrame->handle());
    m_pMainFrame->setWindowText(m_appName);
    m_pMainFrame->showWindow(ui::SW_SHOWMAXIMIZED);
    m_pMainFrame->updateWindow();
    m_pMainFrame->RestoreLayout();
    m_pMainFrame->StartPlayMode();

    // The login in the operation log: list, LOG row and mail (bit 1).
    const std::u16string user = m_strUserName.toStdU16String();
    const std::u16string login = tr(kStrLogin).toStdU16String();
    // With the user "admin" and a login text "Login", the last field reads "admin Login".
    m_pMainFrame->WriteOperationLog({static_cast<std::int64_t>(std::time(nullptr)), user, login, user + u" " + login}, 1);
    if (m_pMainFrame->m_localCfg.Snapshot().StartWatchDog) m_pMainFrame->StartWatchdog();
    return true;
}

void CVQ_OstrelApp::OnAppAbout(ui::WindowHandle parent)
{
    CAboutDlg dlg(parent);
    dlg.doModal();
}
