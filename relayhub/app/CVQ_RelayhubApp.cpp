/*
 * Takes the program from start to end. Run installs the termination handler, calls InitInstance,
 * runs the message loop, then destroys the frame and calls ExitInstance. InitInstance works
 * through steps that build on each other and returns false at the first that ends the start;
 * m_startFailed tells Run whether that means exit code 1 or 0. Flags record what has been set up,
 * so ExitInstance can follow a start broken off at any step. The operator set at login later
 * serves the right checks and the relay's credentials.
 */
#include "relayhub/app/CVQ_RelayhubApp.h"

#include <QApplication>
#include <cstdio>
#include <map>

#include "castlib/VQTransmit.h"
#include "ipc/IpcClient.h"
#include "ipc/IpcDirectory.h"
#include "ipc/SingleInstance.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "relayhub/app/CMainFrame.h"
#include "relayhub/core/RelayTexts.h"
#include "relayhub/core/RelayhubStart.h"
#include "sharedwindows/CFirstRunDlg.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "textids/Relayhub.h"
#include "toolkit/Translate.h"
#include "ui/IpcBridge.h"
#include "ui/MessageBox.h"
#include "ui/MessageLoop.h"
#include "ui/Terminate.h"

// Generated from resources/relayhub by the build.
void registerRelayhubDialogs();
void registerRelayhubResources();

namespace relayhub {
namespace {

std::filesystem::path ConfigFile() { return tarvo::paths::Home() / "Data" / "config.ini"; }

// The texts the engine side uses, copied once from the translation library
// (which only the GUI thread may ask) for the engine's threads.
void InstallRelayTexts()
{
    // The returned source shares ownership of the map, which therefore outlives this function.
    // Nothing changes the map once it is filled, so the engine's threads can read it without a
    // lock.
    auto texts = std::make_shared<std::map<int, std::string>>();
    for (int id : {136, 150, 151, 154, 155, 156, 157, 158, 191, 192, 193, 239, 277, 318, 323, 324, 325, 327, 328})
        (*texts)[id] = tr(id).toStdString();
    SetRelayTextSource([texts](int id) {
        const auto it = texts->find(id);
        // An id missing from the list above yields an empty text, so a new text used on the engine
        // side must be added there.
        return it == texts->end() ? std::string() : it->second;
    });
}

// A box of the start; where nobody can answer one, the log has the reason.
void ShowText(int stringId)
{
    if (ui::someoneCanAnswer())
        ui::messageBox(ui::WindowHandle::None, tr(stringId), ui::MB_OK | ui::MB_ICONWARNING);
}

}  // namespace

CVQ_RelayhubApp::CVQ_RelayhubApp() = default;

CVQ_RelayhubApp::~CVQ_RelayhubApp()
{
    // After Run the frame is already gone and the flags are cleared, so the engine library and the
    // log are not closed a second time.
    m_frame.reset();
    ExitInstance();
}

QString CVQ_RelayhubApp::ReadTitle()
{
    QString title = QString::fromStdString(
        GetPrivateProfileString("STRING", "Relayhub", "", ConfigFile()));
    if (title.isEmpty())
        title = QStringLiteral("Relayhub");
    return title.left(kTitleMax);
}

void CVQ_RelayhubApp::LoadResources()
{
    // The language comes first because InstallRelayTexts copies its texts through tr.
    CLanguage2::instance()->SetInitLang(kProgramNumber);
    registerRelayhubDialogs();
    registerRelayhubResources();
    InstallRelayTexts();
}

bool CVQ_RelayhubApp::InitInstance()
{
    m_title = ReadTitle();
    ui::setAppTitle(m_title);

    // Static, so the lock is held until the process ends and not just until this function returns.
    // It is built from the title, which must be read before.
    static ipc::SingleInstance instance(m_title.toStdString());
    if (ipc::ipcDirectory().empty()) {
        std::fprintf(stderr, "Relayhub: running without the one-instance lock\n");
    } else if (!instance.acquire()) {
        // Another instance runs: bring its window up and end.
        const std::string text =
            GetPrivateProfileString("Relayhub", "window text", "Relayhub", ConfigFile());
        // The search uses the "window text" key of [Relayhub], not the title read above. If no
        // window matches, this start still ends.
        if (const ipc::RemoteWindow window = ipc::IpcClient::findWindow("", text))
            ipc::IpcClient::activate(window);
        // m_startFailed stays false here, so handing over to the running instance gives exit code
        // 0.
        return false;
    }

    LoadResources();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());
    // Started before the database is opened, so that a failure from here on can be logged.
    m_logStarted = StartRelayLog();
    tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());

    if (!OpenRelayDatabase(ShowText, [](const std::string& why) {
            if (ui::someoneCanAnswer())
                ui::messageBox(ui::WindowHandle::None, QString::fromStdString(why), ui::MB_OK | ui::MB_ICONWARNING);
        })) {
        m_startFailed = true;
        return false;
    }
    // The callee sets m_startFailed itself when storing fails; a cancelled dialog leaves it false
    // and the exit code 0.
    if (!AskAdministratorPassword())
        return false;
    VQTransmitLibSetup();
    // Set directly after the setup, so every later return, such as a cancelled login, still gets
    // the library closed by ExitInstance.
    m_engineSetUp = true;

    {
        m_logins.SetLogTexts({tr(textids::relayhub::kLoginFailed).toStdU16String()});
        const bool unattended = !ui::someoneCanAnswer();
        CLogin::Form form = LoginForm(m_logins);
        form.unattended = unattended;
        CLogin login(ui::WindowHandle::None, CLogin::kModeStartup, std::move(form));
        // A cancel by the operator ends with exit code 0, while a login that nobody can answer
        // counts as a failed start and gives 1.
        if (login.doModal() != ui::IDOK) {
            if (unattended) {
                Log("Relayhub: nobody can answer the login here; ending, as no operator logged in");
                m_startFailed = true;
            }
            return false;
        }
        SetOperator(login.UserName(), login.Password(), login.Right());
    }

    // Other programs of the suite (of this user only) may only raise the
    // frame: a second start of Relayhub, and the Client's program starter.
    ui::IpcBridge::instance().start({{ipc::FrameKind::Activate, 0, {ipc::kThisProgram, ipc::kClientProgram}}},
                                    [](const std::string& line) { Log("%s", line.c_str()); });
    m_frame = std::make_unique<CMainFrame>(*this);
    if (!m_frame->Create(m_title)) {
        m_startFailed = true;
        return false;
    }
    m_frame->showWindow(ui::SW_SHOWMAXIMIZED);
    m_frame->updateWindow();
    m_frame->RecordLogin();
    return true;
}

