#pragma once
// Reads the door state of the dialog's devices one after another on a
// thread of its own. It waits for the dialog's event (a manual-reset event,
// created set), clears it, asks the device the dialog named with SetTarget()
// and posts the result to the dialog as message 3034 (wParam: the device's
// ID, 0 before the dialog named one; lParam: its door state, 1 open, 0
// closed, -1 the query failed). The dialog names the next device and sets
// the event again; between two devices the poller pauses.
//
// A query cannot always be cut short (a device known by a name that a
// silent name server holds): the poller that stops meanwhile leaves it to
// end on its thread, which then reports nothing and touches neither the
// poller nor the dialog's event again. The query and the report therefore
// own what they use.
//
// Start, Stop and SetTarget from the dialog's thread.

#include <cstdint>
#include <functional>
#include <memory>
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
    // Ends the thread and returns at once: a thread that waits or pauses
    // ends now, one with a query in hand is left to end after it.
    void Stop();
    void SetTarget(const Target& target);

private:
    // What the thread shares with the poller; it outlives a poller that
    // left its thread behind.
    struct Shared {
        Query query;
        Report report;
        unsigned pause_ms = 0;
        CVQEvent stop;    // manual reset, set by Stop
        std::mutex lock;  // guards the members below
        Target target;
        bool stopping = false;
        bool querying = false;  // a query in hand
    };
    static void Run(const std::shared_ptr<Shared>& shared, CVQEvent& event);

    CVQEvent& m_event;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
