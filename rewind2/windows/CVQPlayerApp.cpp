/*
 * Brings the program up and takes it down again. InitInstance runs its steps in a fixed order
 * because later ones rely on earlier ones: the language comes before the skin and the font, and
 * the database before the frame. Run then stays in the message loop until it ends. ExitInstance is
 * the single way down, whether the start-up finished or stopped halfway.
 */
#include "rewind2/windows/CVQPlayerApp.h"

#include <QApplication>

#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "playback/CopyData.h"
#include "profile/Profile.h"
#include "rewind2/CommandLine.h"
#include "rewind2/windows/CMainFrame.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "toolkit/Skin.h"
#include "ui/IpcBridge.h"
#include "ui/MessageBox.h"
#include "ui/MessageLoop.h"

// Generated from resources/rewind2 by the build.
void registerRewind2Dialogs();
void registerRewind2Resources();

namespace rewind2 {

CVQPlayerApp::CVQPlayerApp() = default;

// ExitInstance may have run already; m_exited then makes this call return at once.
CVQPlayerApp::~CVQPlayerApp()
{
    ExitInstance();
}

bool CVQPlayerApp::OpenDatabase(const std::function<int()>& open)
{
    // The tries follow each other without a pause, and any result other than 1 counts as a
    // failure.
    for (int attempt = 0; attempt < kDatabaseAttempts; ++attempt)
        if (open() == 1)
            return true;
    return false;
}

QString CVQPlayerApp::ReadWindowText(const std::filesystem::path& configFile)
{
    const std::string text = GetPrivateProfileString("REWIND_V2", "Window Text", "", configFile);
    return text.empty() ? QStringLiteral("Rewind2") : QString::fromStdString(text).left(256);
}

bool CVQPlayerApp::InitInstance(int argc, const char* const* argv)
{
    m_commandLine = JoinCommandLine(argc, argv);

    tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
    CLanguage2::instance()->SetInitLang(kProgramNumber, QStringLiteral("rewind2"));
    // The skin is chosen by language id, so the language must be set before this.
    SetSkin(static_cast<int>(CLanguage2::instance()->GetLangID()));
    ui::setAppTitle(QStringLiteral("Rewind2"));
    registerRewind2Dialogs();
    registerRewind2Resources();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());

    if (!OpenDatabase([] { return tarvo::store::OpenSystemDatabase(); })) {
        ui::messageBox(ui::WindowHandle::None, CLanguage2::instance()->TranslateString(kStringDatabaseFailed),
                       ui::MB_OK);
        return false;
    }

    DURED_Startup(0, 0, nullptr, 0);

    m_frame = std::make_unique<CMainFrame>(m_settings, m_commandLine);
    if (!m_frame->Create(QStringLiteral("Rewind2")))
        return false;
    m_frame->setWindowText(ReadWindowText(tarvo::paths::FromWindowsPath("data\\Config.ini")));
    m_frame->showWindow(ui::SW_SHOWMAXIMIZED);
    m_frame->updateWindow();
    // The view lays itself out from its client size here, so the frame is shown maximised first.
    m_frame->View().OnInitialUpdate(m_commandLine);

    // Any program of this user may hand the frame a preset or the client
    // id, or ask it to play the mapped file; the Client's and Relayhub's
    // program starters raise it; nothing else comes in.
    m_ipcStarted = ui::IpcBridge::instance().start(playback::AcceptedFromOtherPrograms());
    return true;
}

int CVQPlayerApp::Run()
{
    return ui::runMessageLoop();
}

void CVQPlayerApp::ExitInstance()
{
    if (m_exited)
        return;
    m_exited = true;
    // Other programs are cut off first, so that none of their messages reaches a frame being torn
    // down.
    if (m_ipcStarted) {
        ui::IpcBridge::instance().stop();
        m_ipcStarted = false;
    }
    // The frame goes before Devlink's cleanup, as the view's players hold replay handles.
    m_frame.reset();
    DURED_Cleanup();
    tarvo::store::CloseDatabases();
}

}  // namespace rewind2
