#pragma once
// The base of every device object of the Client: cameras, encoders,
// recorders, relay servers and the channels of multi-channel devices. It
// wraps one DeviceRecord with accessors, holds the two StreamSessions with
// the Devlink clients behind them, and offers through its virtual
// operations everything the frame, the live view, the dialogs and the
// frame's threads do with a device. The frame's device map owns the objects
// and deletes them through the virtual destructor.
//
// Threads: the GUI thread and the frame's worker threads (device state, PTZ
// tour, alarm queue) use a device at once. The record and the small fields
// beside it are guarded by the device's field lock, which no operation
// holds while it calls out; text getters therefore return copies. The
// connection operations (Connect, StopSession and the view, window and
// record operations) are serialised by the device's connection lock, held
// across their Devlink calls but never while the frame is sent a message;
// the session fields they change are atomic, so the Is* getters read them
// without a lock. DeviceEventCallback takes only the field lock, for the
// device ID.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devicemodel/ChangeMask.h"
#include "devicemodel/DeviceRecord.h"
#include "devicemodel/StreamSession.h"

// Records of Devlink's interface that later operations fill.
struct StreamInfo;
struct NVRChannelList;
struct PresetList;
struct RelayChannelRequest;
struct RelayChannelReply;

namespace devicemodel {

// A session's connection state, from Devlink's stream state.
enum ClientState : int32_t {
    kClientNone = 0,
    kClientRunning = 1,
    kClientConnecting = 2,
    kClientLost = 3,  // stopped, lost or failed to connect; Devlink retries
    kClientUnauthorized = 4,
    kClientGaveUp = 5,
};

// The PTZ reply callback handed to Devlink with every PTZ command: the
// reply to the zoom-step query (command 22) becomes the client's zoom step;
// other replies are ignored. Runs on the thread that sent the command and
// touches only Devlink.
void PTZZoomCallback(intptr_t handle, int command, int replyNumber, int reserved);

class CIDevice {
public:
    static constexpr int kRecordPathLength = 1024;  // RecordPath keeps 1022 characters

    CIDevice();
    explicit CIDevice(const DeviceRecord& record);
    CIDevice(const CIDevice&) = delete;
    CIDevice& operator=(const CIDevice&) = delete;
    // Stops every session that holds a Devlink client.
    virtual ~CIDevice();

