/*
 * Holds one device's settings record with a mask of what changed, and reports the state of its
 * live and recording sessions. Most setters go through SetMarked, which sets a mask bit only when
 * the value differs; those using StoreField leave the mask alone. Record fields are read and
 * written under m_fieldLock, while session state is read through atomic pointers without it. Many
 * methods give only a neutral answer here, for kinds of device that lack the feature; CChannel and
 * CDVS replace some of them.
 */
#include "devicemodel/CIDevice.h"

#include <algorithm>

#include "devicemodel/DeviceServices.h"
#include "devicemodel/DevlinkCalls.h"
#include "store/CommonHelpers.h"

namespace devicemodel {

namespace {

// For the setters where null clears the text (description and relay host); name, host, user and
// password ignore null instead.
std::u16string TextOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// A host in the device code page as the recorder requests hand it to the
// lookup, terminator included.
constexpr int kRequestHostBytes = 255;

// String IDs of the type names, by Type.
int TypeTextId(int32_t type)
{
    // 0 stands for a type without a name, which GetTypeText turns into an empty text.
    switch (type) {
    case kDeviceDvs: return 151;
    case kDeviceChannel: return 150;
    case kDeviceIpCamera: return 239;
    case kDeviceRelayServer: return 265;
    case kDeviceRecorder: return 361;
    default: return 0;
    }
}

}  // namespace

CIDevice::CIDevice() = default;

// Copies the record without going through the setters, so loading a device marks nothing as
// changed.
CIDevice::CIDevice(const DeviceRecord& record) : m_record(record) {}

// The derived parts are already destroyed at this point, so a virtual call made from here reaches
// this class's version.
CIDevice::~CIDevice()
{
    // Every session with a client, not only those in use: a client left
    // connected by a failed start would otherwise outlive its user value.
    StopSession(0);
    StopSession(1);
}

// Compares, stores and marks under one lock, so nobody sees a new value without its bit. Setting a
// port of 554 to 554 again leaves the mask as it is; setting it to 8554 adds the bit.
template <class T>
void CIDevice::SetMarked(T DeviceRecord::*field, const T& value, uint32_t bit)
{
    std::lock_guard lock(m_fieldLock);
    if (m_record.*field != value) {
        m_record.*field = value;
        m_changeMask |= bit;
    }
}

int32_t CIDevice::GetType() const { return Field(&DeviceRecord::Type); }

void CIDevice::SetType(int32_t type)
{
    // Other types, relay server and recorder included, are ignored without a sign to the caller.
    // An accepted type is marked even if it equals the old one.
    if (type != kDeviceDvs && type != kDeviceChannel && type != kDeviceIpCamera)
        return;
    std::lock_guard lock(m_fieldLock);
    m_record.Type = type;
    m_changeMask |= kChangeGeneral;
}

std::u16string CIDevice::GetTypeText() const
{
    const int id = TypeTextId(GetType());
    ITextSource* texts = GetDeviceServices().texts;
    // The text source is null until the services are set and again after they are emptied at exit.
    return id && texts ? texts->TranslateString(id) : std::u16string();
}

uint32_t CIDevice::GetID() const { return Field(&DeviceRecord::ID); }

void CIDevice::SetID(uint32_t id)
{
    // 0 is refused because it means "no device", as in CChannel::GetParentID. Any other ID is
    // marked, even an unchanged one.
    if (id == 0)
        return;
    std::lock_guard lock(m_fieldLock);
    m_record.ID = id;
    m_changeMask |= kChangeGeneral;
}

uint32_t CIDevice::GetParentID() const { return Field(&DeviceRecord::ParentID); }

std::u16string CIDevice::GetName() const { return Field(&DeviceRecord::Name); }

void CIDevice::SetName(const char16_t* name)
{
    // Null keeps the old name; an empty text does replace it.
    if (name)
        SetMarked(&DeviceRecord::Name, std::u16string(name), kChangeName);
}

int32_t CIDevice::GetHostType() const { return Field(&DeviceRecord::HostType); }

void CIDevice::SetHostType(int32_t hostType)
{
    // A value that is neither of the two host types leaves both the field and the mask alone.
    if (hostType == kHostAddress || hostType == kHostName)
        SetMarked(&DeviceRecord::HostType, hostType, kChangeHost);
}

int32_t CIDevice::GetParentRegionID() const { return Field(&DeviceRecord::ParentRegionID); }

void CIDevice::SetParentRegionID(int32_t id) { SetMarked(&DeviceRecord::ParentRegionID, id, kChangeGeneral); }

std::u16string CIDevice::GetHost() const { return Field(&DeviceRecord::Host); }

void CIDevice::SetHost(const char16_t* host)
{
    if (host)
        SetMarked(&DeviceRecord::Host, std::u16string(host), kChangeHost);
}

int32_t CIDevice::GetRtspPort() const { return Field(&DeviceRecord::RtspPort); }

void CIDevice::SetRtspPort(int32_t port) { SetMarked(&DeviceRecord::RtspPort, port, kChangeRtspPort); }

int32_t CIDevice::GetHttpPort() const { return Field(&DeviceRecord::HttpPort); }

void CIDevice::SetHttpPort(int32_t port)
{
    // Unlike SetRtspPort this marks the port even when it is unchanged.
    std::lock_guard lock(m_fieldLock);
    m_record.HttpPort = port;
    m_changeMask |= kChangeHttpPort;
}

int32_t CIDevice::GetPlayStreamMode() const { return Field(&DeviceRecord::PlayStreamMode); }

void CIDevice::SetPlayStreamMode(int32_t mode) { SetMarked(&DeviceRecord::PlayStreamMode, mode, kChangePlayStreamMode); }

int32_t CIDevice::GetLiveStreamIndex() const
{
    // A running session decides first, then the stream of a reserved view, and without either the
    // answer is 1. Loading the pointer once makes the test and the read use the same session.
    if (const StreamSession* live = m_liveSession.load())
        return live->streamIndex;
    return m_reservedView.load() ? m_reservedStream.load() : 1;
}

int32_t CIDevice::GetRecStreamMode() const { return Field(&DeviceRecord::RecStreamMode); }

void CIDevice::SetRecStreamMode(int32_t mode) { SetMarked(&DeviceRecord::RecStreamMode, mode, kChangeRecStreamMode); }

int32_t CIDevice::GetProtocol() const { return Field(&DeviceRecord::Protocol); }

void CIDevice::SetProtocol(int32_t protocol) { SetMarked(&DeviceRecord::Protocol, protocol, kChangeProtocol); }

std::u16string CIDevice::GetDescribe() const { return Field(&DeviceRecord::Describe); }

void CIDevice::SetDescribe(const char16_t* text) { SetMarked(&DeviceRecord::Describe, TextOf(text), kChangeDescribe); }

std::u16string CIDevice::GetUser() const { return Field(&DeviceRecord::User); }

void CIDevice::SetUser(const char16_t* user)
{
    if (user)
        SetMarked(&DeviceRecord::User, std::u16string(user), kChangeUser);
}

std::u16string CIDevice::GetPassword() const { return Field(&DeviceRecord::Password); }

void CIDevice::SetPassword(const char16_t* password)
{
    if (password)
        SetMarked(&DeviceRecord::Password, std::u16string(password), kChangePassword);
}

int32_t CIDevice::GetChannelCount() const { return Field(&DeviceRecord::ChannelCount); }

void CIDevice::SetChannelCount(int32_t count) { SetMarked(&DeviceRecord::ChannelCount, count, kChangeGeneral); }

int32_t CIDevice::RemoveChannel(int32_t) { return 0; }

// This class keeps no cookie: the setter drops its argument and the getter stays empty.
std::u16string CIDevice::GetLoginCookie() const { return {}; }

void CIDevice::SetLoginCookie(const char16_t*) {}

int32_t CIDevice::GetChannelNum() const { return Field(&DeviceRecord::ChannelNum); }

void CIDevice::SetChannelNum(int32_t channel) { SetMarked(&DeviceRecord::ChannelNum, channel, kChangeChannelNum); }

int32_t CIDevice::GetTrigger(int32_t index) const
{
    // An index out of range reads as 0, which a stored 0 cannot be told from.
    if (index < 0 || index >= DeviceRecord::kTriggerCount)
        return 0;
    std::lock_guard lock(m_fieldLock);
    return m_record.TriggerID[size_t(index)];
}

int32_t CIDevice::SetTrigger(int32_t index, int32_t id)
{
    if (index < 0 || index >= DeviceRecord::kTriggerCount)
        return 0;
    std::lock_guard lock(m_fieldLock);
    int32_t& entry = m_record.TriggerID[size_t(index)];
    if (entry != id) {
        entry = id;
        // Only entries 0 (motion) and 1 (input) have a mask bit; a change to any other entry is
        // stored without a mark. The casts give all branches the same unsigned type.
        m_changeMask |= index == 0 ? uint32_t(kChangeTriggerMotion) : index == 1 ? uint32_t(kChangeTriggerInput)
                                                                                 : 0u;
    }
    // 1 means that the index was valid, not that the value changed.
    return 1;
}

int32_t CIDevice::GetRecScheduleID() const { return Field(&DeviceRecord::RecScheduleID); }

void CIDevice::SetRecScheduleID(int32_t id) { SetMarked(&DeviceRecord::RecScheduleID, id, kChangeGeneral); }

int32_t CIDevice::GetTransType() const { return Field(&DeviceRecord::TransType); }

void CIDevice::SetTransType(int32_t type) { SetMarked(&DeviceRecord::TransType, type, kChangeTransType); }

std::u16string CIDevice::GetTransSvrHost() const { return Field(&DeviceRecord::TransSvrHost); }

void CIDevice::SetTransSvrHost(const char16_t* host)
{
    SetMarked(&DeviceRecord::TransSvrHost, TextOf(host), kChangeTransSvrHost);
}

int32_t CIDevice::GetTransSvrPort() const { return Field(&DeviceRecord::TransSvrPort); }

void CIDevice::SetTransSvrPort(int32_t port) { SetMarked(&DeviceRecord::TransSvrPort, port, kChangeTransSvrPort); }

int32_t CIDevice::GetTransChannelID() const { return Field(&DeviceRecord::TransChannelID); }

void CIDevice::SetTransChannelID(int32_t id) { SetMarked(&DeviceRecord::TransChannelID, id, kChangeTransChannelID); }

int32_t CIDevice::GetOnlineState() const { return Field(&DeviceRecord::OnlineState); }

// The state goes into the record without a mask bit, so a device going on or off line does not
// count as an edited setting.
void CIDevice::SetOnlineState(int32_t state) { StoreField(&DeviceRecord::OnlineState, state); }

int32_t CIDevice::GetTransSvrHostType() const { return Field(&DeviceRecord::TransSvrHostType); }

void CIDevice::SetTransSvrHostType(int32_t hostType)
{
    // The relay host's type shares its mask bit with the relay host's text.
    if (hostType == kHostAddress || hostType == kHostName)
        SetMarked(&DeviceRecord::TransSvrHostType, hostType, kChangeTransSvrHost);
}

int32_t CIDevice::GetParentGroupID() const { return Field(&DeviceRecord::ParentGroupID); }

void CIDevice::SetParentGroupID(int32_t id) { SetMarked(&DeviceRecord::ParentGroupID, id, kChangeParentGroupID); }

int32_t CIDevice::GetGroupSeq() const { return Field(&DeviceRecord::GroupSeq); }

void CIDevice::SetGroupSeq(int32_t seq) { SetMarked(&DeviceRecord::GroupSeq, seq, kChangeGroupSeq); }

std::u16string CIDevice::GetDescribeText() const { return GetDescribe(); }

// Writes the same field as SetDescribe but marks it as a general change, so the two setters cannot
// be swapped freely.
void CIDevice::SetDescribeText(const char16_t* text) { SetMarked(&DeviceRecord::Describe, TextOf(text), kChangeGeneral); }

int32_t CIDevice::GetPerformance() const { return Field(&DeviceRecord::Performance); }

void CIDevice::SetPerformance(int32_t delayMs)
{
    {
        std::lock_guard lock(m_fieldLock);
        // An unchanged delay ends here, before the running view is touched.
        if (m_record.Performance == delayMs)
            return;
        m_record.Performance = delayMs;
        m_changeMask |= kChangePerformance;
    }
    // The inner block has released m_fieldLock by now, so the two locks are not held together
    // here. This one is held over both the test of the client and the call.
    std::lock_guard lock(m_connectionLock);
    const StreamSession* live = m_liveSession.load();
    // A session may have no client yet; the delay is then only kept in the record.
    if (live && live->client)
        Devlink().SetLiveViewPerformance(live->client, delayMs);
}

void CIDevice::SetField37(int32_t value) { StoreField(&DeviceRecord::Field37, value); }

int32_t CIDevice::GetField37() const { return Field(&DeviceRecord::Field37); }

int32_t CIDevice::GetField36() const { return Field(&DeviceRecord::Field36); }

void CIDevice::SetField36(int32_t value) { StoreField(&DeviceRecord::Field36, value); }

void CIDevice::SetBackgroundRecord(int32_t on) { SetMarked(&DeviceRecord::BackgroundRecord, on, kChangeGeneral); }

int32_t CIDevice::GetBackgroundRecord() const { return Field(&DeviceRecord::BackgroundRecord); }

void CIDevice::GetDeviceRecord(DeviceRecord& out) const
{
    // One lock over the whole copy gives a consistent set of fields, which a row of getter calls
    // would not. The copy holds the object's own values, for a channel not those forwarded from
    // its parent.
    std::lock_guard lock(m_fieldLock);
    out = m_record;
}

void CIDevice::RestoreDeviceRecord(const DeviceRecord& record)
{
    std::lock_guard lock(m_fieldLock);
    // Replaces every field, type and ID included, without the checks of the setters, and leaves
    // the change mask as it was.
    m_record = record;
}

int32_t CIDevice::GetMonitorIndex() const
{
    // The monitor index lies outside the record, so neither copying nor restoring a record affects
    // it.
    std::lock_guard lock(m_fieldLock);
    return m_monitorIndex;
}

void CIDevice::SetMonitorIndex(int32_t index)
{
    std::lock_guard lock(m_fieldLock);
    m_monitorIndex = index;
}

int32_t CIDevice::GetPTZSpeed() const { return Field(&DeviceRecord::PTZSpeed); }

void CIDevice::SetPTZSpeed(int32_t speed) { StoreField(&DeviceRecord::PTZSpeed, speed); }

int32_t CIDevice::GetPTZPollInterval() const { return Field(&DeviceRecord::PTZPollInterval); }

void CIDevice::SetPTZPollInterval(int32_t seconds) { StoreField(&DeviceRecord::PTZPollInterval, seconds); }

std::vector<uint32_t> CIDevice::GetPTZPresetList() const { return Field(&DeviceRecord::PTZPreset); }

void CIDevice::GetPTZPresetList(std::vector<uint32_t>& out) const
{
    std::lock_guard lock(m_fieldLock);
    // Appends to what the caller's list already holds, so a reused list has to be emptied first.
    out.insert(out.end(), m_record.PTZPreset.begin(), m_record.PTZPreset.end());
}

void CIDevice::SetPTZPresetList(const std::vector<uint32_t>* presets)
{
    // Null clears the list. The current preset is not reset here; NextPTZPreset copes with one
    // that is no longer listed.
    StoreField(&DeviceRecord::PTZPreset, presets ? *presets : std::vector<uint32_t>());
}

int32_t CIDevice::GetPTZEnableAutoPoll() const { return Field(&DeviceRecord::PTZEnableAutoPoll); }

void CIDevice::SetPTZEnableAutoPoll(int32_t on) { StoreField(&DeviceRecord::PTZEnableAutoPoll, on); }

uint32_t CIDevice::GetLastPollTick() const
{
    std::lock_guard lock(m_fieldLock);
    return m_lastPollTick;
}

void CIDevice::SetLastPollTick(uint32_t tick)
{
    std::lock_guard lock(m_fieldLock);
    m_lastPollTick = tick;
}

// Steps through the preset list in a circle and remembers the position by preset number, not by
// index, so the list may change between calls. With 3, 7, 9 the calls give 3, 7, 9 and then 3
// again; if 7 is removed while it is current, the next call gives 3.
int32_t CIDevice::NextPTZPreset()
{
    std::lock_guard lock(m_fieldLock);
    const std::vector<uint32_t>& list = m_record.PTZPreset;
    // An empty list gives -1 and keeps the remembered preset.
    if (list.empty())
        return -1;
    auto at = std::find(list.begin(), list.end(), static_cast<uint32_t>(m_currentPreset));
    // -1 means that no preset was chosen yet. It is tested by itself because the cast above turns
    // it into 4294967295, which a list entry could equal. The test for end() must come before at +
    // 1 is formed.
    const bool restart = m_currentPreset == -1 || at == list.end() || at + 1 == list.end();
    m_currentPreset = static_cast<int32_t>(restart ? list.front() : *(at + 1));
    return m_currentPreset;
}

void CIDevice::SetKeepConnection(int32_t keep)
{
    std::lock_guard lock(m_fieldLock);
    m_keepConnection = keep;
}

CIDevice* CIDevice::GetChannel(int32_t) const { return nullptr; }

// Without channel slots every add is refused with -1, the same answer CDVS gives for a bad index.
int32_t CIDevice::AddChannel(CIDevice*, int32_t) { return -1; }

CIDevice* CIDevice::GetParent() const { return nullptr; }

int32_t CIDevice::AttachParent(CIDevice*) { return 0; }

int32_t CIDevice::GetParentType() const { return 0; }

// The result of Reserved116 is dropped, so the answer is 1 whatever a derived class returns there.
int32_t CIDevice::Reserved93()
{
    Reserved116();
    return 1;
}

int32_t CIDevice::Reserved99() { return 0; }

// There is no alarm connection at this level, so connecting and disconnecting both report 1
// without doing anything.
int32_t CIDevice::ConnectAlarm() { return 1; }

int32_t CIDevice::DisconnectAlarm() { return 1; }

int32_t CIDevice::Reserved105() { return 0; }

void CIDevice::Reserved112(int32_t) {}

void CIDevice::SetInRecordSchedule(int32_t on)
{
    std::lock_guard lock(m_fieldLock);
    m_inRecordSchedule = on;
}

int32_t CIDevice::Reserved116() { return 0; }

// Gives the host name that still needs a lookup, or an empty text when the host is an address or
// does not convert into the buffer. Both getters can be overridden, so a channel of an encoder
// yields the encoder's host.
std::string CIDevice::OwnHostToLookUp() const
{
    char ansi[kRequestHostBytes];
    if (GetHostType() != kHostName || !tarvo::store::WideToAnsi(ansi, kRequestHostBytes, GetHost()))
        return {};
    // The local buffer is copied into the returned string before it goes away.
    return ansi;
}

int32_t CIDevice::GetTalkChannels(int32_t) { return 1; }

int32_t CIDevice::SetVoiceChannel(int32_t) { return 1; }

int32_t CIDevice::SetTalkChannel(int32_t, int32_t) { return 1; }

int32_t CIDevice::GetNVRChannels(NVRChannelList*, int32_t) { return 0; }

// This and the other preset calls below answer 1 with their output arguments untouched, so 1 alone
// does not show that a list was filled.
int32_t CIDevice::GetPTZPresets(int32_t, PresetList*, int32_t) { return 1; }

int32_t CIDevice::SetPTZPreset(int32_t, int32_t*, const char16_t*, int32_t) { return 1; }

int32_t CIDevice::RemovePTZPreset(int32_t, int32_t, int32_t) { return 1; }

int32_t CIDevice::GotoPTZPreset(int32_t, int32_t, int32_t) { return 1; }

int32_t CIDevice::GetServerChannels(RelayChannelReply*) { return 0; }

int32_t CIDevice::UpdateServerChannel(const RelayChannelRequest*, RelayChannelReply*) { return 0; }

int32_t CIDevice::IsViewStarted() const
{
    // One load serves both the test and the read, so a session ending in between cannot turn the
    // tested pointer into null.
    const StreamSession* live = m_liveSession.load();
    return live ? live->view.load() : 0;
}

// A reserved view counts as well, so this can be 1 while IsViewStarted is still 0.
int32_t CIDevice::IsViewing() const { return m_liveSession.load() || m_reservedView.load() ? 1 : 0; }

int32_t CIDevice::IsRecording() const
{
    const StreamSession* record = m_recordSession.load();
    // A non-zero value from the session is passed on as it is, so callers should test for non-zero
    // and not for 1. A reservation is asked only when the session reports 0 or there is none.
    if (const int32_t recording = record ? record->recording.load() : 0)
        return recording;
    return m_reservedRecord.load() ? 1 : 0;
}

int32_t CIDevice::Reserved135() const
{
    const StreamSession* record = m_recordSession.load();
    return record ? record->spareFlag.load() : 0;
}

int32_t CIDevice::IsAudioOn() const
{
    // Audio, talk and PTZ centring belong to the live session, so all three read 0 as soon as
    // there is no live view.
    const StreamSession* live = m_liveSession.load();
    return live ? live->audio.load() : 0;
}

int32_t CIDevice::IsTalkOn() const
{
    const StreamSession* live = m_liveSession.load();
    return live ? live->talk.load() : 0;
}

int32_t CIDevice::IsPTZCentreOn() const
{
    const StreamSession* live = m_liveSession.load();
    return live ? live->ptzCentre.load() : 0;
}

int32_t CIDevice::Reserved139() const { return 0; }

int32_t CIDevice::IsInRecordSchedule() const
{
    std::lock_guard lock(m_fieldLock);
    return m_inRecordSchedule;
}

uint32_t CIDevice::GetChangeMask() const
{
    std::lock_guard lock(m_fieldLock);
    return m_changeMask;
}

void CIDevice::SetChangeMask(uint32_t mask)
{
    std::lock_guard lock(m_fieldLock);
    // Replaces the whole mask instead of adding bits, so passing 0 clears every mark.
    m_changeMask = mask;
}

int32_t CIDevice::GetKeepConnection() const
{
    std::lock_guard lock(m_fieldLock);
    return m_keepConnection;
}

std::u16string CIDevice::GetRecordPath() const
{
    std::lock_guard lock(m_fieldLock);
    return m_recordPath;
}

std::string CIDevice::NameForLog() const
{
    // Has room for 1023 bytes of UTF-8 and the terminator; a character outside ASCII takes two to
    // four of them.
    char utf8[1024];
    tarvo::store::WideToUtf8(utf8, GetName());
    return utf8;
}

}  // namespace devicemodel
