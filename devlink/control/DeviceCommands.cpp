// The device command exports over MCTP/1.0. Each runs on the caller's thread
// with its own connection and never throws.

#include "control/DeviceCommands.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "control/ExportGuard.h"
#include "control/MctpExchange.h"
#include "control/MctpReply.h"
#include "control/MctpRequest.h"
#include "core/ClientContext.h"

namespace devlink {
namespace {

// Written without a lock by every export that takes a callback; the last
// writer wins.
std::atomic<PtzReplyCallback> g_ptzReplyCallback{nullptr};

constexpr MctpTimeouts kSettingTimeouts{3000, 3000, 3000};  // VCTRL, ALARM, MD start/stop/save
constexpr MctpTimeouts kMdReadTimeouts{5000, 5000, 5000};
constexpr MctpTimeouts kPtzTimeouts{1000, 500, 500};  // PTZ, correction, MAC, zoom
constexpr MctpTimeouts kPtzAdvTimeouts{1000, 1000, 1000};

// The command line, one parameter line and the end line.
constexpr int kPlainReplyLines = 3;
// The command line, one line for each of the 16 regions and the end line.
constexpr int kMdListLines = 18;
constexpr int kRegions = 16;

using Dial = MctpExchange::Dial;

bool RawUdp(const ClientContext& c)
{
    // The setting, motion and PTZ commands test this and return 0 before any connection is opened.
    // OkCommand and the two position exports do not test it.
    return c.params.transport == TRANSPORT_RAW_UDP;
}

// One exchange with the client's device. With expectedLines < 0 the reply
// is not read. False on any socket failure or an invalid request.
bool Exchange(const ClientContext& c, const MctpRequest& request, const MctpTimeouts& timeouts,
              Dial dial, int expectedLines, MctpReply& reply)
{
    // Checked before dialling, so an invalid request costs no connection.
    if (!request.Valid())
        return false;
    MctpExchange exchange(timeouts);
    if (!exchange.Open(c.host, c.port, dial) || !exchange.Send(request.Text()))
        return false;
    // With a negative count, true only means that the request was sent; it says nothing about what
    // the device did with it.
    return expectedLines < 0 || exchange.ReadReply(expectedLines, reply);
}

// A plain reply of three lines whose parameter line gives `count` fields
// and whose third field is 1.
bool PlainResultIsOne(const MctpReply& reply, int count)
{
    // count must lie between 3 and 8: the array holds 8 fields, and below 3 the tested field would
    // stay 0. A parameter line "@2@10@1" read with count 3 gives fields[2] = 1 and passes.
    int fields[8] = {};
    return reply.LineCount() == kPlainReplyLines &&
           MctpReply::ScanFields(reply.Line(1), count, fields) && fields[2] == 1;
}

// Sends one motion command that needs no region data: operation 3 starts detection and 4 stops it.
// The six zeros fill the line up to the eight fields that the region lines also have, and the
// reply is read with the same eight.
int MdCommand(intptr_t handle, int operation)
{
    const auto c = FindClient(handle);
    if (!c || RawUdp(*c))
        return 0;
    MctpRequest request("MD", true);
    request.AddLine({operation, c->params.channelCode, 0, 0, 0, 0, 0, 0});
    MctpReply reply;
    return Exchange(*c, request, kSettingTimeouts, Dial::Lookup, kPlainReplyLines, reply) &&
           PlainResultIsOne(reply, 8);
}

// A service command judged by "OK" in its reply.
int OkCommand(intptr_t handle, const MctpRequest& request)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    MctpReply reply;
    // The text "OK" anywhere in the reply is enough; neither the line count nor the fields are
    // checked here.
    return Exchange(*c, request, kPtzTimeouts, Dial::Direct, 0, reply) && reply.Contains("OK");
}

// For commands that take no parameters: the request still carries one parameter line, with no
// fields in it.
MctpRequest EmptyLineRequest(const char* command)
{
    MctpRequest request(command, false);
    request.AddLine({}, true);
    return request;
}

}  // namespace

void SetPtzReplyCallback(PtzReplyCallback callback)
{
    // There is one callback for the whole library, not one per client. The function passed with
    // one handle also gets the PTZ replies of all others, and null switches the calls off.
    g_ptzReplyCallback.store(callback);
}

// Sends one PTZ command and hands the device's number to both the caller and the callback. Returns
// 1 only after a reply containing "OK"; on failure replyNumber is left as it was and the callback
// is not called.
int SendPtzCommand(ClientContext& context, int command, int value, int* replyNumber)
{
    if (RawUdp(context))
        return 0;
    MctpRequest request("PTZ", false);
    request.AddLine({context.params.channelCode, command, value});
    MctpReply reply;
    if (!Exchange(context, request, kPtzTimeouts, Dial::Direct, kPlainReplyLines, reply) ||
        !reply.Contains("OK"))
        return 0;
    const int number = reply.NumberAfterFirstAt();
    if (replyNumber)
        *replyNumber = number;
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread replaces the callback in between. The call runs on the caller's thread, before this
    // function returns, so a slow callback delays the command.
    if (const PtzReplyCallback callback = g_ptzReplyCallback.load()) {
        try {
            callback(context.self, command, number, 0);
        } catch (...) {
            // A faulty callback loses its reply; the command still succeeded.
        }
    }
    return 1;
}

}  // namespace devlink

