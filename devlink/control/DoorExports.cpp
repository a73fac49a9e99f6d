// Door-station exports: door control, keep-door-open schedule, record server
// address and the alarm centre receivers. Each command runs on the caller's
// thread over a connection of its own.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "control/CDRXEventReceiver.h"
#include "control/ExportGuard.h"
#include "control/MctpRequest.h"
#include "core/HandleRegistry.h"
#include "devlink/door.h"
#include "media/Base64.h"
#include "media/DoorEncoding.h"
#include "media/Md5.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {
namespace {

constexpr unsigned long kDoorConnectMs = 3000;
constexpr unsigned long kDoorSendMs = 3000;
constexpr unsigned long kDoorRecvMs = 5000;
constexpr unsigned long kRecordServerMs = 5000;
constexpr size_t kDoorReplySize = 4096;  // door reply buffer, with its NUL
constexpr size_t kKeepOpenHeadroom = 1024;
constexpr size_t kBase64Field = 256;  // record server text fields, with their NUL
constexpr int kRecordServerReplySize = 1024;
constexpr std::string_view kDoorEnd = "END\r\n";

// Reads a door reply one byte at a time until "END\r\n" has arrived. False
// on a receive failure, a closed connection or a full buffer without it.
bool ReadDoorReply(CVQWirelib& socket, std::string& reply)
{
    reply.clear();
    // Taking single bytes stops the read exactly behind the marker, so nothing of a later reply on
    // the same connection is swallowed. The size test runs before each receive: a reply may hold
    // 4095 bytes, and one whose marker ends at byte 4095 still succeeds.
    while (reply.find(kDoorEnd) == std::string::npos) {
        char byte = 0;
        int count = 0;
        if (reply.size() + 1 >= kDoorReplySize || !socket.Recv(&byte, 1, count) || count <= 0)
            return false;
        reply += byte;
    }
    return true;
}

// The text between the first open marker and the first close marker after it. A missing marker and
// an empty element both give an empty string, so a caller cannot tell them apart.
std::string TextBetween(const std::string& text, std::string_view open, std::string_view close)
{
    const size_t start = text.find(open);
    if (start == std::string::npos)
        return {};
    const size_t from = start + open.size();
    const size_t end = text.find(close, from);
    return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

std::string ControlRequest(int id, const std::string& action, const std::string& body)
{
    return "CMD:CONTROL MCTP/1.0 CS\n<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<request id=\"" +
           std::to_string(id) + "\" type=\"drx_control\">\r\n<action>" + action + "</action>\r\n" +
           body + "</request>\r\nEND\r\n";
}

// The challenge exchange of every door control command. doorAttribute: the
// first request's attribute line ("" for none).
int DoorControl(const char* host, int port, const char* password, const std::string& action,
                const std::string& doorAttribute)
{
    // Both requests go over this one socket. DOOR_CONNECT_FAILED stands for Connect alone and
    // DOOR_REFUSED for an answered challenge without success; a null host, a failed Create, a
    // broken exchange or an unexpected first reply give DOOR_FAILED.
    CVQWirelib socket;
    if (!host || !socket.Create(host, port, kDoorConnectMs, kDoorSendMs, kDoorRecvMs))
        return DOOR_FAILED;
    if (!socket.Connect())
        return DOOR_CONNECT_FAILED;
    const std::string first = ControlRequest(1, action, doorAttribute + "<action_attr/>\r\n");
    std::string reply;
    if (!socket.Send(first.data(), int(first.size())) || !ReadDoorReply(socket, reply))
        return DOOR_FAILED;
    // A station that carries the command out without asking for a response
    // has done what was asked.
    if (reply.find("<result>success</result>") != std::string::npos)
        return DOOR_OK;
    if (reply.find("<result>unauthorized</result>") == std::string::npos)
        return DOOR_FAILED;
    // The answer is the challenge, the password and the number 2, which is also the id of the
    // second request, joined by colons: challenge abc and password pw are hashed as abc:pw:2. A
    // null password counts as empty, giving abc::2.
    const std::string answer = TextBetween(reply, "<auth_challenge>", "</auth_challenge>") + ":" +
                               (password ? password : "") + ":2";
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, answer.data(), answer.size());
    uint8_t digest[16];
    MD5Final(digest, &context);
    char response[33];
    MD5ToHex(digest, response);

    const std::string second = ControlRequest(
        2, action, "<algorithm>MD5</algorithm>\r\n<auth_response>" + std::string(response) + "</auth_response>\r\n");
    if (!socket.Send(second.data(), int(second.size())) || !ReadDoorReply(socket, reply))
        return DOOR_FAILED;
    // A complete reply without success counts as refused, whatever else it says; a lost one has
    // already returned DOOR_FAILED.
    return reply.find("<result>success</result>") != std::string::npos ? DOOR_OK : DOOR_REFUSED;
}

// Reads the keep-door-open reply (at most `capacity` bytes) and returns its
// body: "@CONTENT_LENGTH=n@" in the head line names its size, else it runs
// until the station closes the connection or the receive time-out passes.
// False on a receive failure, a head without "END\r\n" or a short body.
bool ReadKeepOpenReply(CVQWirelib& socket, size_t capacity, std::string& body)
{
    std::string reply;
    char chunk[4096];
    size_t headEnd = std::string::npos;
    long long announced = -1;
    for (;;) {
        if (headEnd == std::string::npos) {
            // Searched again over the whole text after each chunk, as the marker may be split
            // between two chunks. Once it is found, headEnd is moved on to the first body byte and
            // the search stops.
            headEnd = reply.find(kDoorEnd);
            if (headEnd != std::string::npos) {
                const size_t at = reply.find("@CONTENT_LENGTH=");
                // Only a length inside the head counts, so the same words in the body are ignored.
                // sscanf counts conversions and returns 1 as soon as the number is read.
                if (at != std::string::npos && at < headEnd &&
                    std::sscanf(reply.c_str() + at, "@CONTENT_LENGTH=%lld@", &announced) != 1)
                    announced = -1;
                headEnd += kDoorEnd.size();
            }
        }
        // Tested before receiving, so a body that came along with the head, or an announced length
        // of 0, returns without waiting for more bytes. Bytes past the announced length are
        // dropped: with 5 announced and 8 received, body gets the first 5.
        if (headEnd != std::string::npos && announced >= 0 &&
            reply.size() - headEnd >= static_cast<unsigned long long>(announced)) {
            body = reply.substr(headEnd, size_t(announced));
            return true;
        }
        // capacity covers head and body together, and room below keeps reply from growing past it.
        // A body not complete by then is given up.
        if (reply.size() >= capacity)
            return false;
        int count = 0;
        const int room = int(std::min(sizeof chunk, capacity - reply.size()));
        if (!socket.Recv(chunk, room, count) || count <= 0) {
            // Without a length the body ends where the station stopped sending.
            if (headEnd == std::string::npos || announced >= 0)
                return false;
            body = reply.substr(headEnd);
            return true;
        }
        reply.append(chunk, size_t(count));
    }
}

HandleRegistry<CDRXEventReceiver>& DoorReceivers()
{
    static HandleRegistry<CDRXEventReceiver> registry;
    return registry;
}

}  // namespace
}  // namespace devlink

