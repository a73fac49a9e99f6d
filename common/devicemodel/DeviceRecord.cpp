/*
 * Turns PTZ preset numbers into text and back, one UTF-16 unit per preset, with a 0 ending the
 * list either way.
 */
#include "devicemodel/DeviceRecord.h"

namespace devicemodel {

namespace {
constexpr size_t kMaxStoredPresets = 100;
}

std::u16string EncodePTZPresetText(const std::vector<uint32_t>& presets)
{
    std::u16string text;
    for (size_t i = 0; i < presets.size() && i < kMaxStoredPresets; ++i) {
        // Only the low 16 bits are stored: 0x10005 becomes 5, and 0x10000 becomes 0 and ends the
        // text.
        const auto unit = static_cast<char16_t>(presets[i] & 0xFFFF);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::vector<uint32_t> DecodePTZPresetText(std::u16string_view text)
{
    std::vector<uint32_t> presets;
    for (const char16_t unit : text) {
        if (unit == 0)
            break;
        presets.push_back(unit);
    }
    return presets;
}

}  // namespace devicemodel
