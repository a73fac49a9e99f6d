// Reads arbitrary bytes as a channel or preset list reply: the recorder's
// camera list, the record file server's channel list, the preset list, and
// the key search of the reply's header lines.
#include "control/RecorderConnection.h"
#include "control/RecorderLists.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    devlink::HasOk(reply);
    devlink::ResponseHas(reply, "Error");
    devlink::MessageHas(reply, "No IPC Found");
    const std::string_view body = devlink::ReplyBody(reply);

    static auto recorder = std::make_unique<NVRChannelList>();
    static auto vault = std::make_unique<ChannelList>();
    static auto presets = std::make_unique<PresetList>();
    std::memset(recorder.get(), 0, sizeof *recorder);
    std::memset(vault.get(), 0, sizeof *vault);
    std::memset(presets.get(), 0, sizeof *presets);
    if (devlink::ParseNvrChannels(body, *recorder) > NVR_CHANNEL_CAPACITY ||
        devlink::ParseVaultChannels(body, *vault) > VAULT_CHANNEL_CAPACITY ||
        devlink::ParsePresets(body, *presets) > NVR_PRESET_CAPACITY)
        __builtin_trap();
    for (const NVRChannelEntry& e : recorder->entries) {
        if (std::memchr(e.address, 0, sizeof e.address) == nullptr)
            __builtin_trap();
    }
    return 0;
}