using namespace devlink;

extern "C" int DURED_ClientDRXOpenDoor(const char* host, int port, const char* password, int door)
{
    return Guarded(DOOR_FAILED, [&] {
        // The caller counts doors from 0, the station from 1: door 0 is sent as door_num_1.
        return DoorControl(host, port, password, "open door",
                           "<action_attr>door_num_" + std::to_string(door + 1) + "</action_attr>\r\n");
    });
}

extern "C" int DURED_ClientDRXCloseDoor(const char* host, int port, const char* password)
{
    // The same request as DURED_ClientDRXHoldDoor makes with value 0.
    return Guarded(DOOR_FAILED, [&] { return DoorControl(host, port, password, "open door=0", ""); });
}

extern "C" int DURED_ClientDRXHoldDoor(const char* host, int port, const char* password, int value)
{
    return Guarded(DOOR_FAILED, [&] {
        return DoorControl(host, port, password, "open door=" + std::to_string(value), "");
    });
}

// text is both input and output. With get 0 its length bytes are sent as the new schedule;
// otherwise the station's schedule is written over it, and length is the room it has.
extern "C" int DURED_ClientDRXKeepDoorOpen(const char* host, int port, char* text, int length, int get)
{
    if (!host || !text || length < 1)
        return DOOR_FAILED;
    return Guarded(DOOR_FAILED, [&] {
        CVQWirelib socket;
        if (!socket.Create(host, port, kDoorConnectMs, kDoorSendMs, kDoorRecvMs))
            return DOOR_FAILED;
        if (!socket.Connect())
            return DOOR_CONNECT_FAILED;
        if (!get) {
            const std::string body = DoorEncode(text, size_t(length));
            const std::string message = "CMD:KEEP_CONTROL SET @CONTENT_LENGTH=" + std::to_string(body.size()) +
                                        "@ MCTP/1.0 CS END\r\n" + body;
            // A set is reported done once the bytes are sent; no reply is read.
            return socket.Send(message.data(), int(message.size())) ? DOOR_OK : DOOR_FAILED;
        }
        static constexpr char kGet[] = "CMD:KEEP_CONTROL GET MCTP/1.0 CS END\r\n";
        std::string body;
        if (!socket.Send(kGet, int(sizeof kGet - 1)) ||
            !ReadKeepOpenReply(socket, size_t(length) + kKeepOpenHeadroom, body))
            return DOOR_FAILED;
        const std::string schedule = DoorDecode(body);
        // A schedule that fills the buffer gets no NUL: with length 10, a schedule of 9 characters
        // is followed by one, while 10 or more leave the first 10 without.
        const size_t kept = std::min(schedule.size(), size_t(length));
        std::memcpy(text, schedule.data(), kept);
        if (kept < size_t(length))
            text[kept] = '\0';
        return DOOR_OK;
    });
}

