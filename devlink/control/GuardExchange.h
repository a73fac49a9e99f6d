#pragma once
// One exchange with the entrance-guard server: the connection, the request
// header block with the session cookie, and the ways replies are read, each
// giving the interface's result codes. An object is used by one thread and
// closes its connection when destroyed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control/GuardReply.h"
#include "control/GuardRequest.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {

// An action's connect, send and receive time-outs (ms) and the limit of its
// request line in bytes, terminating zero included.
struct GuardAction {
    const char* word;
    unsigned long connectMs;
    unsigned long sendMs;
    unsigned long recvMs;
    size_t lineLimit;
};

class GuardExchange {
public:
    static constexpr size_t kHeaderBytes = 4096;  // a request header block, terminating zero included
    static constexpr size_t kReplyBytes = 4096;
    static constexpr size_t kLargeReplyBytes = 8192;

    explicit GuardExchange(int tls = 0) : m_socket(tls) {}

    // The largest body the library allocates for a caller (bytes).
    static int ReplyLimit();
    // Sets it when bytes > 0; returns the previous limit.
    static int SetReplyLimit(int bytes);

    // Creates and connects the socket: 0, -3 (no socket) or -10.
    int Open(const char* host, int port, const GuardAction& action);
    // Open, then the header block of `request` (finished within the
    // action's limit) with one send, or with SendFull when sendFull. The
    // tick count goes in network byte order when ticksNetworkOrder.
    // 0 or a code; -3 for a null cookie or a line over the limit.
    int Begin(const GuardAction& action, const char* host, int port, const char* cookie,
              const GuardRequest& request, int bodyLength = 0, bool sendFull = false,
              bool ticksNetworkOrder = false);
    // The header block of a finished request line, sent as Begin does.
    int SendHeader(const std::string& line, const char* cookie, int bodyLength, bool sendFull);

    // Body bytes: one send, or SendFull with waitMs per step. 0 or -3.
    int SendOnce(const void* data, int count);
    int SendAll(const void* data, int count, int waitMs);

    // Reads header and body into a buffer of `size` bytes; -3 when that
    // fails or the reply lacks "200 OK", else 0. Reply() views it.
    int ReadReply(size_t size = kReplyBytes);
    GuardReply Reply() const { return GuardReply(std::string_view(m_reply.data(), m_replyLength)); }

    // ReadReply, then a refusal's MapServerMessage code, else 0.
    int Status(size_t size = kReplyBytes);
    // ReadReply, then a refusal read as a door device's (see GuardReply).
    int DeviceStatus(bool knowsMinusFive = true);

    // The reply header alone; its body length into bodyLength. -3 when the
    // header fails or lacks "200 OK".
    int ReadHeader(long& bodyLength);
    // Exactly count body bytes into buffer; 0 or -3.
    int ReceiveBody(char* buffer, long count);

    // The listing patterns. *length holds the capacity on entry (Listing,
    // BoundedListing); see the interface header for the results.
    int Listing(char* buffer, int* length);
    int AllocatedListing(char** buffer, int* length);
    int BoundedListing(char* buffer, int* length, bool deviceRefusals);
    // A listing without a length: body into buffer of `capacity` bytes.
    // emptyResult is the result of a body length below 1.
    int ListingInto(char* buffer, long capacity, int emptyResult);

    // Whole exports of one request and one reply pattern, over a new
    // exchange; any exception gives -3.
    static int RunStatus(const GuardAction& action, const char* host, int port,
                         const char* cookie, const GuardRequest& request);
    static int RunDeviceStatus(const GuardAction& action, const char* host, int port,
                               const char* cookie, const GuardRequest& request);
    static int RunListing(const GuardAction& action, const char* host, int port,
                          const char* cookie, const GuardRequest& request, char* buffer,
                          int* length);
    static int RunAllocatedListing(const GuardAction& action, const char* host, int port,
                                   const char* cookie, const GuardRequest& request,
                                   char** buffer, int* length);
    // The same for a request of the action word alone.
    static int RunListing(const GuardAction& action, const char* host, int port,
                          const char* cookie, char* buffer, int* length);
    static int RunAllocatedListing(const GuardAction& action, const char* host, int port,
                                   const char* cookie, char** buffer, int* length);
    // A setter: "oper" (when given), then the record's fields; status.
    // -3 for a null record.
    static int RunSetter(const GuardAction& action, const char* host, int port,
                         const char* cookie, std::span<const GuardField> fields,
                         const void* record, std::optional<int> oper);

    CVQWirelib& Socket() { return m_socket; }
    const char* Host() const { return m_host.c_str(); }

private:
    // True when a received body is a refusal; its code goes to result.
    static bool BodyRefused(const char* body, long count, bool deviceRefusals, int& result);

    CVQWirelib m_socket;
    std::string m_host;
    std::vector<char> m_reply;
    size_t m_replyLength = 0;
};

// Runs an export's body, turning any exception (allocation failure) into -3.
template <typename F>
int GuardCall(F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return -3;
    }
}

}  // namespace devlink

// Exports that run one action of the server and return what it gives. Each
// defines the extern "C" function `name`, which entrance_guard.h declares
// with these parameters, for the action and, for a setter, the record type
// and its fields; a line of its file then says all there is to it. For use
// outside any namespace, in a file that uses namespace devlink.
//
// A listing into the caller's buffer (GuardExchange::RunListing).
#define GUARD_LISTING_EXPORT(name, action) \
    extern "C" int name(const char* host, int port, const char* cookie, char* buffer, int* length) \
    { \
        return GuardExchange::RunListing(action, host, port, cookie, buffer, length); \
    }
// A listing into a buffer the library allocates (RunAllocatedListing).
#define GUARD_ALLOCATED_LISTING_EXPORT(name, action) \
    extern "C" int name(const char* host, int port, const char* cookie, char** buffer, int* length) \
    { \
        return GuardExchange::RunAllocatedListing(action, host, port, cookie, buffer, length); \
    }
// A setter of one record with its "oper" (RunSetter).
#define GUARD_SETTER_EXPORT(name, Record, action, fields) \
    extern "C" int name(const char* host, int port, const char* cookie, const Record* record, int oper) \
    { \
        return GuardExchange::RunSetter(action, host, port, cookie, fields, record, oper); \
    }
// A setter of one record without "oper".
#define GUARD_SETTER_WITHOUT_OPER_EXPORT(name, Record, action, fields) \
    extern "C" int name(const char* host, int port, const char* cookie, const Record* record) \
    { \
        return GuardExchange::RunSetter(action, host, port, cookie, fields, record, std::nullopt); \
    }
