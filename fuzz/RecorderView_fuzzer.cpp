// Arbitrary bytes as the recorder's side of a TCP view: the INIT reply up to
// the first zero byte, then framed messages walked as the source walks them.
// An accepted header must give a type of one byte and a length inside the
// payload limit; the walk stops at the first refused header, as the source
// ends the stream there.
#include "media/CAVSource_PLQ_TCP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using devlink::CAVSource_PLQ_TCP;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t replyLength = zero ? std::size_t(zero - data) : size;
    CAVSource_PLQ_TCP::StreamInfo info;
    CAVSource_PLQ_TCP::ParseInitReply(
        std::string_view(reinterpret_cast<const char*>(data), replyLength), &info);

    std::size_t at = zero ? replyLength + 1 : size;
    while (size - at >= CAVSource_PLQ_TCP::kHeaderSize) {
        int type = -1;
        std::int32_t length = -1;
        if (!CAVSource_PLQ_TCP::ParseHeader(data + at, &type, &length))
            break;
        if (type < 0 || type > 255 || length < 0 || length > CAVSource_PLQ_TCP::kMaxPayload)
            std::abort();
        at += CAVSource_PLQ_TCP::kHeaderSize;
        if (std::size_t(length) > size - at)
            break;
        at += std::size_t(length);
    }
    return 0;
}
