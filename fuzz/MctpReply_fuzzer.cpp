// Judges arbitrary bytes as an MCTP/1.0 reply the way the device commands
// do, reads its lines with small buffers, and cuts them as event-channel
// data into blocks, fed in pieces of varying size.
#include "control/CLineReader.h"
#include "control/MctpBlockBuffer.h"
#include "control/MctpReply.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const devlink::MctpReply reply(bytes);
    reply.IsComplete(3);
    reply.IsComplete(18);
    reply.Contains("OK");
    reply.NumberAfterFirstAt();
    for (int i = 0; i < reply.LineCount() && i < 20; ++i) {
        int fields[8];
        devlink::MctpReply::ScanFields(reply.Line(i), 8, fields);
    }

    devlink::CLineReader reader(reply.Text().c_str());
    reader.CountLines();
    char line[7];
    while (reader.ReadLine(line, static_cast<int>(sizeof line))) {
    }

    devlink::MctpBlockBuffer blocks;
    std::string block;
    std::size_t pos = 0;
    for (std::size_t step = 1; pos < size; step = step * 3 % 5000 + 1) {
        const std::size_t piece = std::min(step, size - pos);
        pos += static_cast<std::size_t>(blocks.Append(bytes.data() + pos, static_cast<int>(piece)));
        while (blocks.NextBlock(block)) {
        }
    }
    return 0;
}
