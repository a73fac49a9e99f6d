#pragma once
// Delivers the engine's notifications to the host: to the notify callback
// when one is registered, else posted to the run block's window through the
// process's window poster. Each delivery is tried up to 5 times in a row; a
// notification that still fails is kept (up to kMaxHeld) and retried, in
// order, before every later one, and its loss beyond that bound is logged,
// so none disappears silently. Any thread.

#include "castlib/VQTransmit.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace castlib {

class Notifier {
public:
    static constexpr size_t kMaxHeld = 4096;

    static Notifier& Instance();

    void SetCallback(TransmitNotifyCallback callback);
    void SetWindow(uint32_t window);
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Number of notifications waiting for a retry.
    size_t Held() const;

private:
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    bool Deliver(const Message& m);

    mutable std::mutex m_lock;  // guards everything below; held while delivering, keeping order
    TransmitNotifyCallback m_callback = nullptr;
    uint32_t m_window = 0;
    std::deque<Message> m_held;
};

}  // namespace castlib