    // ---- Record accessors. A setter stores a changed value and ORs its
    // ChangeMask bit; those noted otherwise differ. Text setters taking a
    // null text: SetName, SetHost, SetUser, SetPassword ignore it, the
    // others store an empty text.
    virtual int32_t GetType() const;
    virtual void SetType(int32_t type);          // 1, 2 or 3 only; marks every accepted call
    virtual std::u16string GetTypeText() const;  // translated name; empty for other types
    virtual uint32_t GetID() const;
    virtual void SetID(uint32_t id);  // 0 ignored; marks every other call
    virtual uint32_t GetParentID() const;
    virtual std::u16string GetName() const;
    virtual void SetName(const char16_t* name);
    virtual int32_t GetHostType() const;
    virtual void SetHostType(int32_t hostType);  // 1 or 2 only
    virtual int32_t GetParentRegionID() const;
    virtual void SetParentRegionID(int32_t id);
    virtual std::u16string GetHost() const;
    virtual void SetHost(const char16_t* host);
    virtual int32_t GetRtspPort() const;
    virtual void SetRtspPort(int32_t port);
    virtual int32_t GetHttpPort() const;
    virtual void SetHttpPort(int32_t port);  // marks every call
    virtual int32_t GetPlayStreamMode() const;
    virtual void SetPlayStreamMode(int32_t mode);
    virtual int32_t GetLiveStreamIndex() const;  // 1 when not viewing
    virtual int32_t GetRecStreamMode() const;
    virtual void SetRecStreamMode(int32_t mode);
    virtual int32_t GetProtocol() const;
    virtual void SetProtocol(int32_t protocol);
    virtual std::u16string GetDescribe() const;
    virtual void SetDescribe(const char16_t* text);
    virtual std::u16string GetUser() const;
    virtual void SetUser(const char16_t* user);
    virtual std::u16string GetPassword() const;
    virtual void SetPassword(const char16_t* password);
    virtual int32_t GetChannelCount() const;
    virtual void SetChannelCount(int32_t count);
    virtual int32_t RemoveChannel(int32_t index);         // 0
    virtual std::u16string GetLoginCookie() const;        // empty
    virtual void SetLoginCookie(const char16_t* cookie);  // nothing
    virtual int32_t GetChannelNum() const;
    virtual void SetChannelNum(int32_t channel);
    virtual int32_t GetTrigger(int32_t index) const;  // 0 outside 0 to 11
    // 0 for an index above 11; else 1 (bits only for entries 0 and 1).
    virtual int32_t SetTrigger(int32_t index, int32_t id);
    virtual int32_t GetRecScheduleID() const;
    virtual void SetRecScheduleID(int32_t id);
    virtual int32_t GetTransType() const;
    virtual void SetTransType(int32_t type);
    virtual std::u16string GetTransSvrHost() const;
    virtual void SetTransSvrHost(const char16_t* host);
    virtual int32_t GetTransSvrPort() const;
    virtual void SetTransSvrPort(int32_t port);
    virtual int32_t GetTransChannelID() const;
    virtual void SetTransChannelID(int32_t id);
    virtual int32_t GetOnlineState() const;
    virtual void SetOnlineState(int32_t state);  // no bit
    virtual int32_t GetTransSvrHostType() const;
    virtual void SetTransSvrHostType(int32_t hostType);  // 1 or 2 only
    virtual int32_t GetParentGroupID() const;
    virtual void SetParentGroupID(int32_t id);
    virtual int32_t GetGroupSeq() const;
    virtual void SetGroupSeq(int32_t seq);
    virtual std::u16string GetDescribeText() const;
    virtual void SetDescribeText(const char16_t* text);  // bit 0x1
    virtual int32_t GetPerformance() const;
    // Also hands a changed delay to the live session's client.
    virtual void SetPerformance(int32_t delayMs);
    virtual void SetField37(int32_t value);  // no bit
    virtual int32_t GetField37() const;
    virtual int32_t GetField36() const;
    virtual void SetField36(int32_t value);  // no bit
    virtual void SetBackgroundRecord(int32_t on);
    virtual int32_t GetBackgroundRecord() const;
    virtual void GetDeviceRecord(DeviceRecord& out) const;
    // Puts back every field of a record taken by GetDeviceRecord (a change
    // whose row could not be written); no ChangeMask bit.
    void RestoreDeviceRecord(const DeviceRecord& record);
    virtual int32_t GetMonitorIndex() const;
    virtual void SetMonitorIndex(int32_t index);
    virtual int32_t GetPTZSpeed() const;
    virtual void SetPTZSpeed(int32_t speed);  // no bit
    virtual int32_t GetPTZPollInterval() const;
    virtual void SetPTZPollInterval(int32_t seconds);  // no bit
    // The tour's presets: a copy of the list, or appended to `out`.
    virtual std::vector<uint32_t> GetPTZPresetList() const;
    virtual void GetPTZPresetList(std::vector<uint32_t>& out) const;
    // Replaces the list (null: empties it); no bit.
    virtual void SetPTZPresetList(const std::vector<uint32_t>* presets);
    virtual int32_t GetPTZEnableAutoPoll() const;
    virtual void SetPTZEnableAutoPoll(int32_t on);  // no bit
    virtual uint32_t GetLastPollTick() const;
    virtual void SetLastPollTick(uint32_t tick);
    // The tour's next preset; -1 for an empty list.
    virtual int32_t NextPTZPreset();
    virtual void SetKeepConnection(int32_t keep);

    // ---- Channels and parents (base: none).
    virtual CIDevice* GetChannel(int32_t index) const;             // null
    virtual int32_t AddChannel(CIDevice* channel, int32_t index);  // -1
    virtual CIDevice* GetParent() const;                           // null
    virtual int32_t AttachParent(CIDevice* parent);                // 0
    virtual int32_t GetParentType() const;                         // 0

    // ---- Connection, live view and recording. `window` is a window
    // handle of the window layer (0: none).
    // Starts live view: stream choice non-zero the record stream, 0 the
    // sub stream. The live client's handle, 0 on failure.
    virtual intptr_t StartView(uint32_t window, int32_t streamChoice);
    virtual int32_t StopView();  // 1
    // Moves the live view to the stream of PlayStreamMode. 1, or 0 on failure.
    virtual int32_t SwitchLiveStream(uint32_t window);
    virtual int32_t Reserved93();                      // 1
    virtual int32_t SetLiveWindow(uint32_t window);    // 1
    virtual int32_t SetRecordWindow(uint32_t window);  // 0
    // Records the RecStreamMode stream into `path` (a Windows path form,
    // files of `seconds`; 0 until stopped). Non-zero while recording.
    virtual int32_t StartRecord(const char16_t* path, int32_t seconds);
    virtual int32_t StopRecord();  // 1, or 0 when nothing records
    // An alarm record on an existing client; Devlink's result, 0 without one.
    virtual int32_t StartAlarmRecord(const char16_t* path, int32_t seconds);
    virtual int32_t Reserved99();       // 0
    virtual int32_t ConnectAlarm();     // 1
    virtual int32_t DisconnectAlarm();  // 1

