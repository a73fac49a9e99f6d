// The entrance-guard binary command channel. Does not throw.

#include <cstring>
#include <new>

#include "control/GuardCommandHeader.h"
#include "control/GuardExchange.h"
#include "devlink/entrance_guard.h"

using namespace devlink;

namespace {

// The word is empty because this channel sends a binary header and builds no GuardRequest.
constexpr GuardAction kCommandChannel{"", 3000, 3000, 3000, 0};
constexpr int kSendWaitMs = 5000;

}  // namespace

// Sends header and body, then reads the reply header, whose length decides how the reply body is
// stored. Returns 0 on success and -3 on refused arguments or a failed step.
extern "C" int DURED_RORizozaSendCommend(const char* host, int port, const char* command,
                                         int value, int bodyLength, const void* body,
                                         int* replyLength, char** replyBuffer)
{
    return GuardCall([&] {
        if (command == nullptr || replyLength == nullptr || replyBuffer == nullptr ||
            (bodyLength > 0 && body == nullptr))
            return -3;
        // A negative bodyLength counts as 0, and body may then be null.
        const int sentBody = bodyLength > 0 ? bodyLength : 0;
        std::array<unsigned char, GuardCommandHeader::kSize> header;
        if (!GuardCommandHeader::Build(command, value, sentBody, header))
            return -3;
        GuardExchange x;
        if (x.Open(host, port, kCommandChannel) != 0)
            return -3;
        if (x.SendAll(header.data(), static_cast<int>(header.size()), kSendWaitMs) ||
            x.SendAll(body, sentBody, kSendWaitMs))
            return -3;
        unsigned char reply[GuardCommandHeader::kReplySize];
        if (x.ReceiveBody(reinterpret_cast<char*>(reply), sizeof reply))
            return -3;
        const int32_t replyBody = GuardCommandHeader::ReplyBodyLength(reply);
        // A reply without a body is a success that leaves both outputs as the caller set them.
        if (replyBody <= 0)
            return 0;
        const bool allocate = *replyBuffer == nullptr;
        // A null *replyBuffer asks for an allocation of up to ReplyLimit; otherwise *replyLength
        // is the caller's room. With room for 100 and a reply of 150, *replyLength becomes 150 and
        // the body stays unread, so the caller learns the size needed.
        if (allocate ? replyBody > GuardExchange::ReplyLimit() : replyBody > *replyLength) {
            *replyLength = replyBody;
            return -3;
        }
        if (allocate) {
            // The caller owns the buffer from here on, whatever the result.
            *replyBuffer = static_cast<char*>(::operator new(static_cast<size_t>(replyBody),
                                                             std::nothrow));
            if (*replyBuffer == nullptr)
                return -3;
        }
        if (x.ReceiveBody(*replyBuffer, replyBody))
            return -3;
        *replyLength = replyBody;
        return 0;
    });
}
