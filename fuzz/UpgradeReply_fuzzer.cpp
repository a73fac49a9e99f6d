// Arbitrary bytes as a device's answer to the upgrade: the result code,
// the login challenge and the cookies are read from it as an HTTP header
// and as an XML body. Whatever they find must lie inside the answer.
#include "fwpush/app/UpgradeRequests.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    (void)fwpush::ReplyResCode(reply);
    if (const auto challenge = fwpush::ReplyChallenge(reply)) {
        if (reply.find(*challenge) == std::string_view::npos)
            std::abort();
        (void)fwpush::LoginDigest(*challenge, fwpush::kDoorFamilyCode, "SaltSaltSa", "tvkor");
    }
    const std::string cookies = fwpush::ReplyCookies(reply);
    if (cookies.size() > reply.size())
        std::abort();
    return 0;
}
