#pragma once
// The hub of CVQPlayerView, the playback view, without its window: the play
// clock (seconds of the query day) and its timer, the player commands that
// the two forms post, playing a record item on its channel by query mode,
// snapshots and clip exports, and the record queries (local scan, record
// file server, recorder) that the record query dialog starts. The view
// window owns one hub and hands it WM_PLAYER_COMMAND, its clock timer and
// the dialog's Search; the hub drives the forms through PlayerForms.h and
// the window through PlayerViewHost.h.
//
// User-interface thread only. The record file server and recorder queries
// come in three steps so that Devlink's wait runs elsewhere: the hub's
// Begin step sets the view up and makes the request, RunRecordRequest sends
// it (any thread), and the Finish step shows the reply.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicemodel/DeviceRecord.h"
#include "devlink/recorder.h"
#include "playback/PlayerViewHost.h"
#include "rewind3/LocalRecordScan.h"
#include "rewind3/PlayerCommands.h"
#include "rewind3/PlayerForms.h"
#include "rewind3/QueryDateTime.h"
#include "rewind3/RecordItem.h"

namespace rewind3 {

// What a record query leaves for the operator: result 1 when its results
// are shown, 0 after an error; the message to show (stringId 0: none).
struct QueryOutcome {
    int result = 1;
    playback::PlayerMessage message;

    friend bool operator==(const QueryOutcome&, const QueryOutcome&) = default;
};

// A record file server (kQueryRecordServer) or recorder (kQueryRecorder)
// query as Devlink takes it: the texts in the ANSI code page, each empty
// when too long for its field; the recorder's user, password and TLS flag.
struct RecordRequest {
    int mode = kQueryRecordServer;
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    int tls = 0;
    std::vector<int> channels;  // none: nothing is sent
    std::string date;
    std::string time;
};

// Devlink's answer: the record count (0 also for none, and when nothing was
// sent) or a negative code, and the records.
struct RecordReply {
    int result = 0;
    std::shared_ptr<const RecordList> list;
};

// Sends the request and waits for the reply (Devlink's time-outs); any
// thread.
RecordReply RunRecordRequest(const RecordRequest& request);

// The play clock's timer interval for the speed exponent n (-4..4): 2000/m
// ms when the factor m = 2^n is above 2, 1000/m ms at 1x and 2x, and 1000 ms
// below 1x (where a second takes longer than a tick), truncated. The clock
// itself follows the host's tick count, not the number of ticks.
unsigned ClockInterval(int speedExponent);

// The message of a negative record query result: -1 264, -2 363, -3 364,
// any other 324.
int QueryErrorString(int result);

class PlayerViewHub {
public:
    using WallClock = std::function<std::time_t()>;

    // The forms and the host must outlive the hub. `now` gives the current
    // time (snapshot names, recordings in progress); std::time by default.
    PlayerViewHub(IChnVideoForm& video, IChannelForm& bars, playback::IPlayerViewHost& host, WallClock now = {});

    // WM_PLAYER_COMMAND: codes 0..16 as PlayerCommands.h; others do nothing.
    void OnPlayerCommand(int code, std::intptr_t arg);
    // One tick of the clock timer.
    void OnClockTick();
    // Sets the clock and shows its time of day as the play time.
    void SetPlayClock(int seconds);
    // A time-bar row reached a record item: plays it on the channel's pane
    // by query mode (local file, record file server or recorder replay).
    void PlayRecordItem(int channel, int recordId, int itemStart, int clock, const std::string& path);

    // Local record scans (query mode 0). Each returns result 1.
    QueryOutcome QueryLocalDvs(const devicemodel::DeviceRecord& device, const std::vector<int>& channels,
                               const QueryDateTime& date);
    QueryOutcome QueryLocalRelay(const devicemodel::DeviceRecord& relay, const std::vector<devicemodel::DeviceRecord>& channels,
                                 const QueryDateTime& date);
    QueryOutcome QueryLocalDevices(const std::vector<devicemodel::DeviceRecord>& devices, const QueryDateTime& date);
    // Record file server (mode 1) and recorder (mode 2) queries through
    // Devlink. Begin stops playing and takes the query's date, mode and
    // source (the record file server's query empties the rows); Finish,
    // given the reply to Begin's request and the same channels and date,
    // shows the records, or gives result 0 with the error's message.
    RecordRequest BeginRecordServerQuery(const std::string& address, uint16_t port,
                                         const std::vector<devicemodel::DeviceRecord>& channels, const QueryDateTime& date);
    QueryOutcome FinishRecordServerQuery(const RecordReply& reply, const std::vector<devicemodel::DeviceRecord>& channels,
                                         const QueryDateTime& date);
    RecordRequest BeginRecorderQuery(const devicemodel::DeviceRecord& recorder, const std::vector<int>& channels,
                                     const QueryDateTime& date);
    QueryOutcome FinishRecorderQuery(const RecordReply& reply, const QueryDateTime& date);

    // Folders the main frame gives the view.
    void SetCaptureFolder(const std::string& folder) { m_captureFolder = folder; }
    void SetDownloadFolder(const std::string& folder) { m_downloadFolder = folder; }
    const std::string& CaptureFolder() const { return m_captureFolder; }
    const std::string& DownloadFolder() const { return m_downloadFolder; }
    // The client identifier of copy-data 34358 (2 until one arrives).
    void SetClientIdentifier(uint32_t id) { m_clientId = id; }
    uint32_t ClientIdentifier() const { return m_clientId; }

    float PlayClock() const { return m_clock; }
    int QueryMode() const { return m_queryMode; }
    const QueryDateTime& QueryDate() const { return m_queryDate; }

private:
    void StopAll();
    void PlayFrom(int seconds);
    // The clock runs from now at the speed: the timer is armed with the
    // speed's interval, and the clock is where it was plus
    // the time since, times the speed factor. Stopping the run keeps what
    // it had played of the current second.
    void RunClock(int speedExponent);
    void HoldClock();
    // Where the running clock stands now (the last whole second when it
    // is held).
    double RunPosition() const;
    void Play(bool playing);
    playback::PlayerMessage TakeSnapshot();
    void ExportClip();
    ReplaySource RecordServerSource() const;
    // Stop, the query's date, mode and device.
    void BeginQuery(const QueryDateTime& date, int mode, const devicemodel::DeviceRecord* device);
    // Lays the video form out for the found channels.
    void ShowChannels(const std::vector<int>& channels);
    // Items of the scan list keyed by the channel asked for, at most
    // kRowItemCapacity of each.
    static std::vector<RecordItem> ItemsOf(const std::vector<ScanEntry>& list, bool keyed);

    IChnVideoForm& m_video;
    IChannelForm& m_bars;
    playback::IPlayerViewHost& m_host;
    WallClock m_now;

    float m_clock = 0.0f;  // seconds of the query day, 0.0 to 86400.0
    // The run of the clock: from position m_runFrom (m_clock or the part of
    // a second past it) at tick m_runSince, at m_runFactor seconds a second.
    bool m_running = false;
    double m_runFrom = 0.0;
    std::uint32_t m_runSince = 0;
    double m_runFactor = 1.0;
    int m_wholeClock = 0;  // the clock, truncated, when playing last started
    int m_queryMode = kQueryLocal;
    QueryDateTime m_queryDate;
    std::optional<devicemodel::DeviceRecord> m_queriedDevice;  // recorder or DVS of the last query
    std::string m_serverAddress;
    uint16_t m_serverPort = 0;
    std::string m_captureFolder;
    std::string m_downloadFolder;
    uint32_t m_clientId = 2;
};

}  // namespace rewind3
