#pragma once
// One message between programs, sent as one datagram on a SOCK_SEQPACKET
// connection. Little-endian, field by field:
//   u32 magic "TVIP" (0x50495654)   u32 kind          u32 window handle
//   u32 message                     u64 wParam        i64 lParam
//   u64 dwData (copy-data)          u32 payload length, then the payload
// A reply carries the receiver's result in lParam.

#include <cstdint>
#include <optional>
#include <vector>

namespace ipc {

enum class FrameKind : std::uint32_t { Post = 1,
                                       CopyData = 2,
                                       Activate = 3,
                                       Reply = 4 };

struct Frame {
    FrameKind kind = FrameKind::Post;
    std::uint32_t window = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::uint64_t dwData = 0;
    std::vector<std::uint8_t> payload;

    static constexpr std::uint32_t kMagic = 0x50495654;
    static constexpr std::size_t kHeaderSize = 44;
    static constexpr std::size_t kMaxPayload = 64 * 1024;

    std::vector<std::uint8_t> encode() const;
    // Empty for a datagram that is not a whole, valid frame.
    static std::optional<Frame> decode(const std::uint8_t* data, std::size_t size);
};

}  // namespace ipc
