/*
 * Keeps a recorder's channel list and sends its requests through Devlink. A request fills a local
 * Request in Prepare, which resolves the host and converts the texts, and then passes those
 * buffers to one Devlink call; a name that does not resolve ends it before that. The list and the
 * cookie are used under m_lock, while the alarm handle is an atomic that is swapped, so whoever
 * takes a handle out closes it. Listed channels must stay valid until removed, because adding one
 * reads the numbers of those held.
 */
#include "devicemodel/CNVR.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "devicemodel/ChannelSlots.h"
#include "devicemodel/DevlinkCalls.h"
#include "devicemodel/HostLookup.h"
#include "store/CommonHelpers.h"

namespace devicemodel {

namespace {

constexpr int kHostBytes = 255;
constexpr int kUserBytes = 31;
constexpr int kPasswordBytes = 63;
constexpr int kCookieBytes = 9;
constexpr int kPresetNameBytes = 127;
constexpr int kRemoteTalkChannels = 24;

// The text converted into `out` with room for `size` bytes; empty when it
// does not fit.
template <size_t N>
void Convert(std::array<char, N>& out, int size, const std::u16string& text)
{
    // The smaller bound wins: kUserBytes against the 32-byte user array passes 31, and a size
    // above N still cannot reach past the array.
    tarvo::store::WideToAnsi(out.data(), std::min(size, int(N)), text);
}

}  // namespace

CNVR::CNVR() : m_loginCookie(u"00000000") { StoreField(&DeviceRecord::Type, int32_t(kDeviceRecorder)); }

CNVR::CNVR(const DeviceRecord& record) : CIDevice(record)
{
    StoreField(&DeviceRecord::Type, int32_t(kDeviceRecorder));
}

CNVR::~CNVR()
{
    // The swap to 0 gives the handle to one caller only, and this body runs before the base part
    // of the device is destroyed.
    if (const intptr_t handle = m_alarmHandle.exchange(0))
        Devlink().NVRDisConnectAlarm(handle);
}

int32_t CNVR::GetChannelCount() const
{
    std::lock_guard lock(m_lock);
    return m_channelsHeld;
}

int32_t CNVR::RemoveChannel(int32_t index)
{
    std::lock_guard lock(m_lock);
    return RemoveChannelAt(m_channels, m_channelsHeld, index) ? 1 : 0;
}

std::u16string CNVR::GetLoginCookie() const
{
    std::lock_guard lock(m_lock);
    return m_loginCookie;
}

void CNVR::SetLoginCookie(const char16_t* cookie)
{
    std::lock_guard lock(m_lock);
    m_loginCookie = cookie ? cookie : u"";
}

CIDevice* CNVR::GetChannel(int32_t index) const
{
    if (index < 0 || index >= kMaxChannels)
        return nullptr;
    std::lock_guard lock(m_lock);
    return m_channels[size_t(index)];
}

int32_t CNVR::AddChannel(CIDevice* channel, int32_t index)
{
    if (!channel || index >= kMaxChannels)
        return -1;
    // In unsigned order a ChannelNum of -1 sorts last, as 4294967295.
    const auto number = static_cast<uint32_t>(channel->GetChannelNum());
    int32_t held = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_channelsHeld >= kMaxChannels)
            return -1;
        // Looks for the first held number above the new one: with 1, 3 and 5 held, 4 stops at
        // place 2, while 3 is refused as a duplicate.
        int32_t place = 0;
        for (; place < m_channelsHeld; ++place) {
            const auto heldNumber = static_cast<uint32_t>(m_channels[size_t(place)]->GetChannelNum());
            if (heldNumber == number)
                return -1;
            if (heldNumber > number)
                break;
        }
        // Copies from the back because the ranges overlap; the check for a full list guarantees
        // the one free slot this needs.
        std::copy_backward(m_channels.begin() + place, m_channels.begin() + m_channelsHeld,
                           m_channels.begin() + m_channelsHeld + 1);
        m_channels[size_t(place)] = channel;
        held = ++m_channelsHeld;
    }
    // The stored count is never lowered here: with 8 stored and 3 held it stays 8.
    StoreField(&DeviceRecord::ChannelCount, std::max(Field(&DeviceRecord::ChannelCount), held));
    return 0;
}

bool CNVR::PrepareHost(const std::u16string& host, int32_t hostType, std::array<char, 256>& out)
{
    Convert(out, kHostBytes, host);
    // Other host types go on as converted, even if the text came out empty; true means only that
    // no lookup failed.
    if (hostType != kHostName)
        return true;
    const std::string dotted = ResolveIPv4(out.data());
    if (dotted.empty())
        return false;
    std::copy(dotted.begin(), dotted.end() + 1, out.begin());  // with its terminator
    return true;
}