using namespace devlink;

// Reads the three values with operation 1. Each output may be null when the caller does not want
// it, and none is written unless the whole reply was read.
extern "C" int DURED_ClientGetVideoParam(intptr_t handle, uint8_t* value1, uint8_t* value2,
                                         uint8_t* value3)
{
    return Guarded([&]() -> int {
        const auto c = FindClient(handle);
        if (!c || RawUdp(*c))
            return 0;
        MctpRequest request("VCTRL", true);
        request.AddLine({1, c->params.channelCode, 0, 0, 0}, true);
        MctpReply reply;
        int fields[5] = {};
        // PlainResultIsOne cannot be used here, because the third field of this reply carries the
        // first value and not a result.
        if (!Exchange(*c, request, kSettingTimeouts, Dial::Direct, kPlainReplyLines, reply) ||
            reply.LineCount() != kPlainReplyLines ||
            !MctpReply::ScanFields(reply.Line(1), 5, fields))
            return 0;
        // Only the low 8 bits are kept, so a device value of 256 would arrive as 0.
        if (value1)
            *value1 = static_cast<uint8_t>(fields[2]);
        if (value2)
            *value2 = static_cast<uint8_t>(fields[3]);
        if (value3)
            *value3 = static_cast<uint8_t>(fields[4]);
        return 1;
    });
}

extern "C" int DURED_ClientSetVideoParam(intptr_t handle, int value1, int value2, int value3,
                                         int selector)
{
    return Guarded([&]() -> int {
        const auto c = FindClient(handle);
        if (!c || RawUdp(*c))
            return 0;
        // Selector 1 sends operation 3 and selector 2 sends operation 4; any other selector sends
        // 2.
        const int operation = selector == 1 ? 3 : selector == 2 ? 4
                                                                : 2;
        MctpRequest request("VCTRL", true);
        // The values are cut to one byte before sending: 300 goes out as 44 and -1 as 255.
        request.AddLine({operation, c->params.channelCode, value1 & 0xFF, value2 & 0xFF,
                         value3 & 0xFF},
                        true);
        MctpReply reply;
        return Exchange(*c, request, kSettingTimeouts, Dial::Direct, kPlainReplyLines, reply) &&
               PlainResultIsOne(reply, 3);
    });
}

extern "C" int DURED_ClientStopAlarm(intptr_t handle, int alarm)
{
    return Guarded([&]() -> int {
        const auto c = FindClient(handle);
        if (!c || RawUdp(*c))
            return 0;
        MctpRequest request("ALARM", true);
        // The alarm number stands before the channel code here, while the VCTRL and MD lines have
        // the channel second.
        request.AddLine({1, alarm, c->params.channelCode});
        MctpReply reply;
        return Exchange(*c, request, kSettingTimeouts, Dial::Direct, kPlainReplyLines, reply) &&
               PlainResultIsOne(reply, 3);
    });
}

extern "C" int DURED_ClientStartMD(intptr_t handle)
{
    return Guarded([&]() -> int { return MdCommand(handle, 3); });
}

extern "C" int DURED_ClientStopMD(intptr_t handle)
{
    return Guarded([&]() -> int { return MdCommand(handle, 4); });
}

// Writes all 16 regions to the device in one request, inactive ones included, and keeps a copy in
// the context once the device has confirmed them.
extern "C" int DURED_ClientSaveMDInfo(intptr_t handle, const MotionRegionSet* regions)
{
    return Guarded([&]() -> int {
        const auto c = FindClient(handle);
        if (!c || !regions || RawUdp(*c))
            return 0;
        MctpRequest request("MD", true);
        for (int r = 0; r < kRegions; ++r) {
            request.AddLine({1, c->params.channelCode, r, regions->active[r], regions->rect[r][0],
                             regions->rect[r][1], regions->rect[r][2], regions->rect[r][3]});
        }
        MctpReply reply;
        if (!Exchange(*c, request, kSettingTimeouts, Dial::Lookup, kPlainReplyLines, reply) ||
            !PlainResultIsOne(reply, 8))
            return 0;
        // Locked only for the copy. The exchange above can take seconds and must not hold up other
        // users of the field. After a refusal the context keeps its previous regions.
        JMutexAutoLock lock(c->fieldLock);
        c->motionRegions = *regions;
        return 1;
    });
}

