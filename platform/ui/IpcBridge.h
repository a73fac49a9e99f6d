#pragma once
// Messages from the suite's other programs into this program's windows.
// Other programs find the published top-level windows by class and text
// (ipc::IpcClient::findWindow) and post to them, send them copy-data or
// ask for them to be brought to the front.
//
// Peers of another user are refused by the server; every frame then passes
// the program's accept policy (ipc/AcceptPolicy.h), which takes only what
// the program's table lists, for its main window. Posts go through ui::post
// with their two numbers; copy-data is sent to the window procedure as
// WM_COPYDATA (wParam 0: the sender's window is none of this program's;
// lParam: CopyData* over this program's copy of the bytes) with the given
// time-out. start(), stop() and publish() are for the GUI thread.

#include <memory>
#include <vector>

#include "ipc/AcceptPolicy.h"

namespace ui {

class IpcBridge {
public:
    static IpcBridge& instance();

    // Starts listening, taking what `accepted` lists and reporting what it
    // refuses to `report` (see ipc::AcceptPolicy); false when inter-program
    // calls are unavailable.
    bool start(std::vector<ipc::Accepted> accepted = {}, ipc::AcceptPolicy::Report report = {});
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
    std::unique_ptr<const ipc::AcceptPolicy> policy_;  // read on the server thread; set only while stopped
    unsigned copyDataTimeout_ms_ = 5000;
};

}  // namespace ui