bool CNVR::Prepare(Request& request) const
{
    if (!PrepareHost(GetHost(), GetHostType(), request.host))
        return false;
    Convert(request.user, kUserBytes, GetUser());
    Convert(request.password, kPasswordBytes, GetPassword());
    // GetLoginCookie takes m_lock, which is not recursive, so Prepare must be called without
    // holding it.
    Convert(request.cookie, kCookieBytes, GetLoginCookie());
    request.tls = GetField37();
    return true;
}

int32_t CNVR::ConnectAlarm()
{
    Request r;
    if (!Prepare(r))
        return kHostNotResolved;
    const auto userValue = reinterpret_cast<intptr_t>(&Session(0));
    const intptr_t handle =
        Devlink().NVRConnectAlarm(r.host.data(), GetRtspPort(), r.user.data(), r.password.data(), userValue);
    // The new receiver is opened before the old one is closed. If opening fails, 0 still replaces
    // the old handle and the old channel is closed, whereas an unresolved host returns earlier and
    // leaves it open.
    if (const intptr_t previous = m_alarmHandle.exchange(handle))
        Devlink().NVRDisConnectAlarm(previous);
    return handle != 0 ? 1 : 0;
}

int32_t CNVR::DisconnectAlarm() { return Devlink().NVRDisConnectAlarm(m_alarmHandle.exchange(0)); }

int32_t CNVR::GetTalkChannels(int32_t channel)
{
    Request r;
    if (!Prepare(r))
        return kHostNotResolved;
    int local = 0;
    int remote[kRemoteTalkChannels] = {};
    const int found =
        Devlink().GetPLQTalkChannels(r.host.data(), GetHttpPort(), r.cookie.data(), &local, remote, r.tls);
    if (found == -1 || channel == local)
        return 0;
    // The clamp keeps the search inside the array. With 2 found, 5 and 7, channel 7 gives 0 and
    // channel 9 gives 1; with none found, every channel but the local one gives 1.
    const int count = std::clamp(found, 0, kRemoteTalkChannels);
    return std::find(remote, remote + count, channel) == remote + count ? 1 : 0;
}

int32_t CNVR::SetVoiceChannel(int32_t value)
{
    Request r;
    if (!Prepare(r))
        return kHostNotResolved;
    return Devlink().SetPLQVoiceChannel(r.host.data(), GetHttpPort(), r.cookie.data(), value, r.tls);
}

int32_t CNVR::SetTalkChannel(int32_t channel, int32_t on)
{
    Request r;
    if (!Prepare(r))
        return kHostNotResolved;
    return Devlink().SetPLQTalkChannel(r.host.data(), GetHttpPort(), r.cookie.data(), channel, on, r.tls);
}

int32_t CNVR::GetNVRChannels(NVRChannelList* channels, int32_t login)
{
    Request r;
    if (!Prepare(r))
        return kHostNotResolved;
    return Devlink().NVRGetChannels(r.host.data(), GetHttpPort(), r.user.data(), r.password.data(), channels, r.tls,
                                    login);
}

int32_t CNVR::GetPTZPresets(int32_t channel, PresetList* presets, int32_t login)
{
    if (!presets)
        return 0;
    Request r;
    if (!Prepare(r))
        return kHostNotResolved;
    // The copy takes the size of the list's own field, so that field must not be larger than the 9
    // bytes of Request::cookie.
    std::memcpy(presets->cookie, r.cookie.data(), sizeof presets->cookie);
    return Devlink().NVRPtzGetPreset(r.host.data(), GetHttpPort(), channel, presets, r.user.data(),
                                     r.password.data(), r.tls, login);
}

int32_t CNVR::SetPTZPreset(int32_t channel, int32_t* preset, const char16_t* name, int32_t value)
{
    Request r;
    if (!Prepare(r))
        return kHostNotResolved;
    // Devlink percent-encodes the name for the query string.
    std::array<char, kPresetNameBytes> ansiName{};
    Convert(ansiName, kPresetNameBytes, name ? name : u"");
    return Devlink().NVRPtzSetPreset(r.host.data(), GetHttpPort(), channel, preset, r.cookie.data(),
                                     ansiName.data(), r.user.data(), r.password.data(), r.tls, value);
}

// Command 1 goes to the preset and 2 removes it; the two public methods differ in nothing else.
int32_t CNVR::GotoRemovePreset(int32_t channel, int32_t preset, int32_t command, int32_t value)
{
    Request r;
    if (!Prepare(r))
        return kHostNotResolved;
    return Devlink().NVRPtzGotoRemovePreset(r.host.data(), GetHttpPort(), channel, preset, command, r.cookie.data(),
                                            r.user.data(), r.password.data(), r.tls, value);
}

int32_t CNVR::RemovePTZPreset(int32_t channel, int32_t preset, int32_t value)
{
    return GotoRemovePreset(channel, preset, 2, value);
}

int32_t CNVR::GotoPTZPreset(int32_t channel, int32_t preset, int32_t value)
{
    return GotoRemovePreset(channel, preset, 1, value);
}

}  // namespace devicemodel
