#pragma once
// Reads the door state of the dialog's devices one after another on a
// thread of its own. It waits for the dialog's event (a manual-reset event,
// created set), clears it, asks the device the dialog named with SetTarget()
// and posts the result to the dialog as message 3034 (wParam: the device's
// ID, 0 before the dialog named one; lParam: its door state, 1 open, 0
// closed, -1 the query failed). The dialog names the next device and sets
// the event again; between two devices the poller pauses.
//
// Start, Stop and SetTarget from the dialog's thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "threadkit/CVQEvent.h"

class DoorStatePoller {
public:
    struct Target {
        int id = 0;
        std::string host;
        std::uint16_t port = 0;
    };
    // The query (QueryDoorState's form) and the result's delivery; tests
    // give their own.
    using Query = std::function<bool(const std::string& host, std::uint16_t port, int& state)>;
    using Report = std::function<void(int id, int state)>;

    DoorStatePoller(CVQEvent& dialogEvent, Query query, Report report, unsigned pause_ms);
    ~DoorStatePoller() { Stop(); }
    DoorStatePoller(const DoorStatePoller&) = delete;
    DoorStatePoller& operator=(const DoorStatePoller&) = delete;

    void Start();
    // Ends the thread after the query in hand; returns when it has ended.
    void Stop();
    void SetTarget(const Target& target);

private:
    void Run();

    CVQEvent& m_event;
    Query m_query;
    Report m_report;
    unsigned m_pause_ms;
    CVQEvent m_stop;        // manual reset, set by Stop
    std::mutex m_lock;      // guards m_target
    Target m_target;
    std::thread m_thread;
};
