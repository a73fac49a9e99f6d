#pragma once
// A simulated camera or encoder that answers MCTP/1.0 commands, one request
// per connection, with the replies the device library parses, and keeps the
// state the commands change. Tests read the state and the requests received
// byte for byte, and can script faulty replies. Every member is safe from
// any thread.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SimDevice.h"

namespace devsim {

struct SimMotionRegion {
    int flag = 0;
    std::array<int, 4> rect{};  // left, top, right, bottom
};

struct SimCameraState {
    std::map<int, std::array<int, 3>> picture;  // picture settings by channel code
    std::map<int, int> lastPictureOperation;    // VCTRL set operation (2, 3, 4) by channel code
    std::vector<std::array<int, 2>> stoppedAlarms;  // (alarm, channel code)
    std::map<int, bool> motionDetection;        // by channel code
    std::array<SimMotionRegion, 16> regions{};
    std::vector<std::array<int, 3>> ptzCommands;  // (channel code, command, value)
    int zoomStep = 7;                           // answered to PTZ command 22
    std::vector<int> cover;                     // fields of the last cover command
    std::vector<int> position3D;                // fields of the last positioning command
    std::string mac = "00:11:22:33:44:55";
    std::map<std::string, int> serviceCommands;  // correction and zoom commands by name
};

// A scripted answer to the next request instead of the camera's own.
struct SimReplyScript {
    std::optional<std::string> raw;  // bytes sent instead of the reply
    size_t chunkBytes = 0;           // >0: send in pieces of this size
    int chunkPauseMs = 0;            // pause between the pieces
    bool holdOpen = false;           // keep the connection until the peer closes
};

class SimCamera final : public SimDevice {
public:
    void Serve(SimConnection& connection) override;
    const char* Kind() const override { return "camera"; }

    SimCameraState State() const;
    void SetState(const SimCameraState& state);
    // The requests received so far, each as it arrived.
    std::vector<std::string> Requests() const;
    void ClearRequests();
    // Queues a script for the next request without one.
    void ScriptReply(const SimReplyScript& script);

    // The camera's reply to one MCTP request; changes the state.
    std::string Answer(const std::string& request);

private:
    mutable std::mutex m_lock;  // guards every member below
    SimCameraState m_state;
    std::vector<std::string> m_requests;
    std::deque<SimReplyScript> m_scripts;
};

}  // namespace devsim
