#pragma once
// Raw bytes kept in a profile (INI) value, in the form the class library
// gives them: two letters per byte, 'A' plus the low four bits, then 'A'
// plus the high four bits ("AB" is the byte 0x10). Programs keep window
// states this way, such as the column widths of their lists. Any thread.

#include <QByteArray>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// The bytes of [section] key in the profile file; none when the key is
// missing or empty, or its text is not of that form (an odd length, a
// letter outside 'A' to 'P').
std::optional<QByteArray> getProfileBinary(const std::filesystem::path& file, std::string_view section,
                                           std::string_view key);

// The value text of the bytes.
std::string profileBinaryText(const QByteArray& bytes);

}  // namespace ui
