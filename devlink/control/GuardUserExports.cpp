// Entrance-guard users, rights, server settings and data import. None of
// them throws.

#include <cstddef>
#include <cstring>

#include "control/GuardExchange.h"
#include "devlink/entrance_guard.h"
#include "media/Base64.h"

using namespace devlink;

namespace {

// As with other actions, the word goes into the request line as it stands, and the numbers are
// matched to their members by position.
constexpr GuardAction kGetUsers{"getuser", 3000, 3000, 3000, 1024};
constexpr GuardAction kSetUser{"setuser", 3000, 3000, 3000, 1024};
constexpr GuardAction kGetAdminRight{"getadminright", 3000, 3000, 5000, 1024};
constexpr GuardAction kGetUserActiveTime{"getuseractivetime", 3000, 3000, 5000, 1024};
constexpr GuardAction kSetLoginDuration{"setloginduration", 3000, 3000, 5000, 2047};
constexpr GuardAction kGetLoginDuration{"getloginduration", 3000, 3000, 3000, 1024};
constexpr GuardAction kGetRecentEmailAddr{"getrecentemailaddr", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetRecentEmailAddr{"setrecentemailaddr", 3000, 3000, 5000, 2048};
constexpr GuardAction kGetSmtpServerInfo{"getsmtpserverinfo", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetSmtpServerInfo{"setsmtpserverinfo", 3000, 3000, 5000, 2048};
constexpr GuardAction kImportData{"importdata", 3000, 3000, 5000, 1024};

constexpr int kUserListRecvBuffer = 8192;
// Given to each of the two sends of an import separately, so it does not limit the import as a
// whole.
constexpr int kImportWaitMs = 5000;

const GuardField kSmtpServerInfoFields[] = {
    GUARD_FIELD(GuardSmtpServerInfo, serveraddr, Text),
    GUARD_FIELD(GuardSmtpServerInfo, ssl, Int32),
    GUARD_FIELD(GuardSmtpServerInfo, port, Int32),
    GUARD_FIELD(GuardSmtpServerInfo, senderemail, Text),
    GUARD_FIELD(GuardSmtpServerInfo, user, Text),
    GUARD_FIELD(GuardSmtpServerInfo, password, Text),
    GUARD_FIELD(GuardSmtpServerInfo, timeframe, Int32),
    GUARD_FIELD(GuardSmtpServerInfo, remark, Text),
};

// How a value exchange reads its key.
struct ValueRead {
    const char* key;
    bool responseTest;  // a refusal gives its code
    bool bodyOnly;      // the key is searched behind the header; -7 without a body
};

// Shared path of the getters that return one integer. `out` is tested before anything is sent and
// written only when the exchange has succeeded. A key that is missing, or whose line has no line
// end, still returns 0 and stores 0, so callers cannot tell it from a real zero.
int ReadValue(const GuardAction& action, const ValueRead& read, const char* host, int port,
              const char* cookie, int* out)
{
    return GuardCall([&] {
        if (out == nullptr)
            return -3;
        GuardExchange x;
        if (const int result = x.Begin(action, host, port, cookie, GuardRequest(action.word)))
            return result;
        // Both branches read the reply, and what follows depends on that. With responseTest off,
        // the text of a refusal is searched for the key like any other reply.
        if (const int result = read.responseTest ? x.Status() : x.ReadReply())
            return result;
        // Starts as the whole reply; Body narrows it to the part behind the header, so a header
        // line containing the key cannot match first. The view belongs to the reply held by x,
        // which therefore has to live until the number is read.
        std::string_view text = x.Reply().Text();
        if (read.bodyOnly && !x.Reply().Body(text))
            return -7;
        *out = GuardReply(text).IntValue(read.key);
        return 0;
    });
}

}  // namespace

extern "C" int DURED_RORizozaGetUsers(const char* host, int port, const char* cookie,
                                      GuardUserInfo* users, int capacity, int* count,
                                      int /*unused*/)
{
    return GuardCall([&] {
        // *count is input as well as output: the caller sets it to the number of entries already
        // in users. With *count 2 and capacity 10, the first new user goes to users[2] and at most
        // eight are added.
        if (users == nullptr || count == nullptr || *count < 0)
            return -3;
        GuardExchange x;
        if (const int result = x.Begin(kGetUsers, host, port, cookie, GuardRequest(kGetUsers.word),
                                       0, false, true))
            return result;
        // Set after Begin and before Status, so that the larger receive buffer is in place when
        // the reply is read.
        x.Socket().SetRecvBuff(kUserListRecvBuffer);
        // The user list is read with the larger reply limit. A refusal returns here, before the
        // list is parsed, and leaves users and *count untouched.
        if (const int result = x.Status(GuardExchange::kLargeReplyBytes))
            return result;
        return x.Reply().ParseUsers(users, capacity, count);
    });
}

extern "C" int DURED_RORizozaSetUser(const char* host, int port, const char* cookie,
                                     const GuardUserInfo* record, int type, int /*unused*/)
{
    return GuardCall([&] {
        if (record == nullptr)
            return -3;
        const std::string_view password =
            GuardRequest::FieldText(record->password, sizeof record->password);
        // The record holds the password as plain text; ParseUsers does the reverse when the list
        // is read.
        const std::string passwd = Base64Encode(password.data(), password.size());
        // Base64 makes four characters from each started group of three bytes, so 24 bytes become
        // 32 and need a field of at least 33. A longer password is refused before any connection
        // is made, not cut.
        if (passwd.size() >= sizeof record->password)
            return -3;
        GuardRequest request(kSetUser.word);
        // passwd goes through Base64Text so that its '+', '/' and '=' stay as they are; Text would
        // treat them as ordinary text to be encoded.
        request.Int("type", type)
            .Int("id", record->id)
            .Text("username", GuardRequest::FieldText(record->username, sizeof record->username))
            .Base64Text("passwd", passwd)
            .Int("right", record->right);
        GuardExchange x;
        if (const int result = x.Begin(kSetUser, host, port, cookie, request, 0, false, true))
            return result;
        return x.Status();
    });
}

extern "C" int DURED_RORizozaGetAdminRight(const char* host, int port, const char* cookie,
                                           int* right)
{
    // No refusal test, body only: a reply without a blank line gives -7, and "right=3" on a line
    // of the body stores 3.
    return ReadValue(kGetAdminRight, {"right=", false, true}, host, port, cookie, right);
}

extern "C" int DURED_RORizozaGetUserActiveTime(const char* host, int port, const char* cookie,
                                               int* activeTime, int /*unused*/)
{
    // Tests for a refusal first, then searches only the body.
    return ReadValue(kGetUserActiveTime, {"activetime=", true, true}, host, port, cookie,
                     activeTime);
}

extern "C" int DURED_RORizozaSetLoginDuration(const char* host, int port, const char* cookie,
                                              int duration)
{
    return GuardCall([&] {
        GuardRequest request(kSetLoginDuration.word);
        // The duration is sent as given, without a range check.
        request.Int("duration", duration);
        return GuardExchange::RunStatus(kSetLoginDuration, host, port, cookie, request);
    });
}

extern "C" int DURED_RORizozaGetLoginDuration(const char* host, int port, const char* cookie,
                                              int* duration)
{
    // Searches the whole reply, header included, so -7 for a missing body cannot come from the
    // search here.
    return ReadValue(kGetLoginDuration, {"duration=", true, false}, host, port, cookie, duration);
}

GUARD_LISTING_EXPORT(DURED_RORizozaGetRecentEmailAddr, kGetRecentEmailAddr)

extern "C" int DURED_RORizozaSetRecentEmailAddr(const char* host, int port, const char* cookie,
                                                const char* addr, int oper)
{
    return GuardCall([&] {
        // Must come before the Text call: making a string_view from a null pointer is undefined.
        if (addr == nullptr)
            return -3;
        GuardRequest request(kSetRecentEmailAddr.word);
        request.Text("addr", addr).Int("oper", oper);
        return GuardExchange::RunStatus(kSetRecentEmailAddr, host, port, cookie, request);
    });
}

extern "C" int DURED_RORizozaGetSmtpServerInfo(const char* host, int port, const char* cookie,
                                               char* buffer, int capacity)
{
    return GuardCall([&] {
        if (buffer == nullptr)
            return -3;
        GuardExchange x;
        if (const int result = x.Begin(kGetSmtpServerInfo, host, port, cookie,
                                       GuardRequest(kGetSmtpServerInfo.word)))
            return result;
        // Only buffer is tested in this function; capacity is passed on to ListingInto unchanged.
        return x.ListingInto(buffer, capacity, 0);
    });
}

GUARD_SETTER_WITHOUT_OPER_EXPORT(DURED_RORizozaSetSmtpServerInfo, GuardSmtpServerInfo, kSetSmtpServerInfo, kSmtpServerInfoFields)

extern "C" int DURED_RORizozaImportData(const char* host, int port, const char* cookie, int type,
                                        const void* data, int length, int /*unused*/)
{
    // An import has two replies: the server first answers the request line, and only when it does
    // not refuse are the length and the data sent, after which Status reads the final answer.
    // Begin is given no body size, as the length travels in the prefix.
    return GuardCall([&] {
        if (length < 0 || (length > 0 && data == nullptr))
            return -3;
        GuardRequest request(kImportData.word);
        request.Int("type", type);
        GuardExchange x;
        if (const int result = x.Begin(kImportData, host, port, cookie, request))
            return result;
        if (const int result = x.ReadReply())
            return result;
        // The codes differ from those of MapServerMessage: a missing login gives -1 here instead
        // of -7, and every other refusal gives -5.
        if (x.Reply().Refused())
            return x.Reply().Value("Message=").find("Authentication Required") !=
                           std::string_view::npos
                       ? -1
                       : -5;
        // The data length as a 32-bit little-endian integer, then the data.
        const unsigned char prefix[4] = {
            static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(length >> 8 & 0xFF),
            static_cast<unsigned char>(length >> 16 & 0xFF),
            static_cast<unsigned char>(length >> 24 & 0xFF)};
        // For a length of 300 the prefix is 2C 01 00 00. A non-zero result means the send failed,
        // and a failed prefix skips the data. With length 0 the four zero bytes are still sent.
        if (x.SendAll(prefix, sizeof prefix, kImportWaitMs) ||
            x.SendAll(data, length, kImportWaitMs))
            return -3;
        return x.Status();
    });
}
