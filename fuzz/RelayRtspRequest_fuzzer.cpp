// Feeds arbitrary bytes to the relay's server-side RTSP protocol as a
// sequence of requests (split at blank lines), with a source that plays.
#include "castlib/CRtspProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    castlib::CRtspProtocol protocol(
        [](int, castlib::SourceDescription& d) {
            d.videoCode = 96;
            d.audioCode = 1;
            d.sprop = "Z0IAHpWoKA9k,aM48gA==";
            return 0;
        },
        [](int) { return true; }, "127.0.0.1");
    std::string answer;
    while (!text.empty()) {
        size_t end = text.find("\r\n\r\n");
        std::string_view request = text.substr(0, end == std::string_view::npos ? text.size() : end + 4);
        protocol.HandleRequest(request, answer);
        text.remove_prefix(request.size());
    }
    return 0;
}