extern "C" int DURED_ClientSetDRXRecordServerUrl(const char* host, int port, const char* text1,
                                                 const char* text2, const char* serverAddress,
                                                 int serverPort, const char* text3, const char* text4)
{
    return Guarded(0, [&] {
        std::string fields[4];
        const char* texts[4] = {text1, text2, text3, text4};
        for (int i = 0; i < 4; ++i) {
            const std::string_view t = texts[i] ? texts[i] : "";
            // Base64 has no @ in its alphabet, so the encoded texts cannot break the @-separated
            // line below; the address goes out unencoded and is tested instead. Four characters
            // stand for three bytes: 189 bytes give 252 and pass, 192 give 256 and are refused. A
            // null text is sent as an empty field.
            fields[i] = Base64Encode(t.data(), t.size());
            if (fields[i].size() >= kBase64Field)
                return 0;
        }
        const std::string_view address = serverAddress ? serverAddress : "";
        if (!host || !MctpRequest::IsSafeField(address))
            return 0;
        CVQWirelib socket;
        if (!socket.Create(host, port & 0xFFFF, kRecordServerMs, kRecordServerMs, kRecordServerMs) ||
            !socket.Connect())
            return 0;
        const std::string request = "CMD:RECORD_SERVER_URL MCTP/1.0 CS\n@" + fields[0] + "@" + fields[1] + "@" +
                                    std::string(address) + "@" + std::to_string(serverPort & 0xFFFF) + "@" +
                                    fields[2] + "@" + fields[3] + "@\nEND\n";
        char reply[kRecordServerReplySize + 1] = {};
        int count = 0;
        if (!socket.Send(request.data(), int(request.size())) ||
            !socket.Recv(reply, kRecordServerReplySize, count) || count <= 0)
            return 0;
        return std::string_view(reply, size_t(count)).find("200 OK") != std::string_view::npos ? 1 : 0;
    });
}

extern "C" int DURED_SetDRXAlphabet(const char* alphabet)
{
    return Guarded(0, [&] { return alphabet && SetDoorAlphabet(alphabet) ? 1 : 0; });
}

extern "C" intptr_t DURED_StartDRXHeartBeat(const char* host, int port, const char* user,
                                            const char* password, intptr_t userValue)
{
    try {
        // The handle is reserved first because the receiver is constructed with it. Insert comes
        // last, so a receiver whose Start failed never enters the registry and is released on
        // return.
        const intptr_t handle = DoorReceivers().Reserve();
        auto receiver = std::make_shared<CDRXEventReceiver>(handle, userValue, host, port, user, password);
        if (receiver->Start() != 0)
            return 0;
        DoorReceivers().Insert(handle, std::move(receiver));
        return handle;
    } catch (...) {
        return 0;  // allocation failure: the receiver, if made, is stopped and freed
    }
}

extern "C" int DURED_StopDRXHeartBeat(intptr_t handle)
{
    // Removing before stopping takes the handle out of use first, so a second stop finds nothing
    // and returns 0. The local pointer keeps the receiver alive through Stop.
    const std::shared_ptr<CDRXEventReceiver> receiver = DoorReceivers().Remove(handle);
    if (!receiver)
        return 0;
    receiver->Stop();
    return 1;
}

extern "C" int DURED_GetDRXHeartBeatState(intptr_t handle)
{
    // The shared pointer keeps the receiver alive during State even if another thread stops the
    // handle meanwhile. An unknown or stopped handle gives 2.
    const std::shared_ptr<CDRXEventReceiver> receiver = DoorReceivers().Find(handle);
    return receiver ? receiver->State() : 2;
}
