/*
 * Carries the program from start-up to exit: InitInstance builds everything, Run pumps messages
 * until the frame closes, and the destructor takes down what is left. The order in InitInstance
 * matters: language before any text or font, database before the query page, the frame and its
 * preset handler before the bridge lets other programs in. Devlink's callbacks touch no object
 * state; they turn each event into a posted window message. Forms reach the application through
 * s_instance.
 */
#include "rewind3/windows/CVQPlayerApp.h"

#include <QApplication>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "playback/CopyData.h"
#include "profile/Profile.h"
#include "rewind3/CommandLine.h"
#include "rewind3/FileTypeRegistration.h"
#include "rewind3/windows/CMainFrame.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/IpcBridge.h"
#include "ui/MessageBox.h"
#include "ui/MessageLoop.h"
#include "ui/Post.h"

// Generated from resources/rewind3 by the build.
void registerRewind3Dialogs();
void registerRewind3Resources();

CVQPlayerApp* CVQPlayerApp::s_instance = nullptr;

CVQPlayerApp::CVQPlayerApp()
{
    s_instance = this;
}

CVQPlayerApp::~CVQPlayerApp()
{
    // Cleared before the frame goes, so code that asks Instance() during the teardown gets null;
    // the view's tip service checks for that.
    if (s_instance == this)
        s_instance = nullptr;
    if (m_ipcStarted)
        ui::IpcBridge::instance().stop();
    // Released by hand because m_msgWnd is declared after m_frame and would otherwise be destroyed
    // before it.
    m_frame.reset();
}

void CVQPlayerApp::ShowMessageTip(const QString& text)
{
    if (!m_msgWnd)
        m_msgWnd.Create();
    else
        m_msgWnd.showWindow(ui::SW_HIDE);
    m_msgWnd.SetText(text);
    m_msgWnd.Show();
    m_msgWnd.updateWindow();
}

bool CVQPlayerApp::OpenDatabase(const std::function<int()>& open)
{
    for (int attempt = 0; attempt < kDatabaseAttempts; ++attempt)
        if (open() == 1)
            return true;
    return false;
}

QString CVQPlayerApp::ReadWindowText(const std::filesystem::path& configFile)
{
    const std::string text = GetPrivateProfileString("REWIND_V3", "Window Text", "", configFile);
    // The cut at 255 counts bytes of the stored text, before the conversion to QString.
    return text.empty() ? QStringLiteral("Rewind3") : QString::fromStdString(text.substr(0, 255));
}

void CVQPlayerApp::ClientMsgCallback(std::intptr_t handle, int code, int value, std::intptr_t user)
{
    if (!user)
        return;
    // Both numbers are cut to 16 bits to share one lParam: code 3 with value 0x12345 arrives as 3
    // and 0x2345, and a value of -1 as 0xFFFF.
    ui::post(static_cast<std::uint32_t>(user), WM_CLIENT_EVENT, static_cast<ui::WParam>(handle),
             ui::makeLParam(code & 0xFFFF, value & 0xFFFF));
}

void CVQPlayerApp::ClipProgressCallback(std::intptr_t, int code, int value, std::intptr_t user)
{
    if (!user)
        return;
    // Code and value travel in a parameter of their own here, so neither is cut to 16 bits.
    ui::post(static_cast<std::uint32_t>(user), WM_CLIP_PROGRESS, static_cast<ui::WParam>(code),
             static_cast<ui::LParam>(value));
}

bool CVQPlayerApp::InitInstance(int argc, const char* const* argv)
{
    rewind3::RegisterRecordFileType(tarvo::paths::ProgramDir() / "rewind3");
    m_commandLine = rewind3::JoinCommandLine(argc, argv);

    tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
    // Comes before the skin, the font and the database failure message, which all ask the language
    // object.
    CLanguage2::instance()->SetInitLang(kProgramNumber);
    SetSkin(static_cast<int>(CLanguage2::instance()->GetLangID()));
    ui::setAppTitle(QStringLiteral("Rewind3"));
    registerRewind3Dialogs();
    registerRewind3Resources();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());

    if (!OpenDatabase([] { return tarvo::store::OpenSystemDatabase(); })) {
        ui::messageBox(ui::WindowHandle::None, CLanguage2::instance()->TranslateString(kStringDatabaseFailed),
                       ui::MB_OK);
        return false;
    }

    DURED_Startup(0, 0, &ClientMsgCallback, 0);
    DURED_SetClipCallback(&ClipProgressCallback);

    m_frame = std::make_unique<CMainFrame>(m_settings, m_captureFolder);
    if (!m_frame->Create(QStringLiteral("Rewind3")))
        return false;
    m_frame->setWindowText(ReadWindowText(tarvo::paths::FromWindowsPath("data\\Config.ini")));
    m_frame->InitFrame(m_commandLine);
    m_frame->showWindow(ui::SW_SHOWMAXIMIZED);
    m_frame->updateWindow();
    CVQPlayerView& view = m_frame->View();
    view.CreateQueryPage(m_commandLine);
    view.OnInitialUpdate(m_commandLine);
    // The dialog is looked up on each preset, because QueryDialog() is null when the query page
    // could not be created; the preset is then dropped.
    m_frame->SetPresetHandler([&view](const playback::PresetBlock& block) {
        if (CQueryRecFileDlg* dlg = view.QueryDialog())
            dlg->ApplyPreset(block);
    });

    // Any program of this user may hand the frame a query preset or the
    // client identifier, or ask it to play the mapped file; the Client's and
    // Relayhub's program starters raise it; nothing else comes in.
    m_ipcStarted = ui::IpcBridge::instance().start(playback::AcceptedFromOtherPrograms());
    return true;
}

int CVQPlayerApp::Run()
{
    const int code = ui::runMessageLoop();
    // The bridge stops before the databases close, so no request from another program is taken in
    // after that. Clearing the flag keeps the destructor from stopping the bridge a second time.
    if (m_ipcStarted) {
        ui::IpcBridge::instance().stop();
        m_ipcStarted = false;
    }
    tarvo::store::CloseDatabases();
    return code;
}
