#pragma once
// A simulated network video recorder. One port carries two kinds of
// connection, told apart by their first bytes:
// - the web API, "GET /manager?action=..." (and the firmware upload POST),
//   any number of requests per connection, with the challenge-and-MD5 login
//   and a session cookie that every other request must carry;
// - the alarm channel, "vq_transmit&<token>&end": answered "ok" for a known
//   account, after which the alarms given to PushAlarm are sent to it;
// - the TCP view, "vq_tcpview&<token>&end": INIT, OK, START, then the
//   state's pictures in 16-byte framed messages until "STOP&END" or close;
// - the clip download, "vq_backup&<token>&end": INIT, OK, START, then the
//   state's frames as download blocks and the end marker.
// Tests set the state, read what the requests changed and the requests as
// received, and script faulty replies. Every member is safe from any thread.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/SimDevice.h"
#include "sim/SimTalkEndpoint.h"

namespace devsim {

struct SimRecorderCamera {
    int channel = 0;
    std::string addr;  // as the recorder writes it: the IPv4 numbers in reverse order
};

struct SimRecorderRecord {
    int channel = 0;
    std::string types;  // one type or a comma-separated list
    std::string begin, end;
    int lock = 0;
    int id = 0;
};

struct SimRecorderPreset {
    int preset = 0;
    std::string name;
};

struct SimRecorderState {
    std::map<std::string, std::string> accounts{{"admin", "12345"}};  // user -> password
    std::set<std::string> busyUsers;                                  // their logins are refused as already logged in
    std::string challenge = "3f9a27c1";
    std::string cookie = "5e0d7a13";  // issued at login; required by every other request
    bool loggedIn = false;            // a login succeeded since the state was set
    int authRequiredAnswers = 0;      // channel queries answered "Authentication Required"

    std::vector<SimRecorderCamera> cameras;                 // empty: "No IPC Found"
    std::optional<int> rtspPort = 554;                      // unset: no "rtsp=" line
    std::vector<SimRecorderRecord> records;                 // empty: "No Record Found"
    std::map<int, std::vector<SimRecorderPreset>> presets;  // by channel
    int nextPreset = 1;

    int localTalkChannel = 1;
    std::string remoteTalkChannels = "2,3";
    std::map<int, int> talkChannels;  // settalkchan: channel -> value
    int voiceChannel = 0;
    std::vector<std::vector<int>> ptzCommands;     // chan, cmd, arg1, arg2
    std::vector<std::vector<int>> presetCommands;  // chan, cmd, preset of gotoremovepreset

    // Upgrade: the "result=" values answered to the polls, in order; an
    // entry "<close>" closes the connection instead of answering. When the
    // list runs out the polls are answered without "result=". When
    // upgradeEachTime is not empty, every accepted start of an upgrade
    // answers its polls with it afresh, as a real recorder does each time.
    bool refuseUpgrade = false;
    std::deque<std::string> upgradeResults;
    std::deque<std::string> upgradeEachTime;
    int upgradePolls = 0;
    bool rebooted = false;
    int upgradeStatus = 0;     // answered to "upgradestatus"
    std::string uploadedName;  // the uploaded file's name and bytes
    std::string uploadedData;
    bool refuseUpload = false;

    int alarmLogins = 0;  // accepted alarm channel logins
    int alarmRefusals = 0;

    // TCP view ("vq_tcpview"): the INIT reply's values and the pictures sent
    // after START, each as its NAL units without start codes, looped at
    // viewFrameRate; viewAudio (when not empty) follows every picture.
    int viewHeight = 240, viewWidth = 320, viewFrameRate = 25, viewAudioCode = 0;
    std::vector<std::vector<std::string>> viewPictures;
    std::string viewAudio;
    bool viewInitWithoutEnd = false;  // the INIT reply lacks "END"
    int viewInitPieceMs = 0;          // >0: the INIT reply in pieces this far apart
    // >= 0: after this many pictures a header with viewBadLengthWord as its
    // length and type word is sent and the connection kept open.
    int viewBadLengthAfter = -1;
    uint32_t viewBadLengthWord = 0;
    int viewLogins = 0, viewRefusals = 0, viewStarts = 0, viewKeepAlives = 0, viewStops = 0;
    std::vector<std::string> viewInits;  // INIT requests, without their zero byte
    int viewClosedByPeer = 0;            // view connections the client closed

    // Clip download ("vq_backup", geometry as the TCP view's): one block per
    // frame (as recorded, Annex B) with backupPcm (16-bit PCM at 8000 Hz)
    // behind it, frame times from backupFrameRate, then the end marker.
    std::vector<std::string> backupFrames;  // empty: "FAIL&END"
    std::string backupPcm;
    int backupFrameRate = 25;
    bool backupCloseBeforeEnd = false;  // close instead of the end marker
    // >= 0: after that many blocks the recorder sends nothing more and
    // waits for "STOP&END" (backupStalled once it waits).
    int backupStallAfter = -1;
    bool backupStalled = false;
    int backupStops = 0;  // "STOP&END" received while stalled
    int backupLogins = 0, backupRefusals = 0;
    std::vector<std::string> backupInits;  // INIT lines as received
};

// A scripted answer to the next web request instead of the recorder's own.
struct SimRecorderScript {
    std::optional<std::string> raw;  // bytes sent instead of the reply
    bool close = false;              // close the connection without a reply
    bool reset = false;              // reset (RST) as soon as the header arrived, reading no body
};

class SimRecorder final : public SimDevice {
public:
    void Serve(SimConnection& connection) override;
    const char* Kind() const override { return "recorder"; }

    SimRecorderState State() const;
    void SetState(const SimRecorderState& state);
    // The web requests received so far (header and body), each as it arrived.
    std::vector<std::string> Requests() const;
    void ClearRequests();
    void ScriptReply(const SimRecorderScript& script);

    // Sends `text` on every logged-in alarm channel; returns how many got it.
    int PushAlarm(const std::string& text);
    // Alarm channels logged in and still open.
    int AlarmConnections() const;
    // Closes every alarm channel (the receivers then reconnect).
    void DropAlarmConnections();

    // The pictures of an Annex B stream: each ends with a slice NAL unit,
    // parameter sets and SEI go with the picture that follows them.
    static std::vector<std::vector<std::string>> PicturesOf(const std::string& annexB);

    // The reply to one web request (header and body); changes the state.
    // nullopt: close the connection without a reply.
    std::optional<std::string> Answer(const std::string& request);

    // The "vq_talk" endpoint: decodes the voice a talk sends.
    SimTalkEndpoint& Talk() { return m_talk; }

private:
    void ServeWeb(SimConnection& connection, std::string pending);
    void ServeAlarm(SimConnection& connection, const std::string& opener);
    void ServeView(SimConnection& connection, const std::string& opener, std::string pending);
    void ServeBackup(SimConnection& connection, const std::string& opener, std::string pending);

    SimTalkEndpoint m_talk;     // safe from any thread by itself
    mutable std::mutex m_lock;  // guards every member below
    SimRecorderState m_state;
    std::vector<std::string> m_requests;
    std::deque<SimRecorderScript> m_scripts;
    std::map<int, std::string> m_alarmOut;  // by alarm channel socket: text waiting to go
    int m_dropGeneration = 0;               // raised by DropAlarmConnections
};

}  // namespace devsim
