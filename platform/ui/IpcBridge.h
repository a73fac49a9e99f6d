#pragma once
// Messages from the suite's other programs into this program's windows.
// Other programs find the published top-level windows by class and text
// (ipc::IpcClient::findWindow) and post to them, send them copy-data or
// ask for them to be brought to the front.
//
// Peers of another user are refused by the server; each message then
// passes the accept policy, which sees the target window, the message and
// the sender's program path. Posts go through ui::post; copy-data is sent
// to the window procedure as WM_COPYDATA (wParam: the sender's window,
// lParam: CopyData*) with the given time-out, while the payload is kept.
// start(), stop() and publish() are for the GUI thread.

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "ui/UiTypes.h"

namespace ipc {
class IpcServer;
}

namespace ui {

class IpcBridge {
public:
    using AcceptPolicy = std::function<bool(WindowHandle target, MsgId message, const std::string& senderExe)>;

    static IpcBridge& instance();

    // Starts listening; false when inter-program calls are unavailable.
    bool start(AcceptPolicy policy = {});
    void stop();
    // Publishes the current top-level windows with their class and text.
    // While the bridge runs this happens by itself at idle after a
    // top-level window is created, destroyed or retitled.
    bool publish();

    void setCopyDataTimeout(unsigned timeout_ms) { copyDataTimeout_ms_ = timeout_ms; }

private:
    IpcBridge();
    ~IpcBridge();

    std::unique_ptr<ipc::IpcServer> server_;
    AcceptPolicy policy_;  // read on the server thread; set only while stopped
    unsigned copyDataTimeout_ms_ = 5000;
};

}  // namespace ui
