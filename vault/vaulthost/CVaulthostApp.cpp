#include "vault/vaulthost/CVaulthostApp.h"

#include <QApplication>
#include <cstdio>

#include "ipc/IpcDirectory.h"
#include "ipc/SingleInstance.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "ui/Codes.h"
#include "ui/IpcBridge.h"
#include "ui/MessageBox.h"
#include "ui/Terminate.h"
#include "vault/vaulthost/CVaulthostDlg.h"

// Generated from resources/vaulthost by the build.
void registerVaulthostDialogs();
void registerVaulthostResources();

QString CVaulthostApp::AppName() { return QCoreApplication::applicationName(); }

std::filesystem::path CVaulthostApp::LogFolder() { return tarvo::paths::LogDir() / "Vaulthost"; }

void CVaulthostApp::LoadResources()
{
    CLanguage2::instance()->SetInitLang(kProgramNumber);
    ui::setAppTitle(AppName());
    registerVaulthostDialogs();
    registerVaulthostResources();
}

bool CVaulthostApp::InitInstance()
{
    const std::string name = AppName().toStdString();
    ipc::SingleInstance instance(name);
    if (ipc::ipcDirectory().empty()) {
        // Without the private folder of the suite's programs there is no
        // lock to take: run, as one instance is what the operator started.
        std::fprintf(stderr, "%s: running without the one-instance lock\n", name.c_str());
    } else if (!instance.acquire()) {
        return false;  // another instance runs
    }

    StartUpLog(LogFolder().c_str());
    tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
    LoadResources();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());

    // Other programs of the suite (of this user only) may only raise the
    // dialog: the Client's program starter does when Vaulthost runs.
    ui::IpcBridge::instance().start({{ipc::FrameKind::Activate, 0, {ipc::kClientProgram}}},
                                    [](const std::string& line) { Log("%s", line.c_str()); });

    {
        CVaulthostDlg dlg;
        ui::onTerminateSignal([&dlg] { dlg.ExitProgram(); }, ui::Hangup::EndsProgram);
        dlg.doModal();
        ui::onTerminateSignal({});
        m_exitCode = dlg.CannotServe() ? 1 : 0;
    }
    ui::IpcBridge::instance().stop();
    tarvo::store::CloseDatabases();
    CleanUpLog();
    return true;
}