int CVQ_RelayhubApp::Run()
{
    // Installed before InitInstance, so a signal arriving while a start dialog is open is handled
    // too.
    ui::onTerminateSignal(
        [this] {
            if (m_frame)
                m_frame->ExitProgram();
            else
                ui::postQuitMessage(0);  // still starting: its loop ends at once
        },
        ui::Hangup::EndsProgram);
    if (!InitInstance()) {
        // The frame goes before the engine's library closes.
        m_frame.reset();
        ExitInstance();
        return m_startFailed ? 1 : 0;
    }
    const int code = ui::runMessageLoop();
    m_frame.reset();
    ExitInstance();
    return code;
}

// Undoes the start in a fixed order: the bridge stops first, so no other program can ask for a
// frame that is gone, and the log closes last, so the steps before it can still write to it.
// Callers must have destroyed the frame already.
int CVQ_RelayhubApp::ExitInstance()
{
    ui::IpcBridge::instance().stop();
    if (m_engineSetUp) {
        VQTransmitLibClose();
        m_engineSetUp = false;
    }
    tarvo::store::CloseDatabases();
    if (m_logStarted) {
        CleanUpLog();
        m_logStarted = false;
    }
    return 0;
}

bool CVQ_RelayhubApp::AskAdministratorPassword()
{
    const auto& db = tarvo::store::SystemDatabase();
    // Only a result of 1 leads to the password dialog; with any other result the start goes on to
    // the login.
    if (AdministratorPasswordEmpty(db) != 1)
        return true;
    if (!ui::someoneCanAnswer()) {
        // The login then decides: a new database has nobody who logs in by
        // himself.
        Log("Relayhub: the administrator has no password; start Relayhub on a desktop once to set it");
        return true;
    }
    CFirstRunDlg dlg;
    if (dlg.doModal() != ui::IDOK)
        return false;
    if (!SetAdministratorPassword(db, dlg.Password().toStdString())) {
        Log("Relayhub: the administrator's password cannot be stored: %s", tarvo::store::LastDatabaseError().c_str());
        ShowText(192);
        // Set here because InitInstance returns false without knowing the reason; without it a
        // failed store would end with exit code 0, like a cancel.
        m_startFailed = true;
        return false;
    }
    Log("Relayhub: the administrator's first password is set");
    return true;
}

CLogin::Form CVQ_RelayhubApp::LoginForm(tarvo::store::LoginCheck& logins)
{
    // The form keeps a pointer to the login check, so `logins` must outlive the dialog built from
    // it.
    return {"REMEMBERME-TRANS", tarvo::protectedstore::kRelayhubRememberedLoginPassword, &logins, {}, {}, {}};
}

int CVQ_RelayhubApp::CheckOperateRight(int bit, int showRefusal)
{
    const ui::WindowHandle owner = m_frame ? m_frame->handle() : ui::WindowHandle::None;
    // The qualification is needed: inside the class the plain name finds this two-argument member
    // and hides the function called here. The test goes by user name and does not use m_right.
    return relayhub::CheckOperateRight(m_user.toStdString(), bit, showRefusal,
                                       [owner](int id) { ui::messageBox(owner, tr(id), ui::MB_OK | ui::MB_ICONWARNING); });
}

// Replaces name, right and credentials together, so the right checks and the relay's clients refer
// to the same operator. The password goes only into the credentials.
void CVQ_RelayhubApp::SetOperator(const QString& user, const QString& password, int right)
{
    m_user = user;
    m_right = right;
    m_credentials.SetOperator(user.toStdString(), password.toStdString());
}

}  // namespace relayhub