    // ---- Media, PTZ and alarm output on the running clients.
    virtual int32_t CapturePicture(const char16_t* path);
    virtual int32_t PlayAudio(int32_t on);
    virtual int32_t Talk(int32_t on);
    virtual int32_t Reserved105();  // 0
    virtual int32_t GetClientParam(StreamInfo* info);
    virtual int32_t PTZControl(int32_t command, int32_t value);
    virtual int32_t NVRPTZControl(int32_t command, int32_t speed, const char16_t* channel, int32_t value);
    virtual int32_t SetVideoParam(int32_t value1, int32_t value2, int32_t value3, int32_t selector);
    virtual int32_t GetVideoParam(uint8_t* value1, uint8_t* value2, uint8_t* value3);
    virtual int32_t RefreshWindow();
    virtual void Reserved112(int32_t value);  // nothing
    virtual void SetInRecordSchedule(int32_t on);
    // Stops the session's client, if any, and resets the session. 1.
    virtual int32_t StopSession(int32_t streamIndex);
    // Makes the RecStreamMode stream's session (connected) the record
    // session. 1 when ready, 0 on failure.
    virtual int32_t PrepareRecordSession();
    virtual int32_t Reserved116();  // 0
    virtual int32_t StartAlarmOut();
    virtual int32_t StopAlarmOut();
    // The host name the alarm output looks up (the relay server's host or
    // the device's own, by the device's host type) in the device code page;
    // empty when it is an address and nothing is looked up.
    std::string AlarmOutHostToLookUp() const;

    // ---- Recorder requests (base: the values noted).
    virtual int32_t GetTalkChannels(int32_t channel);                                                     // 1
    virtual int32_t SetVoiceChannel(int32_t value);                                                       // 1
    virtual int32_t SetTalkChannel(int32_t channel, int32_t on);                                          // 1
    virtual int32_t GetNVRChannels(NVRChannelList* channels, int32_t login);                              // 0
    virtual int32_t GetPTZPresets(int32_t channel, PresetList* presets, int32_t login);                   // 1
    virtual int32_t SetPTZPreset(int32_t channel, int32_t* preset, const char16_t* name, int32_t value);  // 1
    virtual int32_t RemovePTZPreset(int32_t channel, int32_t preset, int32_t value);                      // 1
    virtual int32_t GotoPTZPreset(int32_t channel, int32_t preset, int32_t value);                        // 1
    virtual void SetLocalRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual void ShowLocalRect(int32_t on);
    virtual int32_t GetServerChannels(RelayChannelReply* channels);                                     // 0
    virtual int32_t UpdateServerChannel(const RelayChannelRequest* request, RelayChannelReply* reply);  // 0
    virtual ClientState GetClientState(int32_t streamIndex);

    // ---- State of the sessions.
    virtual int32_t IsViewStarted() const;  // view flag of the live session
    virtual int32_t IsViewing() const;      // 1 while a live session is set
    virtual int32_t IsRecording() const;    // recording field of the record session
    virtual int32_t Reserved135() const;    // 0
    virtual int32_t IsAudioOn() const;
    virtual int32_t IsTalkOn() const;
    virtual int32_t IsPTZCentreOn() const;
    virtual int32_t Reserved139() const;  // 0
    virtual int32_t IsInRecordSchedule() const;
    // Opens the Devlink client of one stream from the record. 1 when a
    // client was opened, 0 when the host does not resolve, a text does not
    // fit its field of the start block, or Devlink refuses.
    virtual int32_t Connect(int32_t streamIndex);

    // ---- A live view start that waits for its host name: a caller that
    // must not wait on the resolver (the GUI thread) asks which name
    // StartView would look up, reserves the start, looks the name up on a
    // worker and then starts the reserved view inside a KnownHost scope of
    // the answer (devicemodel/HostLookup.h). While reserved the device
    // counts as viewing (IsViewing 1, GetLiveStreamIndex the stream it will
    // view) and SetLiveWindow moves the reserved window; StartView,
    // StopView and SwitchLiveStream withdraw the reservation.
    //
    // The host name StartView (window, streamChoice) would look up to
    // connect, in the device code page; empty when it connects nothing (the
    // stream's client is open) or dials an address.
    std::string ViewHostToLookUp(int32_t streamChoice) const;
    // Reserves a start of StartView (window, streamChoice); a live view on
    // another stream stops its view as StartView would stop it. The frame is
    // told the view started. The reservation's ticket, never 0; a new one
    // replaces the one before.
    uint64_t ReserveView(uint32_t window, int32_t streamChoice);
    // When `ticket` is still the reservation: StartView with the reserved
    // window and stream choice, the live client's handle or 0 on failure
    // (then the frame is told the view stopped). Nullopt, and nothing done,
    // when the reservation was withdrawn or replaced.
    std::optional<intptr_t> StartReservedView(uint64_t ticket);

