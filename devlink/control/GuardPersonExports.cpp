// Entrance-guard persons, cards and portraits. None of them throws.

#include <climits>
#include <cstddef>
#include <cstdio>
#include <memory>

#include "control/GuardExchange.h"
#include "devlink/entrance_guard.h"

using namespace devlink;

namespace {

constexpr GuardAction kGetPersonGroup{"getpersongroup", 3000, 3000, 5000, 2047};
constexpr GuardAction kSetPersonGroup{"setpersongroup", 3000, 3000, 5000, 2047};
// The query returns its result as a body of any size up to the reply limit, hence the long receive
// time-out of 20 seconds.
constexpr GuardAction kQueryPersonInfo{"querypersonel", 3000, 3000, 20000, 1024};
constexpr GuardAction kSetPersonInfo{"setpersonel", 10000, 10000, 10000, 1024};
constexpr GuardAction kGetMaxPersonNum{"getmaxpersonnum", 3000, 3000, 3000, 1024};
constexpr GuardAction kSetCardToDevice{"setcardtodevice", 3000, 3000, 10000, 1024};
constexpr GuardAction kGetCardsFromDevice{"getcardfromdevice", 3000, 3000, 5000, 1024};
constexpr GuardAction kImportPersonCards{"importcardfromdevice", 3000, 3000, 5000, 1024};
constexpr GuardAction kDownloadHeadPortrait{"downloadheadportrait", 5000, 3000, 3000, 1024};
constexpr GuardAction kUploadHeadPortrait{"uploadheadportrait", 5000, 3000, 3000, 1024};

constexpr int kListingRecvBuffer = 8192;
constexpr int kUploadWaitMs = 10000;

// The kind given for each member has to match its declaration, since the record is passed on as
// untyped memory.
const GuardField kPersonGroupFields[] = {
    GUARD_FIELD(GuardPersonGroup, id, Int32),
    GUARD_FIELD(GuardPersonGroup, name, Text),
    GUARD_FIELD(GuardPersonGroup, parentid, Int32),
    GUARD_FIELD(GuardPersonGroup, schid, Int32),
};
// The person run of the person and card requests.
const GuardField kPersonFields[] = {
    GUARD_FIELD(GuardPersonInfo, id, Int32),
    GUARD_FIELD(GuardPersonInfo, name, Text),
    GUARD_FIELD(GuardPersonInfo, sex, Int8),
    GUARD_FIELD(GuardPersonInfo, authnum, Text),
    GUARD_FIELD(GuardPersonInfo, department, Text),
    GUARD_FIELD(GuardPersonInfo, mobilephone, Text),
    GUARD_FIELD(GuardPersonInfo, telphone, Text),
    GUARD_FIELD(GuardPersonInfo, roomnum, Int32),
    GUARD_FIELD(GuardPersonInfo, createdate, Int32),
    GUARD_FIELD(GuardPersonInfo, cardtype, Int8),
    GUARD_FIELD(GuardPersonInfo, cardnum, Text),
    GUARD_FIELD(GuardPersonInfo, cardstate, Int8),
    GUARD_FIELD(GuardPersonInfo, cardenable, Int8),
    GUARD_FIELD(GuardPersonInfo, cardstartvaliddate, Int32),
    GUARD_FIELD(GuardPersonInfo, cardendvaliddate, Int32),
    GUARD_FIELD(GuardPersonInfo, cardpasswd, Text),
    GUARD_FIELD(GuardPersonInfo, remark, Text),
    GUARD_FIELD(GuardPersonInfo, card2deviceid, Text),
};

// The same text goes bare into the Content-Type header and, with two more dashes in front, into
// the body. Multipart syntax requires both to agree and the delimiter not to occur in the file's
// data.
constexpr char kBoundary[] = "---------------------------7df390201d14db";

// Lets a unique_ptr close the file on every way out of the upload, exceptions included.
struct FileCloser {
    // unique_ptr calls its deleter only for a pointer that is not null, so a failed fopen does not
    // reach fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};

// A bounded card listing from a door device or the server.
int CardListing(const GuardAction& action, const char* host, int port, const char* cookie,
                const GuardRequest& request, char* buffer, int* length, bool deviceRefusals)
{
    // There is no GuardCall in this helper; both exports that use it bring their own.
    if (buffer == nullptr || length == nullptr)
        return -3;
    GuardExchange x;
    if (const int result = x.Begin(action, host, port, cookie, request))
        return result;
    x.Socket().SetRecvBuff(kListingRecvBuffer);
    // A listing longer than *length is cut to that size and still gives 0.
    return x.BoundedListing(buffer, length, deviceRefusals);
}

}  // namespace

// The listing needs the buffer's capacity in *length on entry. The setter sends "oper", then the
// members in kPersonGroupFields, and a null record gives -3 without a connection.
GUARD_LISTING_EXPORT(DURED_RORizozaGetPersonGroup, kGetPersonGroup)
GUARD_SETTER_EXPORT(DURED_RORizozaSetPersonGroup, GuardPersonGroup, kSetPersonGroup, kPersonGroupFields)

extern "C" int DURED_RORizozaQueryPersonInfo(const char* host, int port, const char* cookie,
                                             int type, const char* value, char** buffer,
                                             int* length, int exact)
{
    return GuardCall([&] {
        // All three pointers are checked before the request is built, so a bad call never reaches
        // the server.
        if (value == nullptr || buffer == nullptr || length == nullptr)
            return -3;
        GuardRequest request(kQueryPersonInfo.word);
        request.Int("type", type).Text("value", value).Int("exact", exact);
        GuardExchange x;
        if (const int result = x.Begin(kQueryPersonInfo, host, port, cookie, request))
            return result;
        x.Socket().SetRecvBuff(kListingRecvBuffer);
        // The library allocates the buffer. Whenever *buffer has been set, even with a nonzero
        // result, the caller releases it with DURED_RORizozaFreeBuffer.
        return x.AllocatedListing(buffer, length);
    });
}

extern "C" int DURED_RORizozaSetPersonInfo(const char* host, int port, const char* cookie,
                                           const GuardPersonInfo* record, int32_t* ids,
                                           int idCapacity, int type)
{
    return GuardCall([&] {
        if (record == nullptr)
            return -3;
        GuardRequest request(kSetPersonInfo.word);
        request.Int("type", type).Fields(kPersonFields, record);
        GuardExchange x;
        if (const int result = x.Begin(kSetPersonInfo, host, port, cookie, request))
            return result;
        // Status keeps the reply in x, which is where the ids below are read from.
        if (const int result = x.Status())
            return result;
        // The ids are optional: with a null pointer the call only reports the status.
        if (ids != nullptr) {
            int stored = 0;
            x.Reply().ForEachEnclosedNumber([&](int id) {
                // Storing starts at index 0 and the number stored is not reported. With idCapacity
                // 2 and three numbers in the reply, the first two are kept. A capacity of 0 or
                // less stores nothing.
                if (stored >= idCapacity)
                    return false;
                ids[stored++] = id;
                return true;
            });
        }
        return 0;
    });
}

extern "C" int DURED_RORizozaGetMaxPersonNum(const char* host, int port, const char* cookie,
                                             int* count)
{
    return GuardCall([&] {
        if (count == nullptr)
            return -3;
        GuardExchange x;
        if (const int result =
                x.Begin(kGetMaxPersonNum, host, port, cookie, GuardRequest(kGetMaxPersonNum.word)))
            return result;
        // Refusals return here, so *count changes only when the call succeeds.
        if (const int result = x.Status())
            return result;
        *count = x.Reply().IntValue("maxpersonnum=");
        return 0;
    });
}

extern "C" int DURED_RORizozaSetCardToDevice(const char* host, int port, const char* cookie,
                                             int chan, const GuardPersonInfo* record, int type)
{
    return GuardCall([&] {
        if (record == nullptr)
            return -3;
        GuardRequest request(kSetCardToDevice.word);
        // "chan" and "type" come before the person's members, which use the same table as
        // DURED_RORizozaSetPersonInfo. A member added to that table thus changes both requests.
        request.Int("chan", chan).Int("type", type).Fields(kPersonFields, record);
        // A refusal is read as a door device's status here, not as a server message.
        return GuardExchange::RunDeviceStatus(kSetCardToDevice, host, port, cookie, request);
    });
}

extern "C" int DURED_RORizozaGetCardsFromDevice(const char* host, int port, const char* cookie,
                                                int chan, char* buffer, int* length)
{
    return GuardCall([&] {
        GuardRequest request(kGetCardsFromDevice.word);
        request.Int("chan", chan);
        // The last argument has refusals read as those of a door device. The import below passes
        // false and gets the server's message codes instead.
        return CardListing(kGetCardsFromDevice, host, port, cookie, request, buffer, length, true);
    });
}

extern "C" int DURED_RORizozaImportPersonCards(const char* host, int port, const char* cookie,
                                               char* buffer, int* length)
{
    return GuardCall([&] {
        return CardListing(kImportPersonCards, host, port, cookie,
                           GuardRequest(kImportPersonCards.word), buffer, length, false);
    });
}

extern "C" int DURED_RORizozaDownloadHeadPortrait(const char* host, int port, const char* cookie,
                                                  int personnum, char* buffer, int* length,
                                                  int tls)
{
    return GuardCall([&] {
        if (buffer == nullptr || length == nullptr)
            return -3;
        GuardRequest request(kDownloadHeadPortrait.word);
        request.Int("personnum", personnum);
        GuardExchange x(tls);
        if (const int result = x.Begin(kDownloadHeadPortrait, host, port, cookie, request))
            return result;
        long bodyLength = 0;
        if (const int result = x.ReadHeader(bodyLength))
            return result;
        // The body has to be strictly smaller than the capacity: with *length 1000, 999 bytes are
        // accepted and 1000 are not. Too large and empty both give -5 and leave *length as it was.
        if (bodyLength >= *length || bodyLength < 1)
            return -5;
        if (x.ReceiveBody(buffer, bodyLength))
            return -3;
        const GuardReply body(std::string_view(buffer, static_cast<size_t>(bodyLength)));
        // By now the refusal text has overwritten the buffer, but *length is still the capacity.
        if (body.Refused())
            return body.ServerMessageCode();
        *length = static_cast<int>(bodyLength);
        return 0;
    });
}

// Uploads in two steps over one connection: the action request asks the server first, and only
// after a status of 0 does a multipart POST carry the file. Problems with the local file give -5,
// while a failed transfer or a missing confirmation gives -3.
extern "C" int DURED_RORizozaUploadHeadPortrait(const char* host, int port, const char* cookie,
                                                int personnum, const char* path, int tls)
{
    return GuardCall([&] {
        if (path == nullptr)
            return -3;
        GuardExchange x(tls);
        // Begin also refuses a null cookie, which the hand-built header further down relies on
        // when it appends cookie to a string.
        if (const int result = x.Begin(kUploadHeadPortrait, host, port, cookie,
                                       GuardRequest(kUploadHeadPortrait.word)))
            return result;
        if (const int result = x.Status())
            return result;

        // The file is opened only after the server has accepted the request, so a wrong path is
        // noticed after the first exchange.
        std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
        if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
            return -5;
        const long fileSize = std::ftell(file.get());
        // ftell gives -1 on failure, which the lower bound catches along with an empty file. The
        // upper bound of 1073741823 leaves room to add the multipart text without overflowing a
        // 32-bit long. The file is then set back to its start, since finding the size left it at
        // the end.
        if (fileSize < 1 || fileSize > INT_MAX / 2 || std::fseek(file.get(), 0, SEEK_SET) != 0)
            return -5;

        char fileName[16];
        // The person's number is padded to eight digits, so 42 becomes "00000042". The longest
        // int, -2147483648, takes 11 characters and a zero and still fits.
        std::snprintf(fileName, sizeof fileName, "%08d", personnum);
        const std::string delimiter = std::string("--") + kBoundary;
        const std::string partHead = delimiter +
                                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                                     fileName +
                                     "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        // The closing delimiter has two dashes behind it as well, which marks the end of the
        // multipart body.
        const std::string closing = "\r\n" + delimiter + "--\r\n";
        // Content-Length has to cover everything after the header's blank line: part head, file
        // and closing. With a part head of 180 bytes, a file of 5000 and a closing of 50 it would
        // be 5230. Taking the sizes from the strings keeps it right when their text changes.
        const long bodyLength = static_cast<long>(partHead.size()) + fileSize +
                                static_cast<long>(closing.size());
        const std::string header =
            std::string("POST /upload HTTP/1.1\r\n"
                        "Accept: text/plain, */*; q=0.01\r\n"
                        "Accept-Language: zh-CN\r\n"
                        "Accept-Encoding: gzip, deflate\r\n"
                        "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko\r\n"
                        "Content-Type: multipart/form-data; boundary=") +
            kBoundary + "\r\nContent-Length: " + std::to_string(bodyLength) + "\r\nHost: " +
            x.Host() + "\r\nDNT: 1\r\nConnection: Keep-Alive\r\nCookie: UserType=admin; usercookie=" +
            cookie + "\r\n\r\n";
        // The order is the order on the wire, and the chain stops at the first failure. SendOnce
        // and SendAll return nonzero on failure but SendFullFile returns true on success, hence
        // the single negation.
        if (header.size() >= GuardExchange::kHeaderBytes ||
            x.SendOnce(header.data(), static_cast<int>(header.size())) ||
            x.SendOnce(partHead.data(), static_cast<int>(partHead.size())) ||
            !x.Socket().SendFullFile(file.get(), fileSize, kUploadWaitMs) ||
            x.SendAll(closing.data(), static_cast<int>(closing.size()), kUploadWaitMs))
            return -3;

        // This replaces the reply to the first request, so what is read below belongs to the
        // upload.
        if (x.ReadReply(GuardExchange::kLargeReplyBytes))
            return -3;
        const GuardReply reply = x.Reply();
        // "200 OK" alone does not confirm the upload; both texts have to be found in their fields.
        // A search within the value allows for other characters around them.
        const bool confirmed = reply.Value("Response=").find("Success") != std::string_view::npos &&
                               reply.Value("Message=").find("Upload Done") != std::string_view::npos;
        return confirmed ? 0 : -3;
    });
}
