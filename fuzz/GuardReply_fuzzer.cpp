// Reads arbitrary bytes as an entrance-guard server reply the way the
// exports do: status and refusal lines, device refusals, the body length,
// the enclosed identifiers into a small array and the user list into a
// small array.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/GuardReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const devlink::GuardReply reply(std::string_view(reinterpret_cast<const char*>(data), size));
    reply.HasOk();
    reply.Refused();
    reply.ServerMessageCode();
    reply.DeviceStatusCode(true);
    reply.ContentLength();
    reply.IntValue("chan=", devlink::GuardReply::kWideFieldChars);
    std::string_view body;
    if (reply.Body(body))
        devlink::GuardReply(body).IntValue("level=");

    int ids[3];
    int stored = 0;
    reply.ForEachEnclosedNumber([&](int id) {
        if (stored >= 3)
            return false;
        ids[stored++] = id;
        return true;
    });

    GuardUserInfo users[2];
    int count = 0;
    reply.ParseUsers(users, 2, &count);
    return 0;
}
