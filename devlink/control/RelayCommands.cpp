// The relay server's account and channel commands. Each export runs on the
// caller's thread with a plain connection of its own, closes it on every
// path and never throws. The fixed-layout replies are little-endian and are
// received straight into the caller's reply, so that it keeps whatever
// arrived before a failure.

#include <netdb.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "control/ExportGuard.h"
#include "control/RecorderLists.h"
#include "devlink/recorder.h"
#include "media/Base64.h"
#include "wirelib/CVQWirelib.h"

// The receives below copy wire bytes over the reply's integers without swapping them, so a host of
// another byte order must not build this file.
static_assert(std::endian::native == std::endian::little,
              "relay replies are received into their little-endian layout");
// ReadReply receives the records as one block, so the second list record has to start 392 bytes
// after the first. Padding added by a changed field would shift each field behind it; these checks
// stop the build instead.
static_assert(sizeof(RelayListRecord) == 392 && offsetof(RelayListRecord, host) == 129 &&
              offsetof(RelayListRecord, channelCount) == 384 &&
              offsetof(RelayListRecord, deviceId) == 388);
// From the address on, the offsets are those of the list record plus the four bytes in front of
// the flag: 129 + 4 = 133 and 388 + 4 = 392.
static_assert(sizeof(RelayUpdateRecord) == 396 && offsetof(RelayUpdateRecord, flag) == 4 &&
              offsetof(RelayUpdateRecord, address) == 133 &&
              offsetof(RelayUpdateRecord, deviceId) == 392);
// Status and count fill the first eight bytes, and the records follow without a gap.
static_assert(offsetof(RelayChannelReply, count) == 4 && offsetof(RelayChannelReply, records) == 8);

using devlink::Guarded;

