#pragma once
// A simulated door station on one port, which serves each connection by its
// first line:
// - "CMD:CONTROL": door control in XML with the challenge-and-MD5 login
//   (response = hex MD5 of "challenge:password:2"); open, close and hold
//   are kept in the state;
// - "CMD:KEEP_CONTROL GET" / "SET": the keep-door-open schedule in the door
//   encoding (the alphabet is shared with the device library's default and
//   settable); the reply names its body length with "@CONTENT_LENGTH=n@";
// - "CMD:RECORD_SERVER_URL": the record server's address and texts (Base64
//   decoded), answered "200 OK";
// - "CMD:ALARMCENTER": registration of an alarm centre channel with Base64
//   user and password; keep-alives are counted and answered "CMD:ALIVE",
//   and tests push alarm, tamper and motion blocks on it.
// Tests read the state and the requests received byte for byte, and script
// faulty replies. Every member is safe from any thread.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimDevice.h"
#include "sim/SimPushChannels.h"

namespace devsim {

class SimConnection;

struct SimDoorState {
    std::string password = "door";     // checked by the door control login
    bool requireChallenge = true;      // false: commands are carried out at once
    std::string centreUser = "admin";  // alarm centre registration
    std::string centrePassword = "door";
    std::vector<int> openedDoors;  // door_num of every door opened
    int closes = 0;
    std::vector<int> holds;                 // value of every hold
    std::string schedule;                   // keep-door-open schedule, decoded
    size_t scheduleChunkBytes = 0;          // >0: the GET reply goes out in pieces of this size
    std::vector<std::string> recordServer;  // text 1, text 2, address, port, text 3, text 4
    std::string lastChallenge;
    int refusedResponses = 0;
};

// A scripted answer to the next request (or registration) instead of the
// station's own.
struct SimDoorScript {
    std::string raw;        // bytes sent instead of the reply ("" sends nothing)
    bool holdOpen = false;  // after the bytes, keep the connection until the peer closes
};

class SimDoorStation final : public SimDevice {
public:
    // The order of the door encoding's alphabet used by default.
    static const char* const kDefaultAlphabet;

    void Serve(SimConnection& connection) override;
    const char* Kind() const override { return "door"; }

    SimDoorState State() const;
    void SetState(const SimDoorState& state);
    // Another alphabet order for the keep-door-open schedule.
    void SetAlphabet(const std::string& alphabet);
    std::vector<std::string> Requests() const;
    void ScriptReply(const SimDoorScript& script);

    // Alarm centre: queues bytes for every registered channel open now, and
    // closes them all after that when closeAfter is set. Returns the number
    // of channels reached.
    int PushEvent(const std::string& bytes, bool closeAfter = false);
    int CentreChannels() const;
    int Registrations() const;  // accepted ones
    int KeepAlives() const;
    // "CMD:ALARM" / "CMD:TAMPER_ALARM" with the line "@first@second".
    static std::string AlarmBlock(int first, int second);
    static std::string TamperBlock(int second);
    // "CMD:MD" with one line of eight fields "@1@value@region@0@0@0@0@0" per value.
    static std::string MotionBlock(const std::vector<int>& values);

    // The encodings the station speaks, for tests.
    std::string Encode(const std::string& bytes) const;
    std::string Decode(const std::string& text) const;

private:
    std::optional<SimDoorScript> TakeScript();
    void ServeControl(SimConnection& connection, std::string request);
    void ServeKeepControl(SimConnection& connection, const std::string& head);
    void ServeRecordServer(SimConnection& connection, std::string request);
    void ServeCentre(SimConnection& connection, std::string request);
    // Writes the script's bytes when there is one; true when it answered.
    bool AnswerByScript(SimConnection& connection, const std::optional<SimDoorScript>& script);

    mutable std::mutex m_lock;  // guards every member below
    SimDoorState m_state;
    std::string m_alphabet = kDefaultAlphabet;
    std::vector<std::string> m_requests;
    std::deque<SimDoorScript> m_scripts;
    SimPushChannels m_channels;
    int m_registrations = 0;
    unsigned m_challengeCount = 0;
};

}  // namespace devsim
