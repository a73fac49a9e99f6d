#pragma once
// A simulated relay server: on its port it answers the relay channel query
// ("SYSTEM QUERY KEY", full and short form) and the account commands "TARVO
// CMD=GET CHANNEL" and "TARVO CMD=UPDATE CHANNEL" in the relay server's
// fixed-layout replies (little-endian), one command per connection. A
// refused account gets the single byte 0xFF (list) or "201 FAILD" (update).
// RTSP requests on the same port get the stream set with SetRtspStream, as
// a relay serves its relayed channels.
// Tests set the state, read the requests and update bodies received, and
// can cut the next reply short. Every member is safe from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimDevice.h"
#include "sim/SimRtspStream.h"

namespace devsim {

struct SimRelayDevice {
    int32_t id = 0;
    uint8_t flag = 0;
    std::string name;
    std::string host;
    uint8_t channelCount = 1;
};

struct SimRelayState {
    std::map<std::string, std::string> accounts{{"admin", "relay"}};  // user -> password
    std::vector<SimRelayDevice> devices;                              // the device list, in ascending ID order
    std::map<int, int> relayChannels;                                 // device channel -> relay channel (short query)
    std::map<std::pair<std::string, int>, int> deviceChannels;        // (host, channel) -> relay channel
    std::vector<std::vector<int32_t>> updates;                        // device IDs of each update body received
};

// Changes to the next account reply.
struct SimRelayScript {
    std::optional<int32_t> count;    // count announced instead of the list's own
    std::optional<size_t> cutAfter;  // send only this many bytes of the reply, then close
    std::optional<std::string> raw;  // bytes sent instead of the reply (the query or update text answer)
};

class SimRelayServer final : public SimDevice {
public:
    void Serve(SimConnection& connection) override;
    const char* Kind() const override { return "relay"; }

    SimRelayState State() const;
    void SetState(const SimRelayState& state);
    std::vector<std::string> Requests() const;
    void ScriptReply(const SimRelayScript& script);
    // The stream served to RTSP requests on the same port (relayed live
    // view); without one they get 404.
    void SetRtspStream(std::shared_ptr<const SimRtspStream> stream);

private:
    void ServeQuery(SimConnection& connection, const std::string& request);
    void ServeList(SimConnection& connection, bool accepted, const SimRelayScript& script);
    void ServeUpdate(SimConnection& connection, bool accepted, const SimRelayScript& script);
    bool Accepted(const std::string& request) const;
    SimRelayScript NextScript();

    mutable std::mutex m_lock;  // guards every member below
    SimRelayState m_state;
    std::vector<std::string> m_requests;
    std::vector<SimRelayScript> m_scripts;
    std::shared_ptr<const SimRtspStream> m_rtsp;
};

}  // namespace devsim