namespace {

constexpr unsigned long kQueryTimeoutMs = 1000;
constexpr unsigned long kListTimeoutMs = 3000;
constexpr int kAnswerSize = 1023;  // one receive of a text answer
constexpr uint8_t kRefusedStatus = 0xFF;

// The codes tell the caller which step failed. RELAY_REFUSED equals the status byte 0xFF read as a
// signed byte, so a refusal gives -1 whether the server sends that byte alone or a full status
// word.
enum RelayResult {
    RELAY_REFUSED = -1,
    RELAY_CREATE_FAILED = -2,
    RELAY_CONNECT_FAILED = -3,
    RELAY_SEND_FAILED = -4,
    RELAY_RECEIVE_FAILED = -5,
    RELAY_NO_COUNT = -6,
    RELAY_NO_RECORDS = -7,
    RELAY_LOOKUP_FAILED = -11,
};

// Building a std::string from a null pointer is undefined, so a null user, password or device host
// is sent as an empty text.
std::string Text(const char* text)
{
    return text ? text : "";
}

// A lookup made only for its outcome: the addresses are freed at once and Connect is given the
// host name again. It lets DURED_QueryServerChannel report an unknown host as RELAY_LOOKUP_FAILED,
// apart from a failed create or connect.
bool Resolves(const char* host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (!host || getaddrinfo(host, std::to_string(port).c_str(), &hints, &list) != 0)
        return false;
    freeaddrinfo(list);
    return true;
}

// 0 when connected, else the create or connect code.
int Connect(CVQWirelib& socket, const char* host, int port, unsigned long timeoutMs)
{
    // A null host never reaches Create and is reported as a create failure.
    if (!host || !socket.Create(host, port, timeoutMs, timeoutMs, timeoutMs))
        return RELAY_CREATE_FAILED;
    return socket.Connect() ? 0 : RELAY_CONNECT_FAILED;
}

bool SendText(CVQWirelib& socket, const std::string& text, unsigned long timeoutMs)
{
    return socket.SendFull(text.data(), static_cast<int>(text.size()), static_cast<int>(timeoutMs));
}

std::string AuthRequest(const char* command, const char* user, const char* password)
{
    // User and password are joined by a colon before encoding: user a with password b gives a:b,
    // so the line ends in AUTH=YTpi and CR LF.
    const std::string account = Text(user) + ":" + Text(password);
    return std::string("TARVO CMD=") + command +
           " AUTH=" + devlink::Base64Encode(account.data(), account.size()) + "\r\n";
}

bool RecvExactly(CVQWirelib& socket, void* out, size_t count)
{
    // Success means the full count. A short receive is a failure, but the bytes that came stay in
    // out, which ReadReply relies on to recognise a refusal.
    return count == 0 ||
           socket.RecvFull(static_cast<char*>(out), static_cast<int>(count)) ==
               static_cast<long>(count);
}

// Reads status, count and the records of `recordSize` bytes into reply.
// missingStatus/missingCount/missingRecords: the codes for the parts that
// did not arrive.
int ReadReply(CVQWirelib& socket, RelayChannelReply& reply, size_t recordSize, int missingStatus,
              int missingCount, int missingRecords)
{
    // Cleared first, so that a receive which brings nothing leaves a zero byte here and cannot be
    // taken for a refusal because of an old value in the caller's reply.
    reply.status = 0;
    if (!RecvExactly(socket, &reply.status, sizeof reply.status)) {
        // A refusal is the single status byte 0xFF, after which the server closes.
        uint8_t first = 0;
        // The first byte received lies at the lowest address of status, whatever number of bytes
        // followed it.
        std::memcpy(&first, &reply.status, 1);
        return first == kRefusedStatus ? RELAY_REFUSED : missingStatus;
    }
    if (!RecvExactly(socket, &reply.count, sizeof reply.count))
        return missingCount;
    // Only the low byte of the status is the result, read with its sign: 0 stays 0, 0xFF becomes
    // -1, 200 becomes -56. The caller's reply keeps the whole word.
    const int result = static_cast<int8_t>(reply.status & 0xFF);
    // The count comes from the server and sets how many bytes are written into the caller's
    // records, so it is bounded before it is used. The caller sees the bounded count; a negative
    // one becomes 0.
    reply.count = std::clamp<int32_t>(reply.count, 0, RELAY_RECORD_CAPACITY);
    // An empty list is a complete reply, so the status is still the result.
    if (reply.count <= 0)
        return result;
    // The two commands share the reply but not the record size: two records take 784 bytes in a
    // list and 792 in an update.
    if (!RecvExactly(socket, &reply.records, static_cast<size_t>(reply.count) * recordSize))
        return missingRecords;
    return result;
}

}  // namespace

// Sends one text request and reads one text answer. The result is the channel number the relay
// names, or a negative RelayResult.
extern "C" int DURED_QueryServerChannel(const char* relayHost, int relayPort,
                                        const char* deviceHost, int deviceRtspPort, int channel,
                                        const char* user, const char* password)
{
    return Guarded(RELAY_CREATE_FAILED, [&]() -> int {
        if (!Resolves(relayHost, relayPort))
            return RELAY_LOOKUP_FAILED;
        CVQWirelib socket;
        if (const int code = Connect(socket, relayHost, relayPort, kQueryTimeoutMs); code != 0)
            return code;
        const std::string request = "SYSTEM QUERY KEY\nhost:" + Text(deviceHost) +
                                    "\nchannel:" + std::to_string(channel) +
                                    "\nrtsp port:" + std::to_string(deviceRtspPort) +
                                    "\nuser:" + Text(user) + "\npsw:" + Text(password) + "\nEND\n";
        if (!SendText(socket, request, kQueryTimeoutMs))
            return RELAY_SEND_FAILED;
        char answer[kAnswerSize + 1] = {};
        int count = 0;
        if (!socket.Recv(answer, kAnswerSize, count) || count < 0)
            return RELAY_RECEIVE_FAILED;
        const std::string_view text(answer, static_cast<size_t>(count));
        const size_t at = text.find("channel:");
        // Both the OK line and a channel line are required; an answer with no bytes has neither
        // and counts as refused.
        if (text.find("SYSTEM OK\n") == std::string_view::npos || at == std::string_view::npos)
            return RELAY_REFUSED;
        // The closing newline proves that the number is complete. Without it, an answer cut after
        // channel:1 could pass for channel 1 when channel 12 was meant.
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            return RELAY_REFUSED;
        // 8 is the length of channel: with its colon. In an answer of SYSTEM OK, newline,
        // channel:12, newline, at is 10 and end is 20, so two characters from position 18 are read
        // and the result is 12.
        return devlink::TextToInt(text.substr(at + 8, end - at - 8));
    });
}

