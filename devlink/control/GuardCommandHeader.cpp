/*
 * Lays out the fixed command header in a zeroed array and reads the body length out of a reply
 * header, byte by byte so that the host's byte order does not matter.
 */
#include "control/GuardCommandHeader.h"

#include <algorithm>
#include <cstring>

namespace devlink {
namespace {

constexpr std::string_view kMagic = "DRXCONSOLE";
constexpr size_t kValueOffset = 20;
constexpr size_t kCommandOffset = 24;
constexpr size_t kBodyLengthOffset = 36;
constexpr size_t kReplyBodyLengthOffset = 4;

void PutLittleEndian(unsigned char* at, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    // Lowest byte first: 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(v >> (8 * i) & 0xFF);
}

}  // namespace

bool GuardCommandHeader::Build(std::string_view command, int32_t value, int32_t bodyLength,
                               std::array<unsigned char, kSize>& out)
{
    if (command.size() > kCommandChars)
        return false;
    // The gaps and the padding behind a short command rely on this fill.
    out.fill(0);
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    PutLittleEndian(out.data() + kValueOffset, value);
    std::copy(command.begin(), command.end(), out.begin() + kCommandOffset);
    PutLittleEndian(out.data() + kBodyLengthOffset, bodyLength);
    return true;
}

int32_t GuardCommandHeader::ReplyBodyLength(const unsigned char (&reply)[kReplySize])
{
    uint32_t v = 0;
    // Starts at the highest byte; a set top bit yields a negative length.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | reply[kReplyBodyLengthOffset + static_cast<size_t>(i)];
    return static_cast<int32_t>(v);
}

}  // namespace devlink
