// Reads arbitrary bytes as the first request on the relay port: the
// dispatcher's classification, the relay account command values and the
// channel query, and the device command channel rewrite.
#include "castlib/FirstRequest.h"
#include "castlib/MctpRewrite.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    castlib::ClassifyFirstRequest(text);
    castlib::DecodeAccountAuth(text);
    int state = 0, channel = 0;
    castlib::ParseAlarmOut(text, state, channel);
    castlib::ParseSystemQuery(text, channel);
    std::string out;
    for (int field = 1; field <= 2; ++field)
        castlib::RewriteMctpChannel(text, field, 12345, out);
    return 0;
}
