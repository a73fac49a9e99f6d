/*
 * Turns window messages into work on the device map, the video panes and the frame. Handle unpacks
 * the two parameters, checks device pointers against the map and passes control to one handler; an
 * empty result tells the caller that the message was not consumed. Device events split by class
 * into alarms, stream states and recording states. Found devices are checked, named, given a login
 * and stored in the map, and BeginSearch and EndSearch bound how long that login is remembered.
 * Channel rebuilds are handed to m_rebuilds, while m_rebuilding admits one per device at a time.
 */
#include "client/shell/FrameMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sharedwindows/DeviceMenu.h"
#include "client/liveview/CVideoPane.h"
#include "client/liveview/CVideoPaneSet.h"
#include "client/liveview/CVideoPlayer.h"
#include "client/shell/AlarmFeed.h"
#include "client/shell/DeviceMapOperations.h"
#include "devicemodel/CChannel.h"
#include "devicemodel/CDVS.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/ChannelRebuild.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/OperatorRights.h"
#include "devlink/devlink.h"
#include "log/Log.h"
#include "protectedstore/ProtectedStore.h"
#include "store/CommonHelpers.h"
#include "ui/Codes.h"
#include "ui/Cursor.h"
#include "ui/Messages.h"

namespace client {

namespace {

constexpr tarvo::protectedstore::ProtectedKey kDefaultDevicePasswordKey{"Client", "default device password"};
// Counted in UTF-16 units, including any suffix that makes the name unique.
constexpr size_t kMaxNameLength = 31;
constexpr int32_t kFoundIntercom = 8;  // the search's "type" of a door intercom

// What a found device's record says, each with its default when missing.
int32_t NumberOf(const DevicePropertyMap& map, const char* key, int32_t defaultValue)
{
    // A value of the wrong kind counts as missing, so a port sent as text gives the default too.
    const auto it = map.find(key);
    return it != map.end() && it->second.kind == DeviceProperty::kNumber ? it->second.number : defaultValue;
}

std::u16string TextOf(const DevicePropertyMap& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && it->second.kind == DeviceProperty::kText ? it->second.text.toStdU16String()
                                                                       : std::u16string();
}

std::u16string Utf16(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

}  // namespace

// The store is asked at each call, and the built-in text is used only when it holds no value.
std::u16string DefaultDevicePassword()
{
    return Utf16(tarvo::protectedstore::ProtectedStore().Get(kDefaultDevicePasswordKey).value_or("tvkor"));
}

FrameMessages::FrameMessages(devicemodel::DeviceMap& devices, devicemodel::ChannelRebuild& rebuild, Host& host, int32_t maxObjects)
    : m_devices(devices), m_rebuild(rebuild), m_host(host), m_maxObjects(maxObjects)
{
}

// Compares addresses without dereferencing the pointer, because the device may have been deleted
// since the message was sent. The result is null then, and the callers drop the message.
devicemodel::CIDevice* FrameMessages::KnownDevice(uintptr_t pointer) const
{
    if (pointer == 0) return nullptr;
    for (const auto& [id, device] : m_devices.Devices())
        if (reinterpret_cast<uintptr_t>(device.get()) == pointer) return device.get();
    return nullptr;
}

// Tab numbers double as pane numbers, so tab 0 is pane 0. Tabs beyond the last pane, no active tab
// and a missing pane set all give -1, which callers must test before indexing.
int FrameMessages::ActivePane() const
{
    CVideoPaneSet* panes = const_cast<Host&>(m_host).Panes();
    const int tab = m_host.ActiveTab();
    if (!panes || tab < 0 || tab >= panes->PaneCount()) return -1;
    return tab;
}

std::optional<ui::LResult> FrameMessages::Handle(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    // A double click on the caption changes the window size, so it needs the same right as the
    // system commands below. Answering 0 consumes the message, while an empty result lets it go
    // on.
    case ui::WM_NCLBUTTONDBLCLK:
        if (!m_host.CheckRight(devicemodel::kRightMinMax, true)) return 0;
        return std::nullopt;
    case ui::WM_SYSCOMMAND: {
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing: 0xF122 is compared as 0xF120.
        const ui::WParam command = w & 0xFFF0;
        if ((command == ui::SC_MINIMIZE || command == ui::SC_RESTORE) && !m_host.CheckRight(devicemodel::kRightMinMax, true))
            return 0;  // the window layer puts a refused minimise back
        return std::nullopt;
    }
    case devicemodel::kMsgDeviceEvent:
        // The upper word of w is the event class and the lower word the code: 0x00020005 means
        // class 2, code 5. The device id and the stream are both packed into l.
        OnDeviceEvent(static_cast<uint32_t>(w >> 16) & 0xFFFF, static_cast<uint32_t>(w & 0xFFFF), devicemodel::DeviceEventId(l),
                      devicemodel::DeviceEventStream(l));
        return 0;
    case sharedwindows::kMsgStartLiveView:
        if (devicemodel::CIDevice* device = KnownDevice(w)) OnLiveViewRequest(device);
        return 0;
    case devicemodel::kMsgDeviceState:
        if (devicemodel::CIDevice* device = KnownDevice(w))
            if (devicemodel::IDeviceTree* tree = devicemodel::GetDeviceServices().deviceTree) tree->RefreshDeviceIcon(device);
        return 0;
    case sharedwindows::kMsgDeviceClicked:
        if (devicemodel::CIDevice* device = KnownDevice(w)) OnDeviceClicked(device);
        return 0;
    case sharedwindows::kMsgRebuildChannels:
        if (devicemodel::CIDevice* device = KnownDevice(w)) RebuildChannels(device->GetID(), static_cast<int>(l));
        return 0;
    case sharedwindows::kMsgToggleDeviceRecord:
        // Here the device travels in l and the number in w, the reverse of the device messages
        // above.
        if (devicemodel::CIDevice* device = KnownDevice(static_cast<uintptr_t>(l)))
            if (CVideoPaneSet* panes = m_host.Panes()) panes->ToggleDeviceRecord(static_cast<int>(w), device);
        return 0;
    case kMsgPaneTabClicked:
        OnPaneTabClicked(static_cast<int>(w), static_cast<int>(l));
        return 0;
    case kMsgOpenAllVideo: {
        // The cursor lasts until the end of this block and so covers the whole call.
        ui::WaitCursor wait;
        m_host.OpenAllVideo();
        return 0;
    }
    case kMsgCloseAllVideo: {
        ui::WaitCursor wait;
        m_host.CloseAllVideo();
        return 0;
    }
    case kDeviceSearchAddMessage:
        // The answer returns to the search as the message result, so this message has to be sent
        // and not posted. The property map is only borrowed for the call.
        return OnSearchResult(reinterpret_cast<const DevicePropertyMap*>(l));
    case kMsgRelayCameraFound:
        OnRelayCameraFound(static_cast<uint32_t>(w), static_cast<uint32_t>(l));
        return 0;
    default:
        return std::nullopt;
    }
}

// ---- Channel rebuilds

void FrameMessages::RebuildChannels(uint32_t deviceId, int errorFlag)
{
    // A second request for a device whose rebuild has not finished is dropped, along with its
    // error flag.
    if (!m_rebuilding.insert(deviceId).second) return;
    // One cursor serves all rebuilds: the first creates it and the last to finish removes it. With
    // devices 5 and 9 under way, the end of 5 leaves it showing.
    if (!m_rebuildCursor) m_rebuildCursor.emplace(ui::WaitCursor::Kind::Background);
    devicemodel::ChannelRebuild* rebuild = &m_rebuild;
    // The work captures the id and not a device pointer, so a device deleted meanwhile leaves
    // nothing dangling here. It also stays away from this object's members; the set and the cursor
    // are changed only in the second function.
    m_rebuilds.run([rebuild, deviceId, errorFlag](std::stop_token) { rebuild->BuildChannelsById(deviceId, errorFlag, 0); },
                   [this, deviceId] {
                       m_rebuilding.erase(deviceId);
                       if (m_rebuilding.empty()) m_rebuildCursor.reset();
                   });
}

// ---- Device events

void FrameMessages::OnDeviceEvent(uint32_t eventClass, uint32_t code, uint32_t deviceId, int32_t stream)
{
    // A device deleted since Devlink posted the event is no longer here.
    devicemodel::CIDevice* device = m_devices.Find(deviceId);
    if (!device) return;
    // Alarm classes are settled first and leave at once, so the switch below sees only the
    // remaining classes.
    if (const std::optional<int32_t> type = AlarmTypeOfEventClass(eventClass)) {
        m_host.FeedAlarm(*type, stream, *device);
        return;
    }
    switch (eventClass) {
    case EVENT_STREAM:
        OnStreamStatus(*device, code, stream);
        break;
    case EVENT_RECORD:
        OnRecording(*device, code);
        break;
    case EVENT_RECORDER_ALARM:
        // Two numbers share the code, the second in the low byte: 0x0203 gives 2 and 3.
        m_host.RecorderAlarm(static_cast<int32_t>(code >> 8), static_cast<int32_t>(code & 0xFF), *device);
        break;
    default:
        break;
    }
}

void FrameMessages::OnStreamStatus(devicemodel::CIDevice& device, uint32_t code, int32_t stream)
{
    CVideoPaneSet* panes = m_host.Panes();
    // Both can be true at once, when the device plays and records the same stream. A lost stream
    // then stops the player as well as the recording.
    const bool liveStream = stream == device.GetPlayStreamMode();
    const bool recordStream = stream == device.GetRecStreamMode();
    if (code == STREAM_GAVE_UP && panes) {
        // The stream is gone for good: its player empties (the last device
        // stays for the player's play button), its recording ends.
        if (liveStream) panes->StopDevice(&device, 0);
        if (recordStream && device.IsRecording()) panes->RecordDevice(&device, 0, 1, 0);
    }
    // Looked up only after the stop above, so the zoom label and caption steps work with what the
    // stop left. A found player also implies that panes is not null, which the caption line relies
    // on.
    CVideoPlayer* player = panes ? panes->FindPlayerOfDevice(&device) : nullptr;
    if (code == STREAM_RUNNING && player && player->Selected()) m_host.RefreshZoomLabel(&device);
    if (liveStream && player) panes->UpdateDeviceCaption(&device);
    if (recordStream)
        if (devicemodel::IDeviceList* list = devicemodel::GetDeviceServices().deviceList)
            list->UpdateDeviceColumn(&device, devicemodel::DeviceListUpdate::kRecordStream, static_cast<int>(code));
}

void FrameMessages::OnRecording(devicemodel::CIDevice& device, uint32_t code)
{
    devicemodel::IDeviceList* list = devicemodel::GetDeviceServices().deviceList;
    switch (code) {
    case RECORD_ENDED: {
        // The record file is full: the recording goes on in a new file.
        // A device that no longer records (stopped in between) stays stopped.
        CVideoPaneSet* panes = m_host.Panes();
        if (!panes || !device.IsRecording()) return;
        // The flag is raised for the stop alone and cleared before the new recording starts. In
        // RecordDevice a second argument of 0 ends the recording and 1 begins one, so the order of
        // these calls must stay.
        device.SetKeepConnection(1);
        panes->RecordDevice(&device, 0, 1, 0);
        device.SetKeepConnection(0);
        Log("Record packet finish. device:%s", QString::fromStdU16String(device.GetName()).toUtf8().constData());
        panes->RecordDevice(&device, 1, 1, 0);
        break;
    }
    case RECORD_FAILED:
    case ALARM_RECORD_FAILED:
        // The frame hears of both failures, with the flag telling them apart. Only the ordinary
        // one resets the list column; a failed alarm recording leaves it as it was.
        m_host.RecordFailed(device, code == ALARM_RECORD_FAILED);
        if (list && code == RECORD_FAILED)
            list->UpdateDeviceColumn(&device, devicemodel::DeviceListUpdate::kRecordStopped, -1);
        break;
    case RECORD_STOPPED:
        if (list) list->UpdateDeviceColumn(&device, devicemodel::DeviceListUpdate::kRecordStopped, -1);
        break;
    case RECORD_STARTED:
        if (list) list->UpdateDeviceColumn(&device, devicemodel::DeviceListUpdate::kRecordStarted, -1);
        break;
    default:
        break;
    }
}

// ---- Requests of the tree, the list and the tab window

void FrameMessages::OnLiveViewRequest(devicemodel::CIDevice* device)
{
    // In any other play mode the request is ignored without a message.
    if (m_host.PlayMode() != 1) return;
    const int index = ActivePane();
    CVideoPane* pane = index >= 0 ? m_host.Panes()->Pane(index) : nullptr;
    if (!pane) return;
    // The first player without a device is taken, looking only at the windows the current layout
    // shows. In a layout of 4 with players 0 and 1 busy the device goes to 2; with all 4 busy it
    // goes to the selected player.
    for (int k = 0; k < pane->WindowCount() && k < CVideoPane::kPlayerCount; ++k)
        if (!pane->PlayerAt(k)->Device()) {
            pane->StartLiveViewAt(device, k);
            return;
        }
    pane->StartLiveView(device, pane->SelectedPlayer());
}

void FrameMessages::OnDeviceClicked(devicemodel::CIDevice* device)
{
    if (m_host.ExplorerVisible()) m_host.OpenWebPage(*device);
    const int index = ActivePane();
    // The pane is handed the device even if none of its players shows it; without an active pane
    // nothing is selected.
    if (CVideoPane* pane = index >= 0 ? m_host.Panes()->Pane(index) : nullptr) pane->SelectDevicePlayer(device);
}

void FrameMessages::OnPaneTabClicked(int before, int clicked)
{
    if (m_host.ActiveTab() < 0) return;
    CVideoPaneSet* panes = m_host.Panes();
    const int paneCount = panes ? panes->PaneCount() : 0;
    // A further monitor's pane shows inside the frame only while its tab is
    // active; leaving the tab puts it back on its monitor.
    if (before != 0 && before > 0 && before < paneCount) panes->RestorePaneWindow(before);
    // Pane 0 belongs to the tab window for good, so it is neither restored nor placed. Going from
    // tab 1 to tab 2 first puts pane 1 back, then brings pane 2 in and hides the buttons, which
    // belong to tab 0.
    if (clicked > 0 && clicked < paneCount) m_host.PlacePaneInTab(clicked);
    m_host.ShowTabButtons(clicked == 0);
}

// ---- Found devices

void FrameMessages::BeginSearch() { m_searchLogin = SearchLogin::NotAsked; }

// Forgets the answer together with the login, so the next search asks again and no password is
// kept between searches.
void FrameMessages::EndSearch()
{
    m_searchLogin = SearchLogin::NotAsked;
    m_searchUser.clear();
    m_searchPassword.clear();
}

// Found devices come back through Handle while the search runs, and the remembered login covers
// just this one call.
void FrameMessages::SearchDevices(ui::WindowHandle owner)
{
    BeginSearch();
    IDeviceSeach search;
    search.popupSearch(owner);
    EndSearch();
}

// Asks at most once per search. The fields are prefilled and then overwritten by the user's input.
// A refusal is remembered as well, so each further device of the same search is turned down
// without another question.
bool FrameMessages::TakeSearchLogin()
{
    if (m_searchLogin == SearchLogin::NotAsked) {
        m_searchUser = u"admin";
        m_searchPassword = DefaultDevicePassword();
        m_searchLogin = m_host.AskSearchLogin(m_searchUser, m_searchPassword) ? SearchLogin::Given
                                                                              : SearchLogin::Refused;
    }
    return m_searchLogin == SearchLogin::Given;
}

// Makes a reported name fit for the device map: unfit characters are replaced, an empty name
// becomes the address, the length is limited, and a number is added while the name is taken.
std::u16string FrameMessages::FoundDeviceName(std::u16string name, const std::u16string& address) const
{
    // The replacement is one for one, so a name made up only of bad characters becomes underscores
    // and does not count as empty.
    for (char16_t& c : name)
        if (c < 0x20 || c == 0x7F || tarvo::store::FindBadFileNameChar(std::u16string_view(&c, 1))) c = u'_';
    if (name.empty()) name = address;
    // Cut to a length, never between the two halves of a character.
    const auto cut = [](std::u16string text, size_t length) {
        if (text.size() <= length) return text;
        text.resize(length);
        // A high half left at the end has lost its partner to the cut and is dropped, which makes
        // the result one unit shorter than asked.
        if (QChar::isHighSurrogate(text.back())) text.pop_back();
        return text;
    };
    name = cut(name, kMaxNameLength);
    std::u16string unique = name;
    // Each try cuts the original name again, so suffixes do not pile up and the limit holds. A
    // taken name of 31 units is cut to 29 plus "_2"; from "_10" on, 28 units remain.
    for (int n = 2; !IsDeviceNameUnique(m_devices, unique, 0); ++n) {
        const std::u16string suffix = u"_" + QString::number(n).toStdU16String();
        unique = cut(name, kMaxNameLength - suffix.size()) + suffix;
    }
    return unique;
}

// Sets what searched and relayed cameras have in common; the callers add the login and store the
// device afterwards. The object must already be of its final class, because its type decides the
// protocol. The id is drawn from the map, but nothing is inserted here.
void FrameMessages::FillNewDevice(devicemodel::CIDevice& device, const std::u16string& host, const std::u16string& name,
                                  int32_t rtspPort, int32_t httpPort)
{
    device.SetHostType(1);
    device.SetTransSvrHostType(1);
    device.SetProtocol(device.GetType() == devicemodel::kDeviceRecorder ? 0 : 1);
    device.SetRtspPort(rtspPort);
    device.SetHttpPort(httpPort);
    device.SetHost(host.c_str());
    device.SetID(m_devices.NextDeviceId());
    device.SetName(name.c_str());
    device.SetChannelNum(1);
    device.SetPlayStreamMode(1);
}

// Every refusal that needs no login comes before the login question, so the user is asked only
// about a device that could be taken. The returned value tells the search why a device was turned
// down.
DeviceSearchAnswer FrameMessages::OnSearchResult(const DevicePropertyMap* properties)
{
    if (!properties) return kSearchAddNoAddress;
    const int32_t objects = static_cast<int32_t>(m_devices.Devices().size());
    if (objects >= m_maxObjects) {
        m_host.ShowErrorBox(kStrTooManyChannels);
        return kSearchAddFull;
    }
    const DevicePropertyMap& map = *properties;
    const int32_t rtspPort = NumberOf(map, "rtsp_port", 554);
    const int32_t type = NumberOf(map, "type", 3);
    const int32_t channels = std::min(NumberOf(map, "channel", 0), m_maxObjects - objects);
    const int32_t webPort = NumberOf(map, "web_port", 80);
    const int32_t https = NumberOf(map, "https", 0);
    const int32_t flag = NumberOf(map, "flag", 0);
    const std::u16string address = TextOf(map, "address");
    // A missing port has already become 554, so 0 here was reported as such.
    if (rtspPort == 0) return kSearchAddNoAddress;
    // The device is reached by its address: only a dotted IPv4 address is one.
    const std::string addressText = QString::fromStdU16String(address).toStdString();
    // The text must survive parsing and formatting unchanged. A host name cannot, since the
    // formatter writes only dotted numbers.
    if (tarvo::store::FormatDottedQuad(tarvo::store::ParseDottedQuad(addressText)) != addressText)
        return kSearchAddNoAddress;

    // Several devices may share an address (port forwarding): one is there
    // already when its RTSP port is the found one's too.
    for (const auto& [id, device] : m_devices.Devices()) {
        if (device->GetHostType() != 1 || device->GetHost() != address || device->GetRtspPort() != rtspPort) continue;
        // A relay server, or a channel whose parent is not an encoder, may share the address and
        // port without blocking the new device. A channel of an encoder does block it.
        const bool channelOfOther = device->GetType() == devicemodel::kDeviceChannel && device->GetParentType() != devicemodel::kDeviceDvs;
        if (device->GetType() != devicemodel::kDeviceRelayServer && !channelOfOther) return kSearchAddExists;
    }

    std::unique_ptr<devicemodel::CIDevice> device;
    int32_t channelCount = 0;
    switch (type) {
    case devicemodel::kDeviceDvs:
        device = std::make_unique<devicemodel::CDVS>();
        // A count outside 0 to 4 is replaced by 1: 3 stays 3, 6 becomes 1, and 0 creates no
        // channels.
        channelCount = channels >= 0 && channels <= 4 ? channels : 1;
        break;
    case devicemodel::kDeviceIpCamera:
    // An intercom is stored as an ordinary camera object.
    case kFoundIntercom:
        device = std::make_unique<devicemodel::CIPCamera>();
        break;
    case devicemodel::kDeviceRecorder:
        device = std::make_unique<devicemodel::CNVR>();
        break;
    default:
        return kSearchAddKindNotTaken;
    }
    if (!TakeSearchLogin()) return kSearchAddNoLogin;

    // With flag 1 the address goes in front of the name. An address of 15 characters and the
    // underscore use 16 of the 31 units, which leaves 15 for the name itself.
    const std::u16string name = FoundDeviceName(flag == 1 ? address + u"_" + TextOf(map, "name") : TextOf(map, "name"),
                                                address);
    FillNewDevice(*device, address, name, rtspPort, webPort);
    device->SetUser(m_searchUser.c_str());
    device->SetPassword(m_searchPassword.c_str());
    device->SetField37(https);
    // The encoder lists its channels; the map owns them once stored.
    std::vector<std::unique_ptr<devicemodel::CChannel>> channelObjects;
    // Channel numbers start at 1 but their places in the device at 0, so channel 1 sits in place
    // 0. The vector keeps ownership during the loop, and the device receives plain pointers.
    for (int32_t n = 1; n <= channelCount; ++n) {
        auto channel = std::make_unique<devicemodel::CChannel>();
        const std::u16string channelName = u"Channel " + QString::number(n).toStdU16String();
        channel->SetName(channelName.c_str());
        channel->SetChannelNum(n);
        channel->SetID(m_devices.NextDeviceId());
        channel->AttachParent(device.get());
        channel->SetPlayStreamMode(1);
        device->AddChannel(channel.get(), n - 1);
        channelObjects.push_back(std::move(channel));
    }
    const uint32_t id = device->GetID();
    // If storing fails, the smart pointers still own the device and its channels and free them on
    // return. They let go only after the map has accepted the device; releasing earlier would leak
    // everything on failure.
    if (!m_devices.InsertDevice(device.get())) return kSearchAddNotStored;
    device.release();
    for (auto& channel : channelObjects) channel.release();
    // No channels were made for a recorder above, so a refresh is queued to fetch them. It is
    // given the id, which was read before the pointer was released.
    if (type == devicemodel::kDeviceRecorder) m_host.QueueChannelRefresh(id);
    return kSearchAddTaken;
}

void FrameMessages::OnRelayCameraFound(uint32_t cameraAddress, uint32_t relayAddress)
{
    const std::u16string host = Utf16(tarvo::store::FormatDottedQuad(cameraAddress));
    char suffix[16];
    // The suffix has 8 characters, such as "-01AF-3C". With an address of at most 15 the name
    // reaches 23 units, so the limit of 31 never cuts it. Should the random part repeat,
    // FoundDeviceName adds a number.
    std::snprintf(suffix, sizeof suffix, "-%04X-%02X", unsigned(std::rand() & 0xFFFF), unsigned(std::rand() & 0xFF));
    auto camera = std::make_unique<devicemodel::CIPCamera>();
    FillNewDevice(*camera, host, FoundDeviceName(host + Utf16(suffix), host), 554, 80);
    // The camera's own address remains the host, and the relay becomes the transport server. These
    // calls follow FillNewDevice, which prepares only the direct settings.
    camera->SetTransSvrHost(Utf16(tarvo::store::FormatDottedQuad(relayAddress)).c_str());
    camera->SetTransType(1);
    camera->SetUser(u"admin");
    const std::u16string password = DefaultDevicePassword();
    camera->SetPassword(password.c_str());
    // Ownership passes to the map only on success; otherwise the camera is freed at the end of the
    // method.
    if (m_devices.InsertDevice(camera.get())) camera.release();
}

}  // namespace client
