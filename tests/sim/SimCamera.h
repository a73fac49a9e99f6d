#pragma once
// A simulated camera or encoder on one port, which serves each connection by
// its first line:
// - an MCTP/1.0 command ("CMD:..."): one request per connection, answered
//   with the replies the device library parses; the state the commands
//   change is kept. A log-in "CMD:ALIVE" with a session line opens the event
//   channel instead: keep-alives are answered and the blocks a test pushes
//   are sent on it until either side closes it;
// - the talk and broadcast openings ("CMD:TALK", "CMD:BROADCAST"): served
//   by the camera's SimTalkEndpoint, which decodes the voice sent;
//   The door, siren and power commands ("CMD:DOORSTATE", "CMD:RING",
//   "CMD:POWER") answer with the state in the value line and 1 for done;
// - the alarm output text command ("TARVO CMD=ALARMOUT ..."): switches the
//   output and answers "200 OK";
// - an RTSP request ("... RTSP/1.0"): the H.264 stream of SimRtspStream,
//   when one is set.
// Tests read the state and the requests received byte for byte, and can
// script faulty replies. Every member is safe from any thread.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimDevice.h"
#include "sim/SimPushChannels.h"
#include "sim/SimRtspStream.h"
#include "sim/SimTalkEndpoint.h"
#include "sim/SimWebClock.h"

namespace devsim {

class SimConnection;

struct SimMotionRegion {
    int flag = 0;
    std::array<int, 4> rect{};  // left, top, right, bottom
};

struct SimCameraState {
    std::map<int, std::array<int, 3>> picture;      // picture settings by channel code
    std::map<int, int> lastPictureOperation;        // VCTRL set operation (2, 3, 4) by channel code
    std::vector<std::array<int, 2>> stoppedAlarms;  // (alarm, channel code)
    std::map<int, bool> motionDetection;            // by channel code
    std::array<SimMotionRegion, 16> regions{};
    std::vector<std::array<int, 3>> ptzCommands;  // (channel code, command, value)
    int zoomStep = 7;                             // answered to PTZ command 22
    std::vector<int> cover;                       // fields of the last cover command
    std::vector<int> position3D;                  // fields of the last positioning command
    std::string mac = "00:11:22:33:44:55";
    std::map<std::string, int> serviceCommands;  // correction and zoom commands by name
    bool refuseEventLogin = false;               // answer event log-ins with result 0
    std::map<int, int> alarmOutputs;             // output state (1 on, 0 off) by channel
    int doorOpen = 0;                            // "CMD:DOORSTATE": 1 open, 0 closed
    int doorLocked = 0;                          // 1 after a lock, 0 after an unlock
    int siren = 0;                               // "CMD:RING": 1 on, 0 off
    int power = 0;                               // "CMD:POWER": 1 on, 0 off
};

// A scripted answer to the next request instead of the camera's own.
struct SimReplyScript {
    std::optional<std::string> raw;  // bytes sent instead of the reply
    size_t chunkBytes = 0;           // >0: send in pieces of this size
    int chunkPauseMs = 0;            // pause between the pieces
    bool holdOpen = false;           // keep the connection until the peer closes;
                                     // for an event log-in: go on serving the channel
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
    // Queues a script for the next request (or event log-in) without one.
    void ScriptReply(const SimReplyScript& script);

    // The camera's reply to one MCTP request; changes the state.
    std::string Answer(const std::string& request);

    // Event channel: queues bytes for every event channel open now (blocks
    // as built below, or any bytes), and closes them all after that when
    // closeAfter is set. Returns the number of channels reached.
    int PushEvent(const std::string& bytes, bool closeAfter = false);
    // Open event channels, and the keep-alives received on all of them.
    int EventChannels() const;
    int KeepAlives() const;
    // "CMD:MD" with one line "@1@active@region@0@left@top@right@bottom" per
    // entry (region, active, left, top, right, bottom).
    static std::string MotionBlock(const std::vector<std::array<int, 6>>& regions);
    // "CMD:ALARM" with the line "@type@value".
    static std::string AlarmBlock(int type, int value);

    // The talk and broadcast end of the camera.
    SimTalkEndpoint& Talk() { return m_talk; }
    // The clock of its web interface ("/goform/date_time").
    SimWebClock& WebClock() { return m_clock; }

    // The stream served to RTSP clients; without one they get "404".
    void SetRtspStream(std::shared_ptr<const SimRtspStream> stream);
    // RTSP connections accepted so far (one per session a client opens).
    int RtspConnections() const;

    // The devsim program's camera: it serves the Annex B file named by
    // DEVSIM_CAMERA_STREAM, when set, at DEVSIM_CAMERA_FPS frames per second
    // (default 25) without authentication, logging each picture it sends
    // to DEVSIM_CAMERA_SEND_LOG when set (SimRtspOptions::sendLog). Its web clock serves HTTPS too
    // with DEVSIM_CAMERA_TLS_CERT and DEVSIM_CAMERA_TLS_KEY (PEM files),
    // runs DEVSIM_CAMERA_CLOCK_OFFSET seconds off the computer's, and
    // answers with the status line DEVSIM_CAMERA_CLOCK_STATUS ("silent":
    // never).
    static std::unique_ptr<SimCamera> FromEnvironment();

private:
    void ServeMctp(SimConnection& connection, std::string request);
    void ServeEventChannel(SimConnection& connection, const std::string& login);
    void ServeAlarmOut(SimConnection& connection, std::string request);

    mutable std::mutex m_lock;  // guards every member below
    SimCameraState m_state;
    std::vector<std::string> m_requests;
    std::deque<SimReplyScript> m_scripts;
    SimPushChannels m_eventChannels;
    std::shared_ptr<const SimRtspStream> m_rtsp;
    int m_rtspConnections = 0;
    SimTalkEndpoint m_talk;  // safe from any thread by itself
    SimWebClock m_clock;     // the same
};

}  // namespace devsim
