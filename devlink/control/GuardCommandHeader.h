#pragma once
// The 40-byte header of a command on the entrance-guard server's binary
// console channel and the 8-byte header of its reply (integers
// little-endian). Pure functions; safe from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace devlink {

class GuardCommandHeader {
public:
    static constexpr size_t kSize = 40;
    static constexpr size_t kReplySize = 8;
    static constexpr size_t kCommandChars = 12;

    // Bytes 0-9 "DRXCONSOLE"; 10-19 zero; 20-23 value; 24-35 the command,
    // zero-padded (12 characters fill it without a zero); 36-39 the body
    // length. False when the command exceeds 12 characters.
    static bool Build(std::string_view command, int32_t value, int32_t bodyLength,
                      std::array<unsigned char, kSize>& out);

    // The body length of a reply header (bytes 4-7; bytes 0-3 are a word
    // the library does not examine).
    static int32_t ReplyBodyLength(const unsigned char (&reply)[kReplySize]);
};

}  // namespace devlink
