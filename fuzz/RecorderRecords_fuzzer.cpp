// Reads arbitrary bytes as the body of a record list reply, with and
// without splitting type lists, the way the recorder and record file server
// queries do.
#include "control/RecorderLists.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    static auto list = std::make_unique<RecordList>();
    for (const bool split : {true, false}) {
        std::memset(list.get(), 0, sizeof *list);
        const int count = devlink::ParseRecords(body, *list, split);
        if (count > RECORD_LIST_CAPACITY || list->count != (count < 0 ? 0 : count))
            __builtin_trap();
    }
    return 0;
}
