#pragma once
// The Base64 variant of the door stations (the keep-door-open schedule): the
// standard scheme with '=' padding over an alphabet of the door system's own
// order. The order is a process-wide setting shared by the encoder and the
// decoder; DURED_SetDRXAlphabet changes it. Every function is safe from any
// thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace devlink {

// The order used until a program sets another: digits, '+', '/', then the
// lower-case and the upper-case letters.
inline constexpr std::string_view kDefaultDoorAlphabet =
    "0123456789+/abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// True when `alphabet` holds each of the 64 standard Base64 characters
// exactly once.
bool IsDoorAlphabet(std::string_view alphabet);
// Makes `alphabet` the current order; false (nothing changes) when it is not
// a door alphabet.
bool SetDoorAlphabet(std::string_view alphabet);
std::string DoorAlphabet();

// 4 characters per 3 bytes; "==" after one remaining byte, "=" after two.
std::string DoorEncode(const void* data, size_t count);
// Decodes groups of 4 characters up to the first '=' or the end; characters
// outside the alphabet are skipped. Binary result.
std::string DoorDecode(std::string_view text);

}  // namespace devlink
