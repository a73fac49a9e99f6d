#include "scoutlib/IDeviceSeach.h"

#include "log/Log.h"
#include "paths/Paths.h"
#include "scoutlib/CVQ_ScanfDlg.h"
#include "ui/Dispatcher.h"

void registerScoutlibDialogs();

IDeviceSeach::IDeviceSeach() = default;

IDeviceSeach::~IDeviceSeach() = default;

int IDeviceSeach::popupSearch(ui::WindowHandle parent)
{
    ui::Dispatcher::requireGuiThread("popupSearch");
    // The library logs into the suite's log folder, as the program does.
    StartUpLog(tarvo::paths::LogDir().c_str());
    registerScoutlibDialogs();
    CVQ_ScanfDlg dlg(parent);
    dlg.doModal();
    return 0;
}
