#pragma once
// A service the Client's device objects use; the Client's windows implement it.

#include <cstdint>

namespace client {

// The main frame.
class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    // SendMessage to the frame window: handled before it returns (from a
    // thread other than the GUI thread the window layer posts and waits).
    virtual intptr_t SendFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

}  // namespace client
