// Connection, live view and recording of a device: the road from the
// device record to running Devlink clients.

#include <cstdio>
#include <cstring>
#include <memory>

#include "devicemodel/CIDevice.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/DevlinkCalls.h"
#include "devicemodel/HostLookup.h"
#include "log/Log.h"
#include "store/CommonHelpers.h"

namespace devicemodel {

namespace {

// Sizes of the texts as they are handed to Devlink, terminator included.
constexpr size_t kMaxHostChars = 255;                             // wide host
// Room for 255 single-byte characters and the terminator. Characters that take several bytes in
// the code page can overflow it even when the wide host passes the kMaxHostChars check; the
// conversion then fails.
constexpr int kHostBytes = 256;                                   // host in the device code page, for the lookup
constexpr int kUserBytes = int(sizeof(ClientStartParams::user));  // the block's user field
constexpr int kPasswordBytes = 63;
constexpr int kAddressBytes = 127;
constexpr int kPathBytes = 1023;
constexpr size_t kMaxRecordPathChars = CIDevice::kRecordPathLength - 2;

std::u16string TextOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The first IPv4 address of a host name, dotted; empty when it does not
// resolve.
std::u16string ResolveHost(const std::u16string& host)
{
    // A name that does not fit gives the same empty result as one that does not resolve, so
    // Connect has one failure to test.
    char ansi[kHostBytes];
    if (!tarvo::store::WideToAnsi(ansi, kHostBytes, host))
        return {};
    return Widen(ResolveIPv4(ansi));
}

// "host:port" into the block's address field; false when it does not fit.
bool PutAddress(ClientStartParams& block, const std::u16string& host, int32_t port)
{
    const std::u16string address = host + u":" + Widen(std::to_string(static_cast<uint32_t>(port)));
    return tarvo::store::WideToAnsi(block.address, kAddressBytes, address) != 0;
}

// A channel that the recorder it belongs to serves.
bool IsRecorderChannel(const CIDevice& device)
{
    // The parent is tested before its type is asked. A plain CIDevice has no parent, so the answer
    // is false unless a derived class supplies one.
    return device.GetType() == kDeviceChannel && device.GetParent() && device.GetParentType() == kDeviceRecorder;
}

}  // namespace

// A relay transport takes precedence over everything else. Otherwise a recorder's channel is
// dialled through its parent's host, and other devices through their own.
std::u16string CIDevice::ConnectHost() const
{
    if (GetTransType() != 0)
        return GetTransSvrHost();
    return IsRecorderChannel(*this) ? GetParent()->GetHost() : GetHost();
}

// The connection lock is held across the name lookup as well as the Devlink call, so a slow
// resolver holds up the device's other connection operations. Callers that must not wait go
// through ReserveView or ReserveRecord first. A session whose client is already open counts as
// success.
int32_t CIDevice::Connect(int32_t streamIndex)
{
    if (streamIndex != 0 && streamIndex != 1)
        return 0;
    std::lock_guard lock(m_connectionLock);
    StreamSession& session = SessionAt(streamIndex);
    if (session.client)
        return 1;  // one client per session: a second would run unseen

    const int32_t transType = GetTransType();
    const bool recorderChannel = IsRecorderChannel(*this);
    std::u16string host = ConnectHost();
    if (host.size() > kMaxHostChars)
        return 0;
    if (GetHostType() == kHostName) {
        host = ResolveHost(host);
        if (host.empty())
            return 0;
    }

    ClientStartParams block;
    // Clears the fields that the chosen branch leaves unset: the relay branch, for one, fills in
    // neither user nor password.
    std::memset(&block, 0, sizeof block);
    block.bufferingDelay = GetPerformance();
    // Devlink is given the address of a member of this device, so the client has to be stopped
    // before the device goes away.
    block.userValue = reinterpret_cast<intptr_t>(&session);
    intptr_t client = 0;
    if (transType == 0) {
        // The texts are converted before Devlink is called, so one that does not fit returns with
        // nothing to undo.
        if (!tarvo::store::WideToAnsi(block.user, kUserBytes, GetUser()) ||
            !tarvo::store::WideToAnsi(block.password, kPasswordBytes, GetPassword()) ||
            !PutAddress(block, host, GetRtspPort()))
            return 0;
        block.transport = static_cast<uint16_t>(GetProtocol() & 0xFFFF);
        if (recorderChannel) {
            // The stream is the last decimal digit: channel 3 gives 30 for the main stream and 31
            // for the sub stream.
            block.channelCode = streamIndex + 10 * GetChannelNum();
            block.deviceKind = DEVICE_RECORDER;
            block.webPort = GetHttpPort();
        } else {
            // Camera codes count from 0 in blocks of four per stream: channel 1 gives 0 for main
            // and 4 for sub, channel 2 gives 1 and 5.
            block.channelCode = GetChannelNum() + 4 * streamIndex - 1;
            block.deviceKind = DEVICE_CAMERA;
        }
        client = Devlink().ClientStart(&block);
    } else {
        if (!PutAddress(block, host, GetTransSvrPort()))
            return 0;
        block.transport = TRANSPORT_RTSP_TCP;
        block.channelCode = GetTransChannelID();
        // Here the block's channel code carries the relay's channel ID, and the camera's channel
        // and stream go as a separate argument without the minus 1: channel 1 gives 1 for main and
        // 5 for sub.
        client = Devlink().ClientStartTrans(&block, GetChannelNum() + 4 * streamIndex, 1);
    }
    // A refusal stores 0, which leaves the session closed, so a later Connect tries again.
    session.client = client;
    return client != 0 ? 1 : 0;
}

int32_t CIDevice::StopSession(int32_t streamIndex)
{
    if (streamIndex != 0 && streamIndex != 1)
        return 1;
    std::lock_guard lock(m_connectionLock);
    StreamSession& session = SessionAt(streamIndex);
    const intptr_t client = session.client;
    if (!client)
        return 1;
    if (Devlink().ClientStop(client))
        Log("DisConnect  device:%s", NameForLog().c_str());
    else
        Log("DisConnect  failed! device:%s", NameForLog().c_str());
    // The session is reset even when Devlink reports that the stop failed; the old handle is not
    // kept for a second try.
    session.Reset();
    StreamSession* self = &session;
    m_recordSession.compare_exchange_strong(self, nullptr);
    // A failed compare_exchange_strong overwrites its expected value with the one it found, so
    // self must be set again before the second exchange.
    self = &session;
    m_liveSession.compare_exchange_strong(self, nullptr);
    return 1;
}

int32_t CIDevice::PrepareRecordSession()
{
    std::lock_guard lock(m_connectionLock);
    const int32_t mode = GetRecStreamMode();
    if (mode != 0 && mode != 1) {
        Log("Invalid stream mode!");
        // The bad mode is replaced by 0 but this call still fails. With mode 2 stored, the first
        // call returns 0 and the next one works on the main stream.
        SetRecStreamMode(0);
        return 0;
    }
    StreamSession& session = SessionAt(mode);
    if (!session.recording) {
        if (!session.client && !Connect(mode))
            return 0;
        m_recordSession = &session;
    }
    return 1;
}

// The caller holds the connection lock and has made sure that the session has a client.
void CIDevice::ShowSession(StreamSession& session, uint32_t window)
{
    Devlink().ClientStartView(session.client);
    Devlink().ClientSetWnd(session.client, window);
    session.view = 1;
}

// Does nothing when no session is live or when the next one is already live, so restarting the
// same stream keeps its connection.
void CIDevice::ReleaseLiveSession(const StreamSession* next)
{
    StreamSession* live = m_liveSession.load();
    if (!live || live == next)
        return;
    if (live->client)
        Devlink().ClientStopView(live->client);
    live->view = 0;
    m_liveSession = nullptr;
    // Both tests matter: a session that was only prepared as the record session, without
    // recording, is disconnected like any other.
    if (!live->client || (live == m_recordSession.load() && live->recording))
        return;  // the recording keeps its connection
    if (Devlink().ClientStop(live->client))
        Log("DisConnect  live view device:%s", NameForLog().c_str());
    else
        Log("DisConnect  live view failed! device:%s", NameForLog().c_str());
    live->Reset();
    m_recordSession.compare_exchange_strong(live, nullptr);
}

void CIDevice::NotifyFrame(int32_t change)
{
    if (IMainFrame* frame = GetDeviceServices().frame)
        frame->SendFrameMessage(kMsgDeviceState, reinterpret_cast<uintptr_t>(this), change);
}

// Repeats Connect's own host checks, so the name returned here is the one Connect would resolve
// from the same record.
std::string CIDevice::ConnectHostToLookUp() const
{
    if (GetHostType() != kHostName)
        return {};
    const std::u16string host = ConnectHost();
    char ansi[kHostBytes];
    if (host.size() > kMaxHostChars || !tarvo::store::WideToAnsi(ansi, kHostBytes, host))
        return {};  // Connect refuses it without a lookup
    return ansi;
}

std::string CIDevice::ViewHostToLookUp(int32_t streamChoice) const
{
    // The same choice StartView makes. The connection lock is not taken, so the answer holds only
    // for the moment it is given.
    const int32_t stream = streamChoice != 0 ? GetRecStreamMode() : 1;
    if ((stream != 0 && stream != 1) || Session(stream).client)
        return {};  // StartView connects nothing
    return ConnectHostToLookUp();
}

// The exchange clears the ticket and tells whether one was there in a single step; a worker that
// comes back later with the old ticket no longer matches.
bool CIDevice::WithdrawReservedView() { return m_reservedView.exchange(0) != 0; }

uint64_t CIDevice::ReserveView(uint32_t window, int32_t streamChoice)
{
    uint64_t ticket = 0;
    {
        std::lock_guard lock(m_connectionLock);
        const int32_t stream = streamChoice != 0 ? GetRecStreamMode() : 1;
        if (stream == 0 || stream == 1)
            ReleaseLiveSession(&SessionAt(stream));
        ticket = ++m_lastTicket;
        m_reservedWindow = window;
        m_reservedChoice = streamChoice;
        m_reservedStream = stream == 0 ? 0 : 1;
        // The ticket is stored last, so a getter that reads without the lock and sees the
        // reservation also finds its stream already set.
        m_reservedView = ticket;
    }
    NotifyFrame(kViewStarted);
    return ticket;
}

std::optional<intptr_t> CIDevice::StartReservedView(uint64_t ticket)
{
    uint32_t window = 0;
    int32_t choice = 0;
    {
        // The lock covers only the ticket check and the copies. It is recursive, so holding it
        // here would keep it held while StartView messages the frame.
        std::lock_guard lock(m_connectionLock);
        if (ticket == 0 || m_reservedView.load() != ticket)
            return std::nullopt;
        window = m_reservedWindow;
        choice = m_reservedChoice;
    }
    const intptr_t handle = StartView(window, choice);  // withdraws the reservation
    // ReserveView has already announced the view as started, so a failure must take that back. For
    // window 0, StartView still raises the view flag, and SetLiveWindow lowers it again while the
    // connection stays open.
    if (!handle)
        NotifyFrame(kViewStopped);
    else if (window == 0)
        SetLiveWindow(0);  // detached meanwhile: connected, not shown
    return handle;
}

std::string CIDevice::RecordHostToLookUp() const
{
    const int32_t mode = GetRecStreamMode();
    if ((mode != 0 && mode != 1) || Session(mode).client)
        return {};  // StartRecord connects nothing
    return ConnectHostToLookUp();
}

uint64_t CIDevice::ReserveRecord(const char16_t* path, int32_t seconds)
{
    std::lock_guard lock(m_connectionLock);
    m_reservedRecordPath = TextOf(path);
    m_reservedRecordSeconds = seconds;
    // Both kinds of reservation draw on one counter, which is raised before use, so the first
    // ticket is 1. Unlike ReserveView, this sends the frame no message.
    m_reservedRecord = ++m_lastTicket;
    return m_reservedRecord;
}

std::optional<int32_t> CIDevice::StartReservedRecord(uint64_t ticket)
{
    std::u16string path;
    int32_t seconds = 0;
    {
        // The path and seconds are copied out because StartRecord must run after this lock is
        // released and may be overtaken by a new reservation's values.
        std::lock_guard lock(m_connectionLock);
        if (ticket == 0 || m_reservedRecord.load() != ticket)
            return std::nullopt;
        path = m_reservedRecordPath;
        seconds = m_reservedRecordSeconds;
    }
    const int32_t started = StartRecord(path.c_str(), seconds);  // withdraws the reservation
    if (!started)
        NotifyFrame(kRecordStopped);
    return started;
}

intptr_t CIDevice::StartView(uint32_t window, int32_t streamChoice)
{
    bool started = false;
    intptr_t handle = 0;
    {
        std::lock_guard lock(m_connectionLock);
        WithdrawReservedView();
        StreamSession* live = nullptr;
        if (streamChoice != 0) {
            // Preparation comes before the old live session is released, so a failure here leaves
            // the current view running.
            if (!PrepareRecordSession())
                return 0;
            live = m_recordSession.load();
            ReleaseLiveSession(live);
            m_liveSession = live;
        } else {
            live = &m_session1;
            // In this branch the old view is released first, so if Connect then fails, the device
            // is left with no live session unless the sub stream was live already.
            ReleaseLiveSession(live);
            if (!live->client && !Connect(1))
                return 0;
            m_liveSession = live;
            const StreamSession* record = m_recordSession.load();
            // StartRecord flags only the client that is live at that time, so a view opened during
            // a recording has to be given the state here.
            if (record && live->client)
                Devlink().ClientSetRecordFlag(live->client, record->recording);
        }
        if (live->client) {
            ShowSession(*live, window);
            started = true;
        }
        handle = live->client;
    }
    if (started)
        NotifyFrame(kViewStarted);
    return handle;
}

int32_t CIDevice::StopView()
{
    {
        std::lock_guard lock(m_connectionLock);
        const bool reserved = WithdrawReservedView();
        StreamSession* live = m_liveSession.load();
        if (!live) {
            // With neither a live view nor a reservation the frame gets no message. A withdrawn
            // reservation does send one, because ReserveView announced a start.
            if (!reserved)
                return 1;
        } else if (live == m_recordSession.load() && live->recording) {
            if (live->view && live->client)
                Devlink().ClientStopView(live->client);
            live->view = 0;
            m_liveSession = nullptr;
        } else {
            StopSession(live->streamIndex);
            // StopSession returns early for a session without a client and would leave this
            // pointer set.
            m_liveSession = nullptr;
        }
    }
    NotifyFrame(kViewStopped);
    return 1;
}

int32_t CIDevice::SwitchLiveStream(uint32_t window)
{
    {
        std::lock_guard lock(m_connectionLock);
        const int32_t mode = GetPlayStreamMode();
        // An invalid mode returns before anything is withdrawn or released, so the current view or
        // reservation carries on.
        if (mode != 0 && mode != 1)
            return 0;
        WithdrawReservedView();
        StreamSession& target = SessionAt(mode);
        ReleaseLiveSession(&target);
        if (!target.client && !Connect(mode))
            return 0;
        m_liveSession = &target;
        ShowSession(target, window);
    }
    NotifyFrame(kViewStarted);
    return 1;
}

int32_t CIDevice::SetLiveWindow(uint32_t window)
{
    std::lock_guard lock(m_connectionLock);
    // StartReservedView reads the window only when the lookup is done, so a move or a detach in
    // the meantime takes effect.
    if (m_reservedView.load())
        m_reservedWindow = window;
    StreamSession* live = m_liveSession.load();
    if (live && live->client) {
        Devlink().ClientSetWnd(live->client, window);
        // Window 0 only detaches the picture: the client stays connected and the session stays
        // live, ready for another window.
        if (window == 0) {
            live->view = 0;
            Devlink().ClientStopView(live->client);
        } else {
            live->view = 1;
            Devlink().ClientStartView(live->client);
        }
    }
    return 1;
}

int32_t CIDevice::SetRecordWindow(uint32_t window)
{
    std::lock_guard lock(m_connectionLock);
    // When the record session is also the live one, this changes the same window and view flag
    // that SetLiveWindow does.
    StreamSession* record = m_recordSession.load();
    if (record && record->client) {
        Devlink().ClientSetWnd(record->client, window);
        if (window == 0) {
            record->view = 0;
            Devlink().ClientStopView(record->client);
        } else {
            record->view = 1;
            Devlink().ClientStartView(record->client);
        }
    }
    return 0;
}

int32_t CIDevice::StartRecord(const char16_t* path, int32_t seconds)
{
    m_reservedRecord = 0;
    const std::u16string wide = TextOf(path);
    char ansi[kPathBytes];
    if (!tarvo::store::WideToAnsi(ansi, kPathBytes, wide))
        return 0;
    {
        std::lock_guard lock(m_fieldLock);
        m_recordPath = wide.substr(0, kMaxRecordPathChars);
    }
    std::lock_guard lock(m_connectionLock);
    const int32_t mode = GetRecStreamMode();
    if (mode != 0 && mode != 1) {
        Log("Invalidate stream mode!");
        return 0;
    }
    StreamSession& session = SessionAt(mode);
    if (session.recording) {
        Log("Recording!");
        return 1;
    }
    // Remembers whether this call made the connection, so that a failed recording closes only what
    // it opened itself.
    const bool opened = !session.client;
    if (opened && !Connect(mode))
        return 0;
    session.recording = Devlink().ClientStartRecord(session.client, ansi, seconds);
    StreamSession* live = m_liveSession.load();
    if (session.recording) {
        m_recordSession = &session;
        // The live client may belong to the other stream, so it is told about the recording
        // separately.
        if (live && live->client)
            Devlink().ClientSetRecordFlag(live->client, 1);
    } else if (opened && live != &session) {
        StopSession(mode);  // a connection opened only for this recording
    }
    return session.recording;
}

int32_t CIDevice::StopRecord()
{
    {
        std::lock_guard lock(m_connectionLock);
        const bool reserved = m_reservedRecord.exchange(0) != 0;
        StreamSession* record = m_recordSession.load();
        if (reserved) {
            // A reserved start has not recorded yet: nothing runs.
        } else if (!record || !record->client) {
            return 0;
        } else if (record != m_liveSession.load() && GetKeepConnection() == 0) {
            StopSession(record->streamIndex);
        } else {
            if (!Devlink().ClientStopRecord(record->client))
                Log("StopRecord failed ! device:%s", NameForLog().c_str());
            record->recording = 0;
        }
        const StreamSession* live = m_liveSession.load();
        // The live client's flag is left alone when only a reservation was withdrawn, since that
        // start never set it.
        if (!reserved && live && live->client)
            Devlink().ClientSetRecordFlag(live->client, 0);
    }
    NotifyFrame(kRecordStopped);
    return 1;
}

int32_t CIDevice::StartAlarmRecord(const char16_t* path, int32_t seconds)
{
    std::lock_guard lock(m_connectionLock);
    // Prefers the main stream's client and never connects one. The session's recording field and
    // the record session are not touched, so StopRecord does not see this recording through them.
    const intptr_t client = m_session0.client ? m_session0.client.load() : m_session1.client.load();
    if (!client)
        return 0;
    char ansi[kPathBytes];
    tarvo::store::WideToAnsi(ansi, kPathBytes, TextOf(path));  // a path that does not fit goes empty: refused
    return Devlink().ClientStartAlarmRecord(client, ansi, seconds);
}

}  // namespace devicemodel
