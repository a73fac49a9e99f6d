/*
 * Converts a Frame to a flat run of bytes and back. encode appends the fields in order through
 * put, while decode reads them through get at fixed offsets, so a change to the layout must be
 * made in both and in kHeaderSize.
 */
#include "ipc/IpcFrame.h"

namespace ipc {
namespace {

// Shifting makes the byte order independent of the host. Negative values survive the trip: -1 as
// an int64 becomes eight 0xFF bytes, which get turns back into -1.
template <class T>
void put(std::vector<std::uint8_t>& out, T v)
{
    auto u = static_cast<std::uint64_t>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

template <class T>
T get(const std::uint8_t* p)
{
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return static_cast<T>(u);
}

}  // namespace

std::vector<std::uint8_t> Frame::encode() const
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + payload.size());
    put<std::uint32_t>(out, kMagic);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(kind));
    put<std::uint32_t>(out, window);
    put<std::uint32_t>(out, message);
    put<std::uint64_t>(out, wParam);
    put<std::int64_t>(out, lParam);
    put<std::uint64_t>(out, dwData);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::optional<Frame> Frame::decode(const std::uint8_t* data, std::size_t size)
{
    // The size test comes first, as it makes every fixed offset below readable.
    if (size < kHeaderSize || get<std::uint32_t>(data) != kMagic) return std::nullopt;
    Frame f;
    const auto kind = get<std::uint32_t>(data + 4);
    // The range is checked before the cast, so later switches see only named kinds.
    if (kind < 1 || kind > 4) return std::nullopt;
    f.kind = static_cast<FrameKind>(kind);
    f.window = get<std::uint32_t>(data + 8);
    f.message = get<std::uint32_t>(data + 12);
    f.wParam = get<std::uint64_t>(data + 16);
    f.lParam = get<std::int64_t>(data + 24);
    f.dwData = get<std::uint64_t>(data + 32);
    const auto length = get<std::uint32_t>(data + 40);
    // The length must match exactly: a payload of 5 bytes needs a datagram of 49.
    if (length > kMaxPayload || size != kHeaderSize + length) return std::nullopt;
    f.payload.assign(data + kHeaderSize, data + size);
    return f;
}

}  // namespace ipc
