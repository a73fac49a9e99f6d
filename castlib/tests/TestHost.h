#pragma once
// The host side of the relay for tests: a query callback that knows a table
// of sources, and a notification sink that records every message. The
// relay's callbacks are process-wide, so one TestHost at a time.

#include "castlib/VQTransmit.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace castlib::testing {

struct Notification {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class TestHost {
public:
    struct Source {
        int port;
        int channel;
        std::string user = "admin";
        std::string password = "secret";
    };

    TestHost();
    ~TestHost();

    void AddSource(int sourceId, Source source);
    void SetRelayChannel(int deviceChannel, int relayChannel);
    std::vector<Notification> Notifications();
    int Count(uint32_t message);
    // While held, the relay account commands' queries (types 2 to 5) wait
    // before they are answered, as a host busy elsewhere keeps the relay's
    // dispatcher waiting.
    void HoldAccountQueries();
    void ReleaseAccountQueries();
    // True once a query waits on the hold, within the time.
    bool WaitForHeldQuery(int timeoutMs);
    // Answers of the relay account commands.
    std::vector<uint8_t> channelList;  // type 2 reply bytes
    int updateAccepted = 1;            // type 4
    std::vector<uint8_t> updateReply;  // type 3
    int alarmDone = 1;                 // type 5
    std::string lastAuth;              // type 2/4 io text
    std::vector<uint8_t> lastBody;     // type 3 io
    int lastAlarmState = -1, lastAlarmChannel = -1;

private:
    static int Query(int id, void* out, int type, void* io);
    static int Notify(uint32_t message, uintptr_t wParam, intptr_t lParam);

    std::mutex m_lock;  // guards everything
    std::map<int, Source> m_sources;
    std::map<int, int> m_relayChannels;
    std::vector<Notification> m_notifications;
    std::mutex m_holdLock;  // guards the hold, apart: a held query keeps nothing else waiting
    std::condition_variable m_holdChanged;
    bool m_hold = false;
    int m_heldQueries = 0;
};

}  // namespace castlib::testing
