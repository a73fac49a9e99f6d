#include "sharedwindows/WatchdogHeartbeat.h"

#include "ipc/IpcClient.h"
#include "ipc/IpcServer.h"
#include "log/Log.h"
#include "paths/Paths.h"

namespace sharedwindows {

namespace fs = std::filesystem;

fs::path WatchdogProgram() { return tarvo::paths::ProgramDir() / "VQVigilor"; }

WatchdogHeartbeat::WatchdogHeartbeat(fs::path program)
{
    std::error_code ec;
    m_program = fs::weakly_canonical(program, ec);
    if (ec) m_program = std::move(program);
}

WatchdogHeartbeat::Delivery WatchdogHeartbeat::Send(std::uint64_t wParam)
{
    // Another program may publish a window of the watchdog's class too: the
    // message goes to the watchdog's own window only, wherever it is listed.
    for (const ipc::RemoteWindow& window : ipc::IpcClient::findWindows("WATCHDOGAPP", "")) {
        const std::string exe = ipc::IpcServer::exePath(window.pid);
        if (exe == m_program.string())
            return ipc::IpcClient::postMessage(window, kMessage, wParam, 0) ? Delivery::Posted : Delivery::Failed;
        if (!m_foreignLogged) Log("A window of class WATCHDOGAPP belongs to %s, not the watchdog", exe.c_str());
        m_foreignLogged = true;
    }
    return Delivery::NoWindow;
}

}  // namespace sharedwindows
