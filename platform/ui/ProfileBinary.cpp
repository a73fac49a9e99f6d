/*
 * Reads and writes bytes as pairs of letters; one bad pair makes the reader give up the whole
 * value, and whatever the writer makes from at least one byte reads back as the same bytes.
 */
#include "ui/ProfileBinary.h"

#include "profile/Profile.h"

namespace ui {

std::optional<QByteArray> getProfileBinary(const std::filesystem::path& file, std::string_view section,
                                           std::string_view key)
{
    // A default no byte form can have tells a missing key apart.
    const std::string text = GetPrivateProfileString(section, key, "-", file);
    // The default "-" is one character long, so the odd-length test also catches a missing key.
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(text.size() / 2));
    // The low half comes first: "BA" gives low 1 and high 0, the byte 0x01.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int low = text[i] - 'A';
        const int high = text[i + 1] - 'A';
        if (low < 0 || low > 15 || high < 0 || high > 15) return std::nullopt;
        bytes.append(static_cast<char>((high << 4) | low));
    }
    return bytes;
}

std::string profileBinaryText(const QByteArray& bytes)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes.size()) * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += static_cast<char>('A' + (b & 0x0F));
        text += static_cast<char>('A' + (b >> 4));
    }
    return text;
}

}  // namespace ui
