/*
 * Converts between UTF-16 in memory and UTF-8 or ANSI bytes, leaving the code page work to the
 * store helpers.
 */
#include "devicemodel/TableText.h"

#include <cstring>

#include "store/CommonHelpers.h"

namespace devicemodel {

std::u16string WideFromUtf8(std::string_view utf8)
{
    auto bytes = tarvo::store::ConvertCodePage(utf8, "UTF-8", "UTF-16LE");
    if (!bytes) return {};
    std::u16string wide(bytes->size() / 2, u'\0');
    // Joins little-endian pairs whatever the machine's byte order: 0x41, 0x00 gives u'A'. The
    // unsigned char casts keep bytes from 0x80 up from being sign-extended.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                        static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8);
    return wide;
}

bool Utf8FromWide(std::u16string_view wide, std::string& utf8)
{
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    auto text = tarvo::store::ConvertCodePage(bytes, "UTF-16LE", "UTF-8");
    if (!text) return false;
    utf8 = std::move(*text);
    return true;
}

std::u16string CutWide(std::u16string text, size_t maxUnits)
{
    if (text.size() <= maxUnits) return text;
    size_t n = maxUnits;
    // A high surrogate in the last kept place would lose its partner, so it goes too: a cut to 31
    // units may leave 30.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.resize(n);
    return text;
}

std::u16string DeviceText(const char* field, size_t size)
{
    const size_t length = strnlen(field, size);
    auto utf8 = tarvo::store::AnsiToUtf8(std::string_view(field, length));
    // A field filled to its end may stop inside a multibyte character, so a failed conversion is
    // tried once more without the last byte.
    if (!utf8 && length == size && length > 0)
        utf8 = tarvo::store::AnsiToUtf8(std::string_view(field, length - 1));
    return utf8 ? WideFromUtf8(*utf8) : std::u16string();
}

}  // namespace devicemodel
