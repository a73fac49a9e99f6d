// Convbox: converts the suite's record files to AVI files, raw H.264
// streams or MP4 files, six at a time, with progress. Takes no arguments.
// One runs per user: a second start (the Client's AVI conversion among
// them) brings the first one's window up and ends.

#include <QApplication>
#include <cstdio>

#include "devlink/devlink.h"
#include "ipc/IpcClient.h"
#include "ipc/IpcDirectory.h"
#include "ipc/SingleInstance.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "tools/convbox/CConvboxDlg.h"
#include "tools/convbox/ConvboxResources.h"
#include "tools/convbox/ConvboxSettings.h"
#include "ui/IpcBridge.h"
#include "ui/Terminate.h"
#include "wirelib/CurlSocket.h"

int main(int argc, char** argv)
{
    const CurlSocket::Global curl;  // before any thread starts
    QApplication app(argc, argv);
    const std::string caption = convbox::WindowText().toStdString();
    ipc::SingleInstance instance("convbox");
    if (ipc::ipcDirectory().empty()) {
        std::fprintf(stderr, "Convbox: running without the one-instance lock\n");
    } else if (!instance.acquire()) {
        std::fprintf(stderr, "Convbox: runs already in this session; its window comes up instead\n");
        if (const ipc::RemoteWindow first = ipc::IpcClient::findWindow("", caption))
            ipc::IpcClient::activate(first);
        return 0;
    }
    // SIGTERM closes the window as its close box does.
    ui::onTerminateSignal(&ui::closeMainWindow);
    StartUpLog((tarvo::paths::LogDir() / "Convbox").c_str());
    LoadConvboxResources();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());
    if (DURED_Startup(0, 0, nullptr, 0) == 0)
        Log("Convbox: the device library did not start");
    DURED_SetClipCallback(&CConvboxDlg::ClipCallback);
    // Other programs of the suite (of this user only) may only bring the
    // window up: a second start of Convbox, and the Client's program starter.
    ui::IpcBridge::instance().start({{ipc::FrameKind::Activate, 0, {ipc::kThisProgram, ipc::kClientProgram}}},
                                    [](const std::string& line) { Log("%s", line.c_str()); });
    {
        CConvboxDlg dlg;
        dlg.doModal();
    }
    ui::IpcBridge::instance().stop();
    DURED_SetClipCallback(nullptr);
    CleanUpLog();
    return 0;
}
