#pragma once
// Talk through the relay: a player's "CMD:TALK" connection is joined to a
// new connection to the device, the TALK request is repeated to the device
// with its own channel, the device's acceptance goes back to the player, and
// from then on raw bytes are copied both ways until either side closes. One
// worker thread serves every talk.
//
// m_lock guards m_talks; the worker alone touches a talk's sockets and
// queues once it is listed. AddTalk runs on the dispatcher thread.

#include "castlib/VQTransmit.h"
#include "threadkit/CVQEvent.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace castlib {

class CTalkRelay {
public:
    struct Timing {
        int answerTimeoutMs = 10000;  // connect and TALK answer of the device must come within this
    };
    static constexpr int kMaxTalks = 32;
    static constexpr size_t kMaxQueued = 789;  // chunks one direction may hold
    static constexpr size_t kChunk = 512;

    CTalkRelay();
    explicit CTalkRelay(Timing timing);
    ~CTalkRelay();  // Stop()

    // Starts the worker. 0, or -1 when it cannot start.
    int Start();
    // Stops the worker and closes every talk's sockets.
    void Stop();

    // 0 when the relay took the socket (also when the device could not be
    // reached: the socket is closed then); -12 not running, -11 too many
    // talks, -1 no-delay failed, -2/-3/-4 malformed, -5 a talk for the source
    // is active, -6 the host threw, -7 unknown source, -8 no memory.
    int AddTalk(int fd, std::string_view text);
    int ActiveCount() const { return m_active.load(); }

private:
    struct Talk;
    void Work();
    void Step(Talk& talk, short playerEvents, short deviceEvents);

    const Timing m_timing;
    std::mutex m_lock;
    std::vector<std::unique_ptr<Talk>> m_talks;
    std::atomic<int> m_active{0};
    std::atomic<bool> m_run{false};
    CVQEvent m_wake;
    std::thread m_worker;
};

}  // namespace castlib
