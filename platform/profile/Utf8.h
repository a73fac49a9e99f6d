#pragma once
// UTF-8 helpers shared by the platform layers.

#include <cstddef>
#include <string_view>

namespace tarvo::text {

// Length of the longest prefix of `s` that has at most `maxBytes` bytes and
// does not end inside a multi-byte UTF-8 character.
inline std::size_t Utf8PrefixLength(std::string_view s, std::size_t maxBytes)
{
    if (s.size() <= maxBytes)
        return s.size();
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;  // s[n] continues a character that would be cut: drop it whole
    return n;
}

}  // namespace tarvo::text
