/*
 * Takes the program from the instance lock through log, language, settings and database to the
 * modal dialog, and undoes these steps once the dialog ends. The order matters: the log is open
 * before the first step that writes to it, and the language and title are loaded before any
 * message box can appear. The bridge to other programs starts before the dialog and stops after it
 * is destroyed.
 */
#include "tools/clockset/CVQ_ClocksetApp.h"

#include <QApplication>
#include <cstdio>

#include "ipc/IpcClient.h"
#include "ipc/IpcDirectory.h"
#include "ipc/SingleInstance.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "tools/clockset/CVQ_ClocksetDlg.h"
#include "ui/IpcBridge.h"
#include "ui/MessageBox.h"
#include "ui/Terminate.h"

// Generated from resources/clockset by the build.
void registerClocksetDialogs();
void registerClocksetResources();

QString CVQ_ClocksetApp::AppName() { return QCoreApplication::applicationName(); }

void CVQ_ClocksetApp::LoadResources()
{
    CLanguage2::instance()->SetInitLang(kProgramNumber);
    ui::setAppTitle(QString::fromLatin1(kWindowText));
    registerClocksetDialogs();
    registerClocksetResources();
}

int CVQ_ClocksetApp::InitInstance()
{
    const std::string name = AppName().toStdString();
    // Lives until InitInstance returns, so the lock covers the whole run, including the closing of
    // the databases.
    ipc::SingleInstance instance(name);
    // Without a directory for the lock the program still runs, but a second start is then not
    // noticed.
    if (ipc::ipcDirectory().empty()) {
        std::fprintf(stderr, "%s: running without the one-instance lock\n", name.c_str());
    } else if (!instance.acquire()) {
        if (const ipc::RemoteWindow first = ipc::IpcClient::findWindow("", kWindowText))
            ipc::IpcClient::activate(first);
        return 0;
    }

    StartUpLog((tarvo::paths::LogDir() / "Clockset").c_str());
    LoadResources();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());
    tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
    bool opened = false;
    // Stops at the first success. Only when all ten attempts fail does the program report the
    // error and end with code 1.
    for (int attempt = 0; attempt < kDatabaseAttempts && !opened; ++attempt)
        opened = tarvo::store::OpenSystemDatabase() != 0;
    if (!opened) {
        Log("Clockset: the system database cannot be opened: %s", tarvo::store::LastDatabaseError().c_str());
        ui::messageBox(ui::WindowHandle::None, QStringLiteral("Connect system mdb failed!"), ui::MB_OK);
        CleanUpLog();
        return 1;
    }

    // Other programs of the suite may only bring the window up: a second
    // start of Clockset, and the Client's program starter.
    ui::IpcBridge::instance().start({{ipc::FrameKind::Activate, 0, {ipc::kThisProgram, ipc::kClientProgram}}},
                                    [](const std::string& line) { Log("%s", line.c_str()); });
    {
        CVQ_ClocksetDlg dlg;
        // SIGTERM ends it as the tray menu's Exit does.
        ui::onTerminateSignal([&dlg] { dlg.OnExit(); });
        dlg.doModal();
        // The handler holds a reference to dlg, so it is cleared before dlg is destroyed at the
        // end of this block.
        ui::onTerminateSignal({});
    }
    ui::IpcBridge::instance().stop();
    tarvo::store::CloseDatabases();
    CleanUpLog();
    return 0;
}