    // ---- A recording start that waits for its host name, in the same way:
    // while reserved the device counts as recording (IsRecording 1);
    // StartRecord and StopRecord withdraw the reservation.
    //
    // The host name StartRecord would look up to connect the record stream,
    // in the device code page; empty when it connects nothing (the stream's
    // client is open) or dials an address.
    std::string RecordHostToLookUp() const;
    // Reserves a start of StartRecord (path, seconds). The reservation's
    // ticket, never 0; a new one replaces the one before.
    uint64_t ReserveRecord(const char16_t* path, int32_t seconds);
    // When `ticket` is still the reservation: StartRecord with the reserved
    // path and seconds, and its result (on failure the frame is told the
    // recording stopped). Nullopt, and nothing done, when the reservation
    // was withdrawn or replaced.
    std::optional<int32_t> StartReservedRecord(uint64_t ticket);

    // The device's own host name, which its recorder requests (the Recorder
    // requests above) look up, in the device code page; empty when the
    // host is an address.
    std::string OwnHostToLookUp() const;

    // ---- Plain members.
    uint32_t GetChangeMask() const;
    void SetChangeMask(uint32_t mask);
    int32_t GetKeepConnection() const;
    std::u16string GetRecordPath() const;
    // The zoom step Devlink holds for the PTZ client (session 0's, else
    // session 1's); 0 without a client, -1 until the camera has told it.
    int32_t GetZoomStep();
    // Session 0 (main) or 1 (sub), for the frame and tests to inspect.
    const StreamSession& Session(int32_t streamIndex) const { return streamIndex == 0 ? m_session0 : m_session1; }
    const StreamSession* LiveSession() const { return m_liveSession.load(); }
    const StreamSession* RecordSession() const { return m_recordSession.load(); }

protected:
    // Reads a record field under the field lock.
    template <class T>
    T Field(T DeviceRecord::*field) const
    {
        std::lock_guard lock(m_fieldLock);
        return m_record.*field;
    }
    // Stores a record field under the field lock without a ChangeMask bit.
    template <class T>
    void StoreField(T DeviceRecord::*field, const T& value)
    {
        std::lock_guard lock(m_fieldLock);
        m_record.*field = value;
    }

private:
    template <class T>
    void SetMarked(T DeviceRecord::*field, const T& value, uint32_t bit);
    StreamSession& SessionAt(int32_t streamIndex) { return streamIndex == 0 ? m_session0 : m_session1; }
    // Starts the session's view into the window.
    void ShowSession(StreamSession& session, uint32_t window);
    // Before `next` becomes the live session: the old live session stops
    // its view and, unless it carries the recording, its connection.
    void ReleaseLiveSession(const StreamSession* next);
    // Sends the frame kMsgDeviceState; call without the connection lock.
    void NotifyFrame(int32_t change);
    // The host Connect dials as the record holds it: a name or an address,
    // by GetHostType.
    std::u16string ConnectHost() const;
    // The host in the device code page when it is a name Connect would
    // look up; empty otherwise.
    std::string ConnectHostToLookUp() const;
    // Withdraws a reserved view start; true when there was one. Under the
    // connection lock.
    bool WithdrawReservedView();
    std::string NameForLog() const;

    mutable std::mutex m_fieldLock;  // guards m_record and the fields up to m_currentPreset
    DeviceRecord m_record;
    int32_t m_inRecordSchedule = 0;
    int32_t m_keepConnection = 0;
    uint32_t m_changeMask = 0;
    int32_t m_monitorIndex = 0;
    uint32_t m_lastPollTick = 0;
    int32_t m_currentPreset = -1;
    std::u16string m_recordPath;

    // Serialises the connection operations; recursive because they call
    // one another through their virtual slots.
    std::recursive_mutex m_connectionLock;
    StreamSession m_session0{this, 0};
    StreamSession m_session1{this, 1};
    std::atomic<StreamSession*> m_liveSession{nullptr};
    std::atomic<StreamSession*> m_recordSession{nullptr};
    // The reserved view start: its ticket (0: none) and the stream it will
    // view, read without a lock; the window and choice under the
    // connection lock.
    std::atomic<uint64_t> m_reservedView{0};
    std::atomic<int32_t> m_reservedStream{1};
    uint32_t m_reservedWindow = 0;
    int32_t m_reservedChoice = 0;
    // The reserved recording start: its ticket (0: none), read without a
    // lock; its path and seconds under the connection lock.
    std::atomic<uint64_t> m_reservedRecord{0};
    std::u16string m_reservedRecordPath;
    int32_t m_reservedRecordSeconds = 0;
    uint64_t m_lastTicket = 0;  // of both reservations
};

}  // namespace devicemodel
