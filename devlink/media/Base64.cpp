/*
 * Encodes and decodes Base64 over two alphabets with one shared pair of routines. The reverse
 * tables are built from the alphabets at compile time, where both alphabets are also checked, so
 * encoder and decoder cannot drift apart. The public functions only choose the alphabet.
 */
#include "media/Base64.h"

#include <array>
#include <cstdint>

namespace devlink {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character -> 6-bit value, -1 for characters outside the alphabet.
using ReverseTable = std::array<int8_t, 256>;

constexpr ReverseTable MakeReverse(std::string_view alphabet)
{
    ReverseTable table{};
    for (auto& v : table)
        v = -1;
    for (size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr ReverseTable kStandardReverse = MakeReverse(kStandardAlphabet);
constexpr ReverseTable kTokenReverse = MakeReverse(kLoginTokenAlphabet);

// A repeated character overwrites its first entry, so fewer than 64 mapped slots reveal a
// duplicate. '=' must stay out because Decode stops at it, and '&' because it encloses the token
// in the opener strings.
constexpr bool DistinctAndAllowed(std::string_view alphabet)
{
    if (alphabet.size() != 64)
        return false;
    const ReverseTable table = MakeReverse(alphabet);
    int mapped = 0;
    for (int8_t v : table)
        mapped += v >= 0;
    return mapped == 64 && table['&'] < 0 && table['='] < 0;
}
static_assert(DistinctAndAllowed(kLoginTokenAlphabet));
static_assert(DistinctAndAllowed(kStandardAlphabet));

std::string Encode(const void* data, size_t count, std::string_view alphabet)
{
    const auto* in = static_cast<const uint8_t*>(data);
    std::string out;
    // Rounds up to whole groups: 4 bytes take 8 characters.
    out.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (count - i == 1) {
        const uint32_t v = uint32_t(in[i]) << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (count - i == 2) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Never fails: text without a usable character gives an empty string, so callers must judge the
// result themselves.
std::string Decode(std::string_view text, const ReverseTable& reverse)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int have = 0;  // sextets in `group`
    for (const char ch : text) {
        if (ch == '=')
            break;
        const int8_t v = reverse[static_cast<uint8_t>(ch)];
        if (v < 0)
            continue;
        // The group is cleared after four sextets, so it never holds more than 24 bits.
        group = group << 6 | uint32_t(v);
        if (++have == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            have = 0;
        }
    }
    // A short last group: 2 sextets carry one byte, 3 carry two; a single
    // sextet carries nothing.
    if (have == 2) {
        // "QQ==" leaves two sextets of 16, together 0x410; shifting out the 4 filler bits gives
        // 0x41, 'A'.
        out += char(group >> 4);
    } else if (have == 3) {
        // Of 18 bits the upper 16 are data and the lowest two are filler.
        out += char(group >> 10);
        out += char(group >> 2);
    }
    return out;
}

}  // namespace

std::string Base64Encode(const void* data, size_t count)
{
    return Encode(data, count, kStandardAlphabet);
}

std::string Base64Decode(std::string_view text)
{
    return Decode(text, kStandardReverse);
}

std::string EncodeLoginToken(const void* data, size_t count)
{
    return Encode(data, count, kLoginTokenAlphabet);
}

std::string DecodeLoginToken(std::string_view token)
{
    return Decode(token, kTokenReverse);
}

}  // namespace devlink
