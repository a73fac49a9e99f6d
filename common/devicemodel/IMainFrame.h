#pragma once
// A service the Client's device objects use; the Client's windows implement it.

#include <cstdint>

namespace devicemodel {

// The main frame.
class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    // SendMessage to the frame window: handled before it returns (from a
    // thread other than the GUI thread the window layer posts and waits).
    virtual intptr_t SendFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // PostMessage to the frame window; false when it is gone.
    virtual bool PostFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // The rights check of the logged-in operator: true when the user's
    // rights hold the bit (0x8 device configuration, 0x200 recording, ...).
    // A refusal with showMessage tells the operator (string 191).
    virtual bool CheckRight(uint32_t right, bool showMessage) = 0;
    // Stops the recording of every device that is recording.
    virtual void StopRecordingDevices() = 0;
};

}  // namespace devicemodel
