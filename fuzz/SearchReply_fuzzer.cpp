// Judges arbitrary bytes as a device search datagram the way the search
// engine and the simulated devices do: as a reply from the address its own
// address field names (so well-formed input reaches the accepted path) and
// from another one, for both kinds of searcher, and as a request.
#include <cstddef>
#include <cstdint>
#include <string>

#include "discovery/SearchDatagrams.h"
#include "net/LocalIPv4Addresses.h"

using namespace tarvo::discovery;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t named = 0;
    if (size >= 90) {
        const std::string field(reinterpret_cast<const char*>(data) + 60, 30);
        named = tarvo::net::ParseDottedIPv4(field.c_str()).value_or(0);
    }
    for (const std::uint32_t source : {named, 0x7F000001u}) {
        for (const ReplyKinds kinds : {ReplyKinds::RepliesOnly, ReplyKinds::RepliesAndOutcomes}) {
            SearchReply reply;
            if (ReadSearchReply(data, size, source, kinds, reply) != ReplyVerdict::Accepted)
                continue;
            // The forced terminators bound every text to its field.
            const std::string texts = FieldText(reply.deviceKind) + FieldText(reply.address) + FieldText(reply.name) +
                                      FieldText(reply.model) + FieldText(reply.firmware);
            if (texts.size() > 9 + 29 + 63 + 31 + 12 || MacText(reply).size() != 17)
                __builtin_trap();
            BigEndian32(reply.webPort);
            BigEndian32(reply.rtspPort);
        }
    }
    SearchRequest request;
    if (ReadSearchRequest(data, size, request))
        (void)FieldText(request.sender);
    return 0;
}
