/*
 * Encodes and decodes Base64 text in a replaceable alphabet by swapping characters around the
 * standard codec: after it when encoding, before it when decoding. The alphabet is one global
 * string, which SetDoorAlphabet replaces once IsDoorAlphabet accepts the new one. Encoding and
 * decoding work on a copy taken under the lock, and text decodes correctly only under the alphabet
 * it was encoded with.
 */
#include "media/DoorEncoding.h"

#include <array>
#include <mutex>

#include "media/Base64.h"

namespace devlink {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::mutex g_alphabetLock;  // guards g_alphabet
std::string g_alphabet(kDefaultDoorAlphabet);

// Maps every character of `from` to the character at the same position of
// `to`; '=' stays, any other character is dropped.
std::string Translate(std::string_view text, std::string_view from, std::string_view to)
{
    std::array<int, 256> position;
    position.fill(-1);
    for (size_t i = 0; i < from.size(); ++i)
        position[static_cast<unsigned char>(from[i])] = int(i);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const int p = position[static_cast<unsigned char>(c)];
        // `to` must be at least as long as `from`. In the default alphabet a single zero byte,
        // "AA==" in standard Base64, becomes "00==".
        if (p >= 0)
            out += to[size_t(p)];
        else if (c == '=')
            out += c;
    }
    return out;
}

}  // namespace

bool IsDoorAlphabet(std::string_view alphabet)
{
    if (alphabet.size() != kStandardAlphabet.size())
        return false;
    std::array<bool, 256> seen{};
    for (const char c : alphabet) {
        const auto u = static_cast<unsigned char>(c);
        // With 64 characters, no repeats and no strangers, every standard character must be
        // present.
        if (seen[u] || kStandardAlphabet.find(c) == std::string_view::npos)
            return false;
        seen[u] = true;
    }
    return true;
}

bool SetDoorAlphabet(std::string_view alphabet)
{
    if (!IsDoorAlphabet(alphabet))
        return false;
    std::lock_guard<std::mutex> g(g_alphabetLock);
    g_alphabet = alphabet;
    return true;
}

std::string DoorAlphabet()
{
    std::lock_guard<std::mutex> g(g_alphabetLock);
    return g_alphabet;
}

std::string DoorEncode(const void* data, size_t count)
{
    return Translate(Base64Encode(data, count), kStandardAlphabet, DoorAlphabet());
}

std::string DoorDecode(std::string_view text)
{
    return Base64Decode(Translate(text, DoorAlphabet(), kStandardAlphabet));
}

}  // namespace devlink
