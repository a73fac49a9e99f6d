#pragma once
// One pause pair between a worker thread and the threads that need it to
// stand still for a while (the device state thread and the device
// configuration on the GUI thread): the requester asks and waits, with a
// limit, until the worker has stopped at its next check; the worker waits
// there until the requester releases it or the worker is stopped. Several
// requesters may hold a pause at once (the channel rebuild, device deletes
// and the preset tour share the PTZ pair): the worker goes on only once
// each of them has released it. Any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace client {

class PauseHandshake {
public:
    // Requester: asks for a pause and waits until the worker stands still.
    // False when it did not within `limit`, or `stop` was asked for first
    // (the request is withdrawn then).
    bool Request(std::chrono::milliseconds limit, std::stop_token stop = {});
    // The same without a limit, for a requester on a worker thread: false
    // when `stop` is asked for first (the request is withdrawn then).
    bool Request(std::stop_token stop);
    // Requester: gives back a pause it was granted; the worker goes on
    // when no other requester holds one.
    void Release();

    // Worker: true while a pause is asked for.
    bool Requested() const;
    // Worker: when a pause is asked for, says it stands still and waits
    // until it is released or Stop is called.
    void Honour();
    // Worker side: the worker ends (Stop) or starts (Restart). While none
    // runs, a request is granted at once and Honour does not wait.
    void Stop();
    void Restart();

private:
    mutable std::mutex m_lock;
    std::condition_variable_any m_changed;
    int m_requests = 0;  // requesters holding or awaiting a pause
    bool m_paused = false;
    bool m_stopped = true;  // no worker runs: it stands still
};

}  // namespace client
