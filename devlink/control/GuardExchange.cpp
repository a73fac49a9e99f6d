/*
 * Carries a request to the server over one socket and turns the outcome into an int code. Begin
 * finishes the request line, connects and sends the header block. The reply is then read in one of
 * two ways: whole into m_reply, as Status and DeviceStatus do, or the header alone and then a
 * known number of body bytes, as the listings do. Both consume the same stream, so a reply is read
 * by one way or the other. The Run functions do the whole sequence on a fresh exchange, whose
 * destruction ends the connection.
 */
#include "control/GuardExchange.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "media/RequestText.h"

namespace devlink {
namespace {

// The limit is shared by all exchanges of the process, 33554432 bytes at the start. It is atomic
// because one thread may set it while another checks a body against it.
std::atomic<int> g_replyLimit{32 * 1024 * 1024};

}  // namespace

int GuardExchange::ReplyLimit()
{
    return g_replyLimit.load();
}

int GuardExchange::SetReplyLimit(int bytes)
{
    // The swap returns the old limit and stores the new one in a single step. Zero or a negative
    // value changes nothing and so serves as a query.
    return bytes > 0 ? g_replyLimit.exchange(bytes) : g_replyLimit.load();
}

int GuardExchange::Open(const char* host, int port, const GuardAction& action)
{
    // Assigning a null pointer to a std::string is undefined, so this comes before m_host is set.
    if (host == nullptr)
        return -3;
    m_host = host;
    if (!m_socket.Create(host, port, action.connectMs, action.sendMs, action.recvMs))
        return -3;
    // A refused connection has its own code, -10, so that callers can tell it from bad arguments
    // or a socket that could not be created.
    if (!m_socket.Connect())
        return -10;
    return 0;
}

int GuardExchange::Begin(const GuardAction& action, const char* host, int port,
                         const char* cookie, const GuardRequest& request, int bodyLength,
                         bool sendFull, bool ticksNetworkOrder)
{
    std::string line;
    // The line is finished before the socket is opened, so a request that is too long costs no
    // connection.
    if (cookie == nullptr || !request.Finish(action.lineLimit, ticksNetworkOrder, line))
        return -3;
    if (const int result = Open(host, port, action))
        return result;
    return SendHeader(line, cookie, bodyLength, sendFull);
}

int GuardExchange::SendHeader(const std::string& line, const char* cookie, int bodyLength,
                              bool sendFull)
{
    // m_host is filled by Open, which therefore has to run first.
    const std::string header = BuildHttpHeader(line, m_host, cookie, bodyLength);
    // The limit includes a terminating zero, so 4095 characters pass and 4096 are refused.
    if (header.size() >= kHeaderBytes)
        return -3;
    const int count = static_cast<int>(header.size());
    return sendFull ? SendAll(header.data(), count, 3000) : SendOnce(header.data(), count);
}

int GuardExchange::SendOnce(const void* data, int count)
{
    // The socket reports success as true, while callers test for a nonzero code, so the sense is
    // turned round.
    return m_socket.Send(static_cast<const char*>(data), count) ? 0 : -3;
}

int GuardExchange::SendAll(const void* data, int count, int waitMs)
{
    return m_socket.SendFull(static_cast<const char*>(data), count, waitMs) ? 0 : -3;
}

int GuardExchange::ReadReply(size_t size)
{
    // This replaces the previous reply, so views taken from an earlier Reply() must not be used
    // after it.
    m_reply.assign(size, '\0');
    int count = 0;
    if (!m_socket.RecvFullHttp(m_reply.data(), static_cast<int>(size), count) || count < 0)
        return -3;
    // The length is set before HasOk because Reply() views only this many bytes of the buffer.
    m_replyLength = static_cast<size_t>(count);
    return Reply().HasOk() ? 0 : -3;
}

int GuardExchange::Status(size_t size)
{
    if (const int result = ReadReply(size))
        return result;
    const GuardReply reply = Reply();
    // A refusal comes inside a "200 OK" reply, so it is looked for only after ReadReply has
    // succeeded.
    return reply.Refused() ? reply.ServerMessageCode() : 0;
}

int GuardExchange::DeviceStatus(bool knowsMinusFive)
{
    if (const int result = ReadReply())
        return result;
    const GuardReply reply = Reply();
    return reply.Refused() ? reply.DeviceStatusCode(knowsMinusFive) : 0;
}

int GuardExchange::ReadHeader(long& bodyLength)
{
    // The header stays in this local buffer and never reaches m_reply, so Reply() does not show it
    // after a listing.
    char header[kReplyBytes];
    int count = 0;
    if (!m_socket.RecvHttpHeader(header, static_cast<int>(sizeof header), count) || count < 0)
        return -3;
    const GuardReply reply(std::string_view(header, static_cast<size_t>(count)));
    if (!reply.HasOk())
        return -3;
    bodyLength = reply.ContentLength();
    return 0;
}

int GuardExchange::ReceiveBody(char* buffer, long count)
{
    // count has to fit an int; the listings below compare it with a capacity or the limit first. A
    // body that ends early gives a smaller number and so -3.
    return m_socket.RecvFull(buffer, static_cast<int>(count)) == count ? 0 : -3;
}

bool GuardExchange::BodyRefused(const char* body, long count, bool deviceRefusals, int& result)
{
    const GuardReply reply(std::string_view(body, static_cast<size_t>(count)));
    if (!reply.Refused())
        return false;
    // result is written only for a refusal, so callers can start it at 0.
    result = deviceRefusals ? reply.DeviceStatusCode(true) : reply.ServerMessageCode();
    return true;
}

int GuardExchange::Listing(char* buffer, int* length)
{
    if (buffer == nullptr || length == nullptr)
        return -3;
    long bodyLength = 0;
    if (const int result = ReadHeader(bodyLength))
        return result;
    if (bodyLength < 1) {
        *length = 0;
        return 0;
    }
    // The needed size is reported and the body left unread. With a capacity of 1000 and a body of
    // 1500, *length becomes 1500, the result is -3 and the buffer is unchanged, so the caller can
    // try again with a larger one.
    if (bodyLength > *length) {
        *length = static_cast<int>(bodyLength);
        return -3;
    }
    if (ReceiveBody(buffer, bodyLength))
        return -3;
    // On a refusal the buffer holds the server's message and *length still holds the capacity.
    if (int result = 0; BodyRefused(buffer, bodyLength, false, result))
        return result;
    *length = static_cast<int>(bodyLength);
    return 0;
}

int GuardExchange::AllocatedListing(char** buffer, int* length)
{
    if (buffer == nullptr || length == nullptr)
        return -3;
    long bodyLength = 0;
    if (const int result = ReadHeader(bodyLength))
        return result;
    // With an empty body *buffer is not assigned, so only *length tells the caller that there is
    // nothing to read.
    if (bodyLength < 1) {
        *length = 0;
        return 0;
    }
    // The length comes from the server, so it is held against the limit before memory is requested
    // for it. The caller still learns the size.
    if (bodyLength > ReplyLimit()) {
        *length = static_cast<int>(bodyLength);
        return -3;
    }
    // The caller owns the buffer from here on, whatever the result.
    char* body = static_cast<char*>(::operator new(static_cast<size_t>(bodyLength), std::nothrow));
    // The nothrow form returns null, which leaves *buffer as it was.
    if (body == nullptr)
        return -3;
    *buffer = body;
    if (ReceiveBody(body, bodyLength))
        return -3;
    // *length is not updated on a refusal, although *buffer already points to the message and has
    // to be released.
    if (int result = 0; BodyRefused(body, bodyLength, false, result))
        return result;
    *length = static_cast<int>(bodyLength);
    return 0;
}

int GuardExchange::BoundedListing(char* buffer, int* length, bool deviceRefusals)
{
    if (buffer == nullptr || length == nullptr)
        return -3;
    long bodyLength = 0;
    if (const int result = ReadHeader(bodyLength))
        return result;
    // A long body is cut instead of refused: 1500 bytes for a capacity of 1000 store 1000, set
    // *length to 1000 and give 0. The rest stays unread on the connection.
    const long count = std::min<long>(bodyLength, *length);
    // A capacity of 0 or less also ends here, as an empty listing.
    if (count < 1) {
        *length = 0;
        return 0;
    }
    if (ReceiveBody(buffer, count))
        return -3;
    if (int result = 0; BodyRefused(buffer, count, deviceRefusals, result))
        return result;
    *length = static_cast<int>(count);
    return 0;
}

int GuardExchange::ListingInto(char* buffer, long capacity, int emptyResult)
{
    if (buffer == nullptr)
        return -3;
    long bodyLength = 0;
    if (const int result = ReadHeader(bodyLength))
        return result;
    if (bodyLength < 1)
        return emptyResult;
    if (bodyLength > capacity)
        return -3;
    if (ReceiveBody(buffer, bodyLength))
        return -3;
    int result = 0;
    // The returned bool is not needed, since result stays 0 unless there is a refusal.
    BodyRefused(buffer, bodyLength, false, result);
    return result;
}

int GuardExchange::RunStatus(const GuardAction& action, const char* host, int port,
                             const char* cookie, const GuardRequest& request)
{
    return GuardCall([&] {
        GuardExchange x;
        if (const int result = x.Begin(action, host, port, cookie, request))
            return result;
        return x.Status();
    });
}

int GuardExchange::RunDeviceStatus(const GuardAction& action, const char* host, int port,
                                   const char* cookie, const GuardRequest& request)
{
    return GuardCall([&] {
        GuardExchange x;
        if (const int result = x.Begin(action, host, port, cookie, request))
            return result;
        return x.DeviceStatus();
    });
}

int GuardExchange::RunListing(const GuardAction& action, const char* host, int port,
                              const char* cookie, const GuardRequest& request, char* buffer,
                              int* length)
{
    return GuardCall([&] {
        // Checked before Begin so that a call with nowhere to store the answer sends no request.
        if (buffer == nullptr || length == nullptr)
            return -3;
        GuardExchange x;
        if (const int result = x.Begin(action, host, port, cookie, request))
            return result;
        return x.Listing(buffer, length);
    });
}

int GuardExchange::RunAllocatedListing(const GuardAction& action, const char* host, int port,
                                       const char* cookie, const GuardRequest& request,
                                       char** buffer, int* length)
{
    return GuardCall([&] {
        if (buffer == nullptr || length == nullptr)
            return -3;
        GuardExchange x;
        if (const int result = x.Begin(action, host, port, cookie, request))
            return result;
        return x.AllocatedListing(buffer, length);
    });
}

int GuardExchange::RunListing(const GuardAction& action, const char* host, int port,
                              const char* cookie, char* buffer, int* length)
{
    // Building the request may throw too, so it takes place inside a GuardCall of its own.
    return GuardCall([&] {
        return RunListing(action, host, port, cookie, GuardRequest(action.word), buffer, length);
    });
}

int GuardExchange::RunAllocatedListing(const GuardAction& action, const char* host, int port,
                                       const char* cookie, char** buffer, int* length)
{
    return GuardCall([&] {
        return RunAllocatedListing(action, host, port, cookie, GuardRequest(action.word), buffer,
                                   length);
    });
}

int GuardExchange::RunSetter(const GuardAction& action, const char* host, int port,
                             const char* cookie, std::span<const GuardField> fields,
                             const void* record, std::optional<int> oper)
{
    // The record is untyped here and is read through the field table, so the table must describe
    // the very type that record points to. An "oper" that is given precedes the fields in the
    // request.
    return GuardCall([&] {
        if (record == nullptr)
            return -3;
        GuardRequest request(action.word);
        if (oper)
            request.Int("oper", *oper);
        request.Fields(fields, record);
        return RunStatus(action, host, port, cookie, request);
    });
}

}  // namespace devlink
