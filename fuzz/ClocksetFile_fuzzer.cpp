// Clockset's readers of outside bytes: the first byte chooses the selection
// file reader (even) or the date_time reply reader (odd). Records read from
// a file are whole ones and survive being written and read again, their
// texts whole (a text that fills its field is kept without terminator).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/clockset/DeviceClock.h"
#include "tools/clockset/DeviceTimeRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;
    if (data[0] % 2 == 1) {
        ParseClockReply(std::string_view(reinterpret_cast<const char*>(rest), restSize));
        return 0;
    }
    const std::vector<DeviceTimeRecord> records = ParseSelection(rest, restSize);
    if (restSize < 4 && !records.empty())
        std::abort();
    if (!records.empty() && records.size() > (restSize - 4) / DeviceTimeRecord::kSize)
        std::abort();
    for (const DeviceTimeRecord& r : records) {
        const std::vector<std::uint8_t> bytes = r.Serialize(true);
        const DeviceTimeRecord again = DeviceTimeRecord::Parse(bytes.data());
        if (bytes.size() != DeviceTimeRecord::kSize || again.name != r.name || again.user != r.user ||
            again.password != r.password || !again.SameDevice(r))
            std::abort();
    }
    return 0;
}
