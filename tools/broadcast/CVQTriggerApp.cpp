/*
 * Takes Broadcast from its start to its end: one-instance check, log, language and resources,
 * store settings, inter-program messages, then the dialog. A second start stops after the check,
 * having asked the first instance's window to come up. The caption links the two, since
 * WindowTitle gives the text by which that window is searched. What is started before the dialog
 * is shut down after it is destroyed.
 */
#include "tools/broadcast/CVQTriggerApp.h"

#include <QApplication>
#include <cstdio>

#include "devlink/devlink.h"
#include "ipc/IpcClient.h"
#include "ipc/IpcDirectory.h"
#include "ipc/SingleInstance.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "tools/broadcast/CVQTriggerDlg.h"
#include "ui/IpcBridge.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

// Generated from resources/broadcast by the build.
void registerBroadcastDialogs();

void CVQTriggerApp::LoadResources()
{
    CLanguage2::instance()->SetInitLang(kProgramNumber);
    ui::setAppTitle(WindowTitle());
    registerBroadcastDialogs();
}

QString CVQTriggerApp::WindowTitle()
{
    const std::string title = broadcastfiles::ConfiguredTitle();
    // An empty title counts as not set, so the search for a first instance always has a caption to
    // look for.
    return title.empty() ? QString::fromLatin1(kWindowText) : QString::fromStdString(title);
}

int CVQTriggerApp::InitInstance()
{
    const std::string name = QCoreApplication::applicationName().toStdString();
    // Lives until InitInstance returns, so the lock is still held during the whole shutdown below.
    ipc::SingleInstance instance(name);
    if (ipc::ipcDirectory().empty()) {
        std::fprintf(stderr, "%s: running without the one-instance lock\n", name.c_str());
    } else if (!instance.acquire()) {
        if (const ipc::RemoteWindow first = ipc::IpcClient::findWindow("", WindowTitle().toStdString()))
            ipc::IpcClient::activate(first);
        // Ends here even if no window was found, for instance while the first instance has not
        // shown its dialog yet.
        return 0;
    }

    StartUpLog((tarvo::paths::LogDir() / "Broadcast").c_str());
    // Comes before the font and the dialog: the language must be set and the templates registered
    // when they are used.
    LoadResources();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());
    tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
    // Any program of this user may name alarms with copy-data (its text is
    // checked by the dialog); a second start of Broadcast and the Client's
    // program starter bring the window up; nothing else comes in.
    ui::IpcBridge::instance().start({{ipc::FrameKind::CopyData, ipc::AcceptPolicy::kAnyData, {}},
                                     {ipc::FrameKind::Activate, 0, {ipc::kThisProgram, ipc::kClientProgram}}},
                                    [](const std::string& line) { Log("%s", line.c_str()); });
    {
        // The inner block destroys the dialog first. Its Close ends the sessions and the poller,
        // which must happen before Devlink, the databases and the log are shut down below.
        CVQTriggerDlg dlg;
        dlg.doModal();
    }
    ui::IpcBridge::instance().stop();
    DURED_Cleanup();
    tarvo::store::CloseDatabases();
    CleanUpLog();
    return 0;
}
