#pragma once
// A network video recorder: up to 24 channel objects in channel-number
// order, which it lists but does not own (the frame's device map owns
// them), the session cookie of the recorder's web API, and the recorder's
// own requests through Devlink: the alarm channel, the channel list, PTZ
// presets and the talk and voice channels.
//
// Threads: any. The channel list and the cookie are guarded by the
// recorder's own lock, which is never held while Devlink is called. Each
// request runs on the caller's thread and blocks for Devlink's network
// round trip.

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "devicemodel/CIDevice.h"

namespace devicemodel {

class CNVR : public CIDevice {
public:
    static constexpr int32_t kMaxChannels = 24;
    // A request whose host name does not resolve returns this.
    static constexpr int32_t kHostNotResolved = -2;

    // Cookie "00000000".
    CNVR();
    // From a [Device] row: the cookie is empty until a log-in brings one.
    explicit CNVR(const DeviceRecord& record);
    // Closes an alarm channel still open: its events name this object.
    ~CNVR() override;

    int32_t GetChannelCount() const override;  // the channel objects held
    // Moves the channels behind index 0 to held - 1 down by one; 1. 0 for
    // an index that names no held channel.
    int32_t RemoveChannel(int32_t index) override;
    std::u16string GetLoginCookie() const override;
    void SetLoginCookie(const char16_t* cookie) override;  // null: empty
    CIDevice* GetChannel(int32_t index) const override;    // null outside 0 to 23 and behind the last
    // Inserts the channel by its ChannelNum (unsigned order); the index
    // only bounds the call. 0, or -1 for a full list, an index of 24 or
    // more, a null channel or a ChannelNum held already. Raises
    // ChannelCount to the number held (no ChangeMask bit).
    int32_t AddChannel(CIDevice* channel, int32_t index) override;

    // The recorder requests. Each returns -2 when the host name does not
    // resolve and otherwise Devlink's result, but for the noted ones.
    // ConnectAlarm: 1 when the alarm channel is open, else 0; the events
    // come with session 0 as user value. A channel open already is closed
    // first.
    int32_t ConnectAlarm() override;
    int32_t DisconnectAlarm() override;  // Devlink's result for the handle held (0: none)
    // 1 when the channel is neither the recorder's local talk channel nor
    // one of its remote ones; 0 when it is or the query failed with -1.
    int32_t GetTalkChannels(int32_t channel) override;
    int32_t SetVoiceChannel(int32_t value) override;
    int32_t SetTalkChannel(int32_t channel, int32_t on) override;
    int32_t GetNVRChannels(NVRChannelList* channels, int32_t login) override;
    // Sends the cookie held in the list's cookie field; 0 for a null list.
    int32_t GetPTZPresets(int32_t channel, PresetList* presets, int32_t login) override;
    int32_t SetPTZPreset(int32_t channel, int32_t* preset, const char16_t* name, int32_t value) override;
    int32_t RemovePTZPreset(int32_t channel, int32_t preset, int32_t value) override;
    int32_t GotoPTZPreset(int32_t channel, int32_t preset, int32_t value) override;

    // A host as the recorder and relay requests send it: `host` in the
    // device code page (empty when it does not fit 255 bytes), and for
    // kHostName the first IPv4 address it resolves to, dotted. False when
    // a name does not resolve.
    static bool PrepareHost(const std::u16string& host, int32_t hostType, std::array<char, 256>& out);

private:
    // The texts of one recorder request in the device code page; each that
    // does not fit its field is empty.
    struct Request {
        std::array<char, 256> host{};
        std::array<char, 32> user{};
        std::array<char, 64> password{};
        std::array<char, 9> cookie{};
        int32_t tls = 0;
    };
    // False when the host name does not resolve.
    bool Prepare(Request& request) const;
    int32_t GotoRemovePreset(int32_t channel, int32_t preset, int32_t command, int32_t value);

    mutable std::mutex m_lock;  // guards the three fields below
    int32_t m_channelsHeld = 0;
    std::array<CIDevice*, kMaxChannels> m_channels{};
    std::u16string m_loginCookie;
    std::atomic<intptr_t> m_alarmHandle{0};  // Devlink's alarm receiver; 0 when closed
};

}  // namespace devicemodel
