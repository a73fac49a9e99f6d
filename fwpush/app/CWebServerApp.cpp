#include "fwpush/app/CWebServerApp.h"

#include "fwpush/app/CMainFrame.h"
#include "fwpush/app/FwpushSettings.h"
#include "fwpush/httpserver/ServerTexts.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "devlink/devlink.h"
#include "fwpush/slogger/Logger.h"
#include "ipc/IpcClient.h"
#include "ipc/IpcDirectory.h"
#include "ipc/SingleInstance.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/IpcBridge.h"
#include "ui/MessageBox.h"
#include "ui/MessageLoop.h"
#include "ui/Wnd.h"

// Generated from resources/fwpush by the build.
void registerFwpushDialogs();
void registerFwpushResources();

namespace fwpush {

namespace {

// The file server's own log lines in the user's language, copied once for
// its threads (only the GUI thread may ask the translations).
void InstallServerTexts()
{
    std::map<int, std::string> texts;
    for (int id : httpserver::ServerTextIds())
        texts[id] = tr(id).toStdString();
    httpserver::SetServerTexts(std::move(texts));
}

}  // namespace

LXApp& TheLXApp()
{
    static LXApp app;
    return app;
}

CWebServerApp::CWebServerApp() = default;

CWebServerApp::~CWebServerApp()
{
    m_frame.reset();
    ExitInstance();
}

bool CWebServerApp::InitInstance(bool hide)
{
    const std::string title = ReadTitle();
    ui::setAppTitle(QString::fromStdString(title));
    static ipc::SingleInstance instance(title);
    if (ipc::ipcDirectory().empty()) {
        std::fprintf(stderr, "Fwpush: running without the one-instance lock\n");
    } else if (!instance.acquire()) {
        // Another instance runs: bring its window up and end.
        std::fprintf(stderr, "Fwpush: \"%s\" runs already in this session; its window comes up instead\n",
                     title.c_str());
        if (const ipc::RemoteWindow window = ipc::IpcClient::findWindow("", ReadWindowText()))
            ipc::IpcClient::activate(window);
        return false;
    }

    m_logStarted = StartUpLog(tarvo::paths::LogDir().c_str());
    // Before the settings are first read: a bad value is logged in the
    // user's language.
    CLanguage2::instance()->SetInitLang(10);
    // The device library's one TLS context verifies devices against the
    // system's roots; a CA named for the devices takes their place. Read
    // once, before the context exists.
    if (const std::string caFile = LoadSettings().deviceCaFile; !caFile.empty())
        ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    DURED_Startup(0, 0, nullptr, 0);
    TheLXApp().InitInstance(nullptr, nullptr, u"", 0);
    m_frameworkStarted = true;
    registerFwpushDialogs();
    registerFwpushResources();
    InstallServerTexts();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());

    // Other programs of the suite (of this user only) may only bring the
    // frame back: a second start of Fwpush, and the Client's program starter.
    ui::IpcBridge::instance().start({{ipc::FrameKind::Activate, 0, {ipc::kThisProgram, ipc::kClientProgram}}},
                                    [](const std::string& line) { Log("%s", line.c_str()); });
    CMainFrame::Options options;
    options.cleanupDeviceLibrary = [] { DURED_Cleanup(); };
    m_frame = std::make_unique<CMainFrame>(std::move(options));
    if (!m_frame->Create(QString::fromStdString(title))) return false;
    m_frame->showWindow(hide ? ui::SW_HIDE : ui::SW_SHOWMAXIMIZED);
    m_frame->updateWindow();
    return true;
}

int CWebServerApp::Run(bool hide)
{
    if (!InitInstance(hide)) {
        const bool cannotServe = m_frame && m_frame->CannotServe();
        m_frame.reset();
        ExitInstance();
        return cannotServe ? 1 : 0;
    }
    const int code = ui::runMessageLoop();
    m_frame.reset();
    ExitInstance();
    return code;
}

int CWebServerApp::ExitInstance()
{
    ui::IpcBridge::instance().stop();
    slogger::Shutdown();
    if (m_frameworkStarted) {
        TheLXApp().ExitInstance();
        m_frameworkStarted = false;
    }
    if (m_logStarted) {
        CleanUpLog();
        m_logStarted = false;
    }
    return 0;
}

}  // namespace fwpush
