// Entrance-guard devices, channels and logs. None of them throws.

#include <cstddef>
#include <cstring>

#include <cjson/cJSON.h>

#include "control/CJsonArrayBuilder.h"
#include "control/GuardExchange.h"
#include "devlink/entrance_guard.h"

using namespace devlink;

namespace {

// The line limit bounds only the request line; the JSON of the device writers travels in the body
// and is not held to these 2047 bytes.
constexpr GuardAction kAddDevices{"adddevice", 3000, 3000, 5000, 2047};
constexpr GuardAction kModifyDevice{"updatedevice", 5000, 5000, 10000, 2047};
constexpr GuardAction kDeleteDevice{"deletedevice", 5000, 5000, 10000, 1024};
constexpr GuardAction kSearchDevice{"searchdevice", 3000, 3000, 5000, 1024};
constexpr GuardAction kGetChannels{"ipcbaseqry", 3000, 3000, 5000, 1024};
constexpr GuardAction kGetDrxBuildLevel{"getdoor", 3000, 3000, 3000, 1024};
constexpr GuardAction kSetDrxBuildLevel{"setdoor", 3000, 3000, 3000, 1024};
// A log query may take long on the server, so its receive time-out is 20 seconds where the other
// actions here have 3 to 10.
constexpr GuardAction kSelectLog{"logquery", 3000, 3000, 20000, 1024};
constexpr GuardAction kSyncLogFromDevice{"synclogfromdevice", 10000, 10000, 10000, 1024};

constexpr int kListingRecvBuffer = 8192;
// This is the wait per step that SendFull gets for the JSON body; the action's own send time-out
// is set separately when the socket is created.
constexpr int kBodyWaitMs = 3000;
constexpr long kChannelRecordBytes = 512;

// The channel list's head as the caller's buffer lays it out.
static_assert(sizeof(GuardChannelListHead) == 8);
// With a head of 8 bytes and the count at byte 4, the channel records start at byte 8. A change to
// either breaks callers that read the buffer by this layout.
static_assert(offsetof(GuardChannelListHead, count) == 4);
// Device arrays have a stride of 544 bytes.
static_assert(sizeof(GuardDeviceInfo) == 544);
// Together with the size this fixes the text members in front of the port: widening one of them
// stops the build instead of shifting what callers have laid out.
static_assert(offsetof(GuardDeviceInfo, rtspport) == 504);

std::string_view Text(const char* field, size_t width)
{
    return GuardRequest::FieldText(field, width);
}

// The member's name becomes the JSON key through #name, so renaming a member changes what the
// server receives. The member has to be a char array, because sizeof of a pointer would give the
// wrong width. For addr it expands to AddString("addr", Text((d).addr, sizeof((d).addr))).
#define DEVICE_TEXT(item, device, name) \
    (item).AddString(#name, Text((device).name, sizeof((device).name)))

// The text members shared by both device writers, in their order.
bool AddDeviceTexts(CJsonItem& item, const GuardDeviceInfo& d)
{
    // The chain stops at the first member that cannot be added, and both callers then give -3
    // before a connection is opened.
    return DEVICE_TEXT(item, d, addr) && DEVICE_TEXT(item, d, user) &&
           DEVICE_TEXT(item, d, password) && DEVICE_TEXT(item, d, doorpinpassword) &&
           DEVICE_TEXT(item, d, doorpinpassword2);
}

// Sends a JSON body after the header of the action's request and reads
// the status; the reply stays in x.
int SendJson(GuardExchange& x, const GuardAction& action, const char* host, int port,
             const char* cookie, const char* json)
{
    // Callers pass the result of Print() directly, so a failed print ends here, before anything is
    // sent.
    if (json == nullptr)
        return -3;
    // The terminating zero is not counted. The same length goes to the header builder and to
    // SendAll, and the two must agree.
    const int bodyLength = static_cast<int>(std::strlen(json));
    if (const int result =
            x.Begin(action, host, port, cookie, GuardRequest(action.word), bodyLength, true))
        return result;
    if (x.SendAll(json, bodyLength, kBodyWaitMs))
        return -3;
    return x.Status();
}

}  // namespace

// Builds one JSON object per device, sends them as an array and returns the number after "chan="
// in the reply. A nonzero return is therefore not in itself a failure. With a count of 0 or less
// the loop is skipped, devices may be null, and what the empty builder prints still goes to
// SendJson.
extern "C" int DURED_RORizozaAddDevices(const char* host, int port, const char* cookie, int count,
                                        const GuardDeviceInfo* devices)
{
    return GuardCall([&] {
        if (count > 0 && devices == nullptr)
            return -3;
        CJsonArrayBuilder builder;
        for (int i = 0; i < count; ++i) {
            CJsonItem* item = builder.AddObject();
            // An object that could not be created is left out and the loop goes on, while a member
            // that cannot be added ends the whole call with -3.
            if (item == nullptr || item->Value() == nullptr)
                continue;
            const GuardDeviceInfo& d = devices[i];
            if (!DEVICE_TEXT(*item, d, name) || !item->AddNumber("type", d.type) ||
                !AddDeviceTexts(*item, d) || !item->AddNumber("rtspport", d.rtspport) ||
                !item->AddNumber("webport", d.webport))
                return -3;
        }
        GuardExchange x;
        if (const int result = SendJson(x, kAddDevices, host, port, cookie, builder.Print()))
            return result;
        // SendJson has left the reply in x, so the value can still be read here after the status
        // check.
        return x.Reply().IntValue("chan=", GuardReply::kWideFieldChars);
    });
}

// Sends a single object, not an array. Unlike the add request it begins with "chan", which selects
// the device to change, and it carries "trans" and "protocol" but no "webport".
extern "C" int DURED_RORizozaModifyDevice(const char* host, int port, const char* cookie,
                                          const GuardDeviceUpdate* record)
{
    return GuardCall([&] {
        if (record == nullptr)
            return -3;
        CJsonItem item(cJSON_CreateObject());
        // cJSON_CreateObject returns null when allocation fails, so this is checked before members
        // are added.
        if (item.Value() == nullptr)
            return -3;
        const GuardDeviceInfo& d = record->device;
        // The cast sends the port as 0 to 65535: bits that read as -1536 in a signed 16-bit field
        // go out as 64000.
        if (!item.AddNumber("chan", record->chan) || !DEVICE_TEXT(item, d, name) ||
            !item.AddNumber("type", d.type) || !AddDeviceTexts(item, d) ||
            !item.AddNumber("rtspport", static_cast<uint16_t>(d.rtspport)) ||
            !item.AddNumber("trans", d.trans) || !item.AddNumber("protocol", d.protocol))
            return -3;
        GuardExchange x;
        return SendJson(x, kModifyDevice, host, port, cookie, item.Print());
    });
}

extern "C" int DURED_RORizozaDeleteDevice(const char* host, int port, const char* cookie, int chan)
{
    // RunStatus catches exceptions itself; this outer GuardCall also covers building the request.
    return GuardCall([&] {
        GuardRequest request(kDeleteDevice.word);
        request.Int("chan", chan);
        return GuardExchange::RunStatus(kDeleteDevice, host, port, cookie, request);
    });
}

extern "C" int DURED_RORizozaSearchDevice(const char* host, int port, const char* cookie,
                                          char* buffer, int capacity)
{
    return GuardCall([&] {
        if (buffer == nullptr)
            return -3;
        GuardExchange x;
        if (const int result =
                x.Begin(kSearchDevice, host, port, cookie, GuardRequest(kSearchDevice.word)))
            return result;
        // An empty body counts as a failure here, hence the -3 as emptyResult. The return value is
        // only a code; the number of bytes written is not reported.
        return x.ListingInto(buffer, capacity, -3);
    });
}

extern "C" int DURED_RORizozaGetChannels(const char* host, int port, const char* cookie,
                                         void* list, int capacity, int /*unused*/)
{
    return GuardCall([&] {
        constexpr int kHead = static_cast<int>(sizeof(GuardChannelListHead));
        // The head must fit before the space for records is worked out below, otherwise capacity -
        // kHead would be negative.
        if (list == nullptr || capacity < kHead)
            return -3;
        auto* bytes = static_cast<unsigned char*>(list);
        GuardExchange x;
        if (const int result =
                x.Begin(kGetChannels, host, port, cookie, GuardRequest(kGetChannels.word)))
            return result;
        x.Socket().SetRecvBuff(kListingRecvBuffer);
        long bodyLength = 0;
        if (const int result = x.ReadHeader(bodyLength))
            return result;
        // An empty body gives 0 and leaves the list untouched, its count included.
        if (bodyLength < 1)
            return 0;
        // The body goes straight behind the head, without a second buffer. A capacity of 1032
        // leaves 1024 bytes, enough for two records, and a body of 1536 gives -3 before a byte is
        // stored.
        if (bodyLength > capacity - kHead || x.ReceiveBody(reinterpret_cast<char*>(bytes + kHead),
                                                           bodyLength))
            return -3;
        const GuardReply body(
            std::string_view(reinterpret_cast<const char*>(bytes + kHead), static_cast<size_t>(bodyLength)));
        // A refusal arrives as body text, so it has to be ruled out before the bytes are counted
        // as records. The text then stays in the caller's buffer and the head is not written.
        if (body.Refused())
            return body.ServerMessageCode();
        // Only whole records count: 1024 bytes give 2, and so do 1100, whose last 76 bytes are
        // ignored.
        const int32_t count = static_cast<int32_t>(bodyLength / kChannelRecordBytes);
        bytes[0] = 0;
        // The caller's buffer comes as void* with no promise of alignment, so the count is copied
        // bytewise. Bytes 1 to 3 of the head are left as they were.
        std::memcpy(bytes + offsetof(GuardChannelListHead, count), &count, sizeof count);
        return 0;
    });
}

extern "C" int DURED_RORizozaGetDrxBuildLevel(const char* host, int port, const char* cookie,
                                              int chan)
{
    return GuardCall([&] {
        GuardRequest request(kGetDrxBuildLevel.word);
        request.Int("chan", chan);
        GuardExchange x;
        if (const int result = x.Begin(kGetDrxBuildLevel, host, port, cookie, request))
            return result;
        // ReadReply checks only for "200 OK"; a refusal is not mapped to a code here as Status
        // would do.
        if (const int result = x.ReadReply())
            return result;
        std::string_view body;
        if (!x.Reply().Body(body))
            return -7;
        // The level is looked up in the body alone, so text in the reply header cannot match
        // "level=".
        return GuardReply(body).IntValue("level=");
    });
}

extern "C" int DURED_RORizozaSetDrxBuildLevel(const char* host, int port, const char* cookie,
                                              int chan, int level)
{
    return GuardCall([&] {
        GuardRequest request(kSetDrxBuildLevel.word);
        request.Int("chan", chan).Int("level", level);
        return GuardExchange::RunStatus(kSetDrxBuildLevel, host, port, cookie, request);
    });
}

extern "C" int DURED_RORizozaSelectLog(const char* host, int port, const char* cookie, int type,
                                       int chan, int starttime, int endtime, char** buffer,
                                       int* length)
{
    return GuardCall([&] {
        if (buffer == nullptr || length == nullptr)
            return -3;
        GuardRequest request(kSelectLog.word);
        request.Int("type", type).Int("chan", chan).Int("starttime", starttime).Int("endtime", endtime);
        GuardExchange x;
        if (const int result = x.Begin(kSelectLog, host, port, cookie, request))
            return result;
        x.Socket().SetRecvBuff(kListingRecvBuffer);
        // *buffer may be set even when the result is not 0. The caller releases it with
        // DURED_RORizozaFreeBuffer.
        return x.AllocatedListing(buffer, length);
    });
}

extern "C" int DURED_RORizozaSyncLogFromDevice(const char* host, int port, const char* cookie,
                                               int chan, int32_t* ids, int capacity, int* count)
{
    return GuardCall([&] {
        // A caller that wants only the status passes null for ids, and count may then be null as
        // well.
        if (ids != nullptr && count == nullptr)
            return -3;
        GuardRequest request(kSyncLogFromDevice.word);
        request.Int("chan", chan);
        GuardExchange x;
        if (const int result = x.Begin(kSyncLogFromDevice, host, port, cookie, request))
            return result;
        x.Socket().SetRecvBuff(kListingRecvBuffer);
        if (const int result = x.DeviceStatus(false))
            return result;
        if (ids != nullptr) {
            x.Reply().ForEachEnclosedNumber([&](int id) {
                // *count is both input and output: new ids go behind those already counted. With
                // *count 2 and capacity 5, up to three ids are stored at 2, 3 and 4, and *count
                // ends at 5. A negative count stores nothing.
                if (*count < 0 || *count >= capacity)
                    return false;
                ids[(*count)++] = id;
                return true;
            });
        }
        return 0;
    });
}