// Fetches the regions from the device into the caller's set, then stores the same set in the
// context.
extern "C" int DURED_ClientGetMDInfo(intptr_t handle, MotionRegionSet* regions)
{
    return Guarded([&]() -> int {
        const auto c = FindClient(handle);
        if (!c || !regions || RawUdp(*c))
            return 0;
        MctpRequest request("MD", true);
        request.AddLine({2, c->params.channelCode, 0, 0, 0, 0, 0, 0});
        MctpReply reply;
        // The first line must begin with the command text; finding it further along is not enough.
        if (!Exchange(*c, request, kMdReadTimeouts, Dial::Lookup, kMdListLines, reply) ||
            reply.LineCount() != kMdListLines || reply.Line(0).find("CMD:MD MCTP/1.0") != 0)
            return 0;
        for (int r = 0; r < kRegions; ++r) {
            int fields[8] = {};
            if (!MctpReply::ScanFields(reply.Line(r + 1), 8, fields))
                return 0;
            regions->active[r] = static_cast<uint8_t>(fields[3]);
            for (int k = 0; k < 4; ++k)
                regions->rect[r][k] = fields[4 + k];
        }
        JMutexAutoLock lock(c->fieldLock);
        c->motionRegions = *regions;
        return 1;
    });
}

extern "C" int DURED_ClientPTZCtrl(intptr_t handle, int command, int value,
                                   PtzReplyCallback callback)
{
    return Guarded([&]() -> int {
        // Stored before the handle is looked up, so the callback is replaced even when the handle
        // is unknown and the result is 0.
        SetPtzReplyCallback(callback);
        const auto c = FindClient(handle);
        return c ? SendPtzCommand(*c, command, value, nullptr) : 0;
    });
}

extern "C" void DURED_SetCoverPosit(intptr_t handle, int a, int b, int c, int d, int e, int f)
{
    Guarded([&]() -> void {
        const auto client = FindClient(handle);
        if (!client)
            return;
        MctpRequest request("PTZ-ADV", false);
        request.AddLine({1, a, b, c, d, e, f});
        MctpReply unread;
        // The count of -1 skips the reply, and the result is dropped: the caller cannot learn
        // whether the command arrived.
        Exchange(*client, request, kPtzAdvTimeouts, Dial::Lookup, -1, unread);
    });
}

extern "C" void DURED_Set3DPosit(intptr_t handle, int a, int b, int c, int d)
{
    Guarded([&]() -> void {
        const auto client = FindClient(handle);
        if (!client)
            return;
        MctpRequest request("PTZ-ADV", false);
        // The caller's four values take the third to sixth fields; the others are fixed. As in
        // DURED_SetCoverPosit, no reply is read.
        request.AddLine({0, 10, a, b, c, d, 0, 0, 0});
        MctpReply unread;
        Exchange(*client, request, kPtzAdvTimeouts, Dial::Lookup, -1, unread);
    });
}

extern "C" int DURED_ClientSetMac(intptr_t handle, const char* mac, PtzReplyCallback callback)
{
    return Guarded([&]() -> int {
        // The callback is only stored: this command does not call it, but later PTZ commands will.
        SetPtzReplyCallback(callback);
        MctpRequest request("SETMAC", false);
        // A null mac is sent as an empty line instead of being refused here.
        request.AddTextLine(mac ? mac : "");
        return OkCommand(handle, request);
    });
}

extern "C" int DURED_ClientClearMac(intptr_t handle, PtzReplyCallback callback)
{
    return Guarded([&]() -> int {
        SetPtzReplyCallback(callback);
        // Unlike the correction commands, this request gets no parameter line at all.
        return OkCommand(handle, MctpRequest("CLEANMAC", false));
    });
}

extern "C" int DURED_ClientClearCorrectData(intptr_t handle, int /*reserved*/,
                                            PtzReplyCallback callback)
{
    return Guarded([&]() -> int {
        SetPtzReplyCallback(callback);
        return OkCommand(handle, EmptyLineRequest("CLEANCORRECTDATA"));
    });
}

extern "C" int DURED_ClientCheckCorrectData(intptr_t handle, int /*reserved*/,
                                            PtzReplyCallback callback)
{
    return Guarded([&]() -> int {
        SetPtzReplyCallback(callback);
        return OkCommand(handle, EmptyLineRequest("CHECKCORRECTDATA"));
    });
}

extern "C" int DURED_ClientCheckZoom(intptr_t handle, const char* text)
{
    return Guarded([&]() -> int {
        // Judged by the leading number: "1" and "1x" choose CHECKZOOMW, while null, "0" and "12"
        // choose CHECKZOOMT.
        const bool wide = text && std::strtol(text, nullptr, 10) == 1;
        return OkCommand(handle, EmptyLineRequest(wide ? "CHECKZOOMW" : "CHECKZOOMT"));
    });
}

// Takes no callback, so the stored one stays in place, unlike in the clear and check commands
// above.
extern "C" int DURED_ClientExportCorrectData(intptr_t handle, int /*reserved*/)
{
    return Guarded(
        [&]() -> int { return OkCommand(handle, EmptyLineRequest("EXPORTCORRECTDATA")); });
}
