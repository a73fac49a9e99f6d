// Convbox: converts the suite's record files to AVI files, raw H.264
// streams or MP4 files, six at a time, with progress. Takes no arguments.

#include <QApplication>

#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "tools/convbox/CConvboxDlg.h"
#include "tools/convbox/ConvboxResources.h"
#include "ui/Terminate.h"
#include "wirelib/CurlSocket.h"

int main(int argc, char** argv)
{
    const CurlSocket::Global curl;  // before any thread starts
    QApplication app(argc, argv);
    // SIGTERM closes the window as its close box does.
    ui::onTerminateSignal(&ui::closeMainWindow);
    StartUpLog((tarvo::paths::LogDir() / "Convbox").c_str());
    LoadConvboxResources();
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());
    if (DURED_Startup(0, 0, nullptr, 0) == 0)
        Log("Convbox: the device library did not start");
    DURED_SetClipCallback(&CConvboxDlg::ClipCallback);
    {
        CConvboxDlg dlg;
        dlg.doModal();
    }
    DURED_SetClipCallback(nullptr);
    CleanUpLog();
    return 0;
}