// One request line, then the binary reply in list records. Each part of the reply that can be
// missing has its own code here.
extern "C" int DURED_ClientGetServerChannels(const char* host, int port, const char* user,
                                             const char* password, RelayChannelReply* reply)
{
    if (!reply)
        return RELAY_CREATE_FAILED;
    return Guarded(RELAY_CREATE_FAILED, [&]() -> int {
        CVQWirelib socket;
        if (const int code = Connect(socket, host, port, kListTimeoutMs); code != 0)
            return code;
        if (!SendText(socket, AuthRequest("GET CHANNEL", user, password), kListTimeoutMs))
            return RELAY_SEND_FAILED;
        return ReadReply(socket, *reply, sizeof(RelayListRecord), RELAY_RECEIVE_FAILED,
                         RELAY_NO_COUNT, RELAY_NO_RECORDS);
    });
}

// Works in two rounds: the request line must be answered with 200 OK before the ids are sent, and
// only then does the binary reply follow. The caller's body holds the number of ids in body[0] and
// that many ids after it.
extern "C" int DURED_ClientUpdateServerChannel(const char* host, int port, const char* user,
                                               const char* password, const int32_t* body,
                                               RelayChannelReply* reply)
{
    if (!reply || !body)
        return RELAY_CREATE_FAILED;
    return Guarded(RELAY_CREATE_FAILED, [&]() -> int {
        CVQWirelib socket;
        if (const int code = Connect(socket, host, port, kListTimeoutMs); code != 0)
            return code;
        if (!SendText(socket, AuthRequest("UPDATE CHANNEL", user, password), kListTimeoutMs))
            return RELAY_SEND_FAILED;
        // Whatever this single receive brings is taken as the text answer, so the binary reply has
        // to come after the body is sent, as ReadReply starts with fresh bytes.
        char answer[kAnswerSize + 1] = {};
        int count = 0;
        if (!socket.Recv(answer, kAnswerSize, count) || count < 0)
            return RELAY_RECEIVE_FAILED;
        if (count == 0)
            return RELAY_NO_COUNT;
        if (std::string_view(answer, static_cast<size_t>(count)).find("200 OK") ==
            std::string_view::npos)
            return RELAY_REFUSED;
        // The count word travels with the ids: a body of 3, 7, 8, 9 gives ids = 3 and 16 bytes. A
        // negative count is taken as 0, so the size never falls below the four bytes of the count
        // itself.
        const size_t ids = static_cast<size_t>(std::max<int32_t>(body[0], 0));
        const size_t bodyBytes = (ids + 1) * sizeof(int32_t);
        if (!socket.SendFull(reinterpret_cast<const char*>(body), static_cast<int>(bodyBytes),
                             static_cast<int>(kListTimeoutMs)))
            return RELAY_SEND_FAILED;
        // Unlike the list command, a missing status, count or record block gives one and the same
        // code here; RELAY_NO_COUNT already means an empty text answer.
        return ReadReply(socket, *reply, sizeof(RelayUpdateRecord), RELAY_RECEIVE_FAILED,
                         RELAY_RECEIVE_FAILED, RELAY_RECEIVE_FAILED);
    });
}
