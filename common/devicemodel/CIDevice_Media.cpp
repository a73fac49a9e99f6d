// The media, PTZ and alarm-output operations of a device. Each acts on a
// Devlink client that Connect opened and never opens or closes one; without
// its client an operation does nothing and reports failure (0; the alarm
// output 1). They run on the caller's thread without a lock: the session
// fields they read and change are atomic.

#include <memory>
#include <string>
#include <string_view>

#include "devicemodel/CIDevice.h"
#include "devicemodel/DevlinkCalls.h"
#include "devicemodel/HostLookup.h"
#include "log/Log.h"
#include "store/CommonHelpers.h"

namespace devicemodel {

namespace {

// Field sizes of the texts handed to Devlink, terminator included.
constexpr int kPathBytes = 1023;
constexpr int kRecorderChannelBytes = 9;
constexpr int kAlarmHostBytes = 255;
constexpr int kAlarmUserBytes = 32;
constexpr int kAlarmPasswordBytes = 64;

constexpr int32_t kPtzCentre = 18;
constexpr int32_t kPtzZoomStepQuery = 22;
constexpr int32_t kNoPtzValue = -1;

// Devlink's stream states (EVENT_STREAM values) as ClientState.
ClientState StateOf(int devlinkState)
{
    switch (devlinkState) {
    case 0: return kClientRunning;
    case 1: return kClientConnecting;
    case 2:
    case 3:
    case 4: return kClientLost;
    case 5: return kClientGaveUp;
    case 6: return kClientUnauthorized;
    default: return kClientNone;  // unknown states, 65535 for a bad handle
    }
}

// A text goes into a request line or header as one value: it must not hold
// the field separator '@' or a line end.
bool IsOneField(std::string_view text) { return text.find_first_of("@\r\n") == std::string_view::npos; }

// The host the alarm output dials, in the device code page: the relay
// server's for a relayed device (the relay answers for it), else the
// device's own. Empty when it does not fit.
std::string AlarmOutHost(const CIDevice& device)
{
    char ansi[kAlarmHostBytes];
    const std::u16string host = device.GetTransType() == 1 ? device.GetTransSvrHost() : device.GetHost();
    if (!tarvo::store::WideToAnsi(ansi, kAlarmHostBytes, host))
        return {};
    return ansi;
}

// The live session's client; 0 without a live session or client.
intptr_t LiveClient(const StreamSession* live) { return live ? live->client.load() : 0; }

// The client PTZ commands go to: session 0's, else session 1's.
intptr_t PtzClient(const CIDevice& device)
{
    const intptr_t main = device.Session(0).client;
    return main ? main : device.Session(1).client.load();
}

// Switches the device's alarm output on or off through the live client.
int32_t SwitchAlarmOut(const CIDevice& device, bool on)
{
    const intptr_t client = LiveClient(device.LiveSession());
    if (!client)
        return 1;
    const auto alarmOut = on ? Devlink().ClientStartAlarmOut : Devlink().ClientStopAlarmOut;
    // A host name goes as its first IPv4 address, dotted.
    const std::string written = AlarmOutHost(device);
    const std::string host = device.GetHostType() == kHostName ? ResolveIPv4(written.c_str()) : written;
    if (host.empty())
        return 0;
    if (device.GetTransType() == 1)  // the relay server's text command
        return alarmOut(client, host.c_str(), device.GetTransSvrPort(), device.GetChannelNum(), nullptr,
                        nullptr, 1);
    char user[kAlarmUserBytes];
    char password[kAlarmPasswordBytes];
    tarvo::store::WideToAnsi(user, kAlarmUserBytes, device.GetUser());  // too long: sent empty
    tarvo::store::WideToAnsi(password, kAlarmPasswordBytes, device.GetPassword());
    return alarmOut(client, host.c_str(), device.GetRtspPort(), device.GetChannelNum() - 1, user, password, 0);
}

}  // namespace

void PTZZoomCallback(intptr_t handle, int command, int replyNumber, int)
{
    if (command == kPtzZoomStepQuery && handle > 0)
        Devlink().ClientSetZoomStep(handle, replyNumber);
}

int32_t CIDevice::CapturePicture(const char16_t* path)
{
    intptr_t client = 0;
    for (const StreamSession* session : {m_liveSession.load(), m_recordSession.load()}) {
        if (session && session->client && session->view) {
            client = session->client;
            break;
        }
    }
    if (!client) {
        Log("why Snapshot with null???????????\n");
        return 0;
    }
    char ansi[kPathBytes];
    tarvo::store::WideToAnsi(ansi, kPathBytes, path ? path : u"");  // a path that does not fit goes empty: refused
    return Devlink().ClientCapturePicture(client, ansi);
}

namespace {

// Audio and talk switch alike on the live client: on stores what Devlink
// answered in the session's field, off stops it and clears the field.
template <typename Start, typename Stop>
int32_t SwitchLiveMedia(StreamSession* live, std::atomic<int32_t> StreamSession::*field, int32_t on,
                        Start start, Stop stop)
{
    const intptr_t client = LiveClient(live);
    if (!client) {
        Log("why OpenAudio with null???????????\n");
        if (live)
            live->*field = 0;
        return 0;
    }
    if (on) {
        live->*field = start(client);
        return live->*field;
    }
    stop(client);
    live->*field = 0;
    return 1;
}

}  // namespace

int32_t CIDevice::PlayAudio(int32_t on)
{
    return SwitchLiveMedia(m_liveSession.load(), &StreamSession::audio, on, Devlink().ClientPlayAudio,
                           Devlink().ClientStopAudio);
}

int32_t CIDevice::Talk(int32_t on)
{
    return SwitchLiveMedia(m_liveSession.load(), &StreamSession::talk, on, Devlink().ClientStartTalk,
                           Devlink().ClientStopTalk);
}

int32_t CIDevice::GetClientParam(StreamInfo* info)
{
    const StreamSession* live = m_liveSession.load();
    if (!live || GetClientState(live->streamIndex) != kClientRunning)
        return 0;
    return Devlink().GetClientParam(live->client, info);
}

int32_t CIDevice::PTZControl(int32_t command, int32_t value)
{
    const intptr_t client = PtzClient(*this);
    if (!client || value == kNoPtzValue) {
        Log("why PTZCommand with null???????????\n");
        return 0;
    }
    if (!Devlink().ClientPTZCtrl(client, command, value, &PTZZoomCallback))
        return 0;
    if (StreamSession* live = m_liveSession.load())
        live->ptzCentre = command == kPtzCentre ? 1 : 0;
    return 1;
}

int32_t CIDevice::GetZoomStep()
{
    const intptr_t client = PtzClient(*this);
    if (!client) {
        Log("why handle with null???????????\n");
        return 0;
    }
    return Devlink().ClientGetZoomStep(client);
}

int32_t CIDevice::NVRPTZControl(int32_t command, int32_t speed, const char16_t* channel, int32_t value)
{
    const intptr_t client = PtzClient(*this);
    if (!client)
        return 0;
    char ansi[kRecorderChannelBytes];
    tarvo::store::WideToAnsi(ansi, kRecorderChannelBytes, channel ? channel : u"");  // too long: sent empty
    // The text goes into a header line of the recorder's request.
    if (!IsOneField(ansi))
        return 0;
    return Devlink().ClientNVRPTZCtrl(client, command, speed, ansi, value) != 0 ? 1 : 0;
}

int32_t CIDevice::SetVideoParam(int32_t value1, int32_t value2, int32_t value3, int32_t selector)
{
    const intptr_t client = LiveClient(m_liveSession.load());
    if (!client) {
        Log("why SetShowParam with null???????????\n");
        return 0;
    }
    return Devlink().ClientSetVideoParam(client, value1, value2, value3, selector);
}

int32_t CIDevice::GetVideoParam(uint8_t* value1, uint8_t* value2, uint8_t* value3)
{
    const intptr_t client = LiveClient(m_liveSession.load());
    if (!client) {
        Log("why GetShowParam with null???????????\n");
        return 0;
    }
    return Devlink().ClientGetVideoParam(client, value1, value2, value3);
}

int32_t CIDevice::RefreshWindow()
{
    const intptr_t client = LiveClient(m_liveSession.load());
    return client ? Devlink().ClientRefreshWnd(client) : 0;
}

int32_t CIDevice::StartAlarmOut() { return SwitchAlarmOut(*this, true); }

int32_t CIDevice::StopAlarmOut() { return SwitchAlarmOut(*this, false); }

std::string CIDevice::AlarmOutHostToLookUp() const { return GetHostType() == kHostName ? AlarmOutHost(*this) : std::string(); }

void CIDevice::SetLocalRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (const intptr_t client = LiveClient(m_liveSession.load()))
        Devlink().SetLocalRect(client, left, top, right, bottom);
}

void CIDevice::ShowLocalRect(int32_t on)
{
    if (const intptr_t client = LiveClient(m_liveSession.load()))
        Devlink().ShowLocalRect(client, on);
}

ClientState CIDevice::GetClientState(int32_t streamIndex)
{
    if (streamIndex != 0 && streamIndex != 1)
        return kClientNone;
    const intptr_t client = SessionAt(streamIndex).client;
    return client ? StateOf(Devlink().GetClientState(client)) : kClientNone;
}

}  // namespace devicemodel
