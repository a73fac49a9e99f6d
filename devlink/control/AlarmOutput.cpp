// The alarm output exports. Each runs on the caller's thread with its own
// connection and never throws.

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/ClientContext.h"
#include "devlink/alarm.h"
#include "media/Base64.h"
#include "media/CAVSource.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {
namespace {

using Clock = std::chrono::steady_clock;

// Each of the socket's three time-outs gets this value, and AnswerIsOk uses it again as the limit
// for the whole answer, so a full call may last longer than 3 seconds.
constexpr unsigned long kTimeoutMs = 3000;
constexpr int kTextAnswerBytes = 1023;
constexpr int kWebAnswerBytes = 4096;
constexpr int kRtspPort = 554;
constexpr int kWebPortForRtsp554 = 80;
constexpr int kWebPortOffset = 2000;

// Switching channel 2 on gives "TARVO CMD=ALARMOUT STATE=1", then "CHANNEL=2", each line ended by
// CR LF. Host, user and password play no part in this form.
std::string TextCommand(bool on, int channel)
{
    return std::string("TARVO CMD=ALARMOUT STATE=") + (on ? "1" : "0") +
           "\r\nCHANNEL=" + std::to_string(channel) + "\r\n";
}

// Builds a GET without a body, so the blank line after the Authorization header ends the request.
// The host is copied as it stands into Referer and Host; the caller must already have refused one
// that holds a line break.
std::string WebRequest(
    bool on, const std::string& host, int channel, const char* user, const char* password)
{
    const std::string requestLine =
        "GET /goform/device?cmd=set&channel=" + std::to_string(channel) +
        "&alarmout.status=" + (on ? "1" : "0") + " HTTP/1.1\r\nAccept: */*\r\n";
    // A null user or password counts as empty, since a std::string must not be built from a null
    // pointer. With both null the text to encode is ":".
    const std::string credentials =
        std::string(user ? user : "") + ":" + std::string(password ? password : "");
    return requestLine + "Accept-Language: zh-cn\r\nReferer: http://" + host +
           "/Pages/wifi.html\r\nIf-Modified-Since: 0\r\n" + "Accept-Encoding: gzip, deflate\r\n" +
           "User-Agent: Client/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2; .NET "
           "CLR 2.0.50727)\r\n" +
           "Host: " + host + "\r\nConnection: Keep-Alive\r\nAuthorization: Basic " +
           Base64Encode(credentials.data(), credentials.size()) + "\r\n\r\n";
}

// Resolves the host and tries the first address found, IPv4 or IPv6. The port is tested before the
// lookup, because the web port is worked out by subtraction and can come out as zero or less.
bool Connect(CVQWirelib& socket, const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (port <= 0 || getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return false;
    // Frees the address list on every way out, and only after Connect has read the address inside
    // it.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    return socket.Create(found->ai_family, kTimeoutMs, kTimeoutMs, kTimeoutMs) &&
           socket.Connect(found->ai_addr, static_cast<int>(found->ai_addrlen));
}

// Reads the answer until it holds "200 OK" or a blank line ends its header,
// the peer closes, maxBytes have arrived or the receive time-out has passed.
bool AnswerIsOk(CVQWirelib& socket, int maxBytes)
{
    // One deadline covers the whole answer. Each wait gets only what is left, so after 1200 ms the
    // next may take 1800 ms, and a peer that sends byte by byte can't stretch the total.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    std::string answer(static_cast<size_t>(maxBytes), '\0');
    int used = 0;
    while (used < maxBytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int count = 0;
        if (left <= 0 || socket.SelectRead(static_cast<int>(left)) <= 0 ||
            !socket.Recv(answer.data() + used, maxBytes - used, count) || count <= 0)
            break;
        used += count;
        // The search runs over all bytes received so far, not just the newest, so a "200 OK" split
        // between two receives is still found.
        const std::string_view text(answer.data(), static_cast<size_t>(used));
        if (text.find("200 OK") != std::string_view::npos ||
            text.find("\r\n\r\n") != std::string_view::npos)
            break;
    }
    // The loop ends in the same way for success, time-out, close and a full buffer; this last
    // search alone decides. A header that ended without "200 OK" therefore counts as a refusal.
    return std::string_view(answer.data(), static_cast<size_t>(used)).find("200 OK") !=
           std::string_view::npos;
}

// Returns 1 only when the device has confirmed the switch, otherwise 0. The handle isn't needed to
// reach the device; it serves only to update a client's alarm indicator afterwards.
int SwitchAlarmOut(bool on, intptr_t handle, const char* host, int port, int channel,
                   const char* user, const char* password, int textMode)
{
    if (!host)
        return 0;
    const std::string hostText(host);
    const bool web = textMode == 0;
    // The host goes into header lines of the web request.
    if (web && hostText.find_first_of("\r\n") != std::string::npos)
        return 0;
    // Text mode uses the port as given. For the web, 554 becomes 80 and other ports drop by 2000:
    // 10554 gives 8554, while 1500 gives -500, which Connect refuses.
    const int targetPort = !web                ? port
                           : port == kRtspPort ? kWebPortForRtsp554
                                               : port - kWebPortOffset;
    CVQWirelib socket;
    if (!Connect(socket, hostText, targetPort))
        return 0;
    const std::string request =
        web ? WebRequest(on, hostText, channel, user, password) : TextCommand(on, channel);
    if (socket.Send(request.data(), static_cast<int>(request.size())) != 1 ||
        !AnswerIsOk(socket, web ? kWebAnswerBytes : kTextAnswerBytes))
        return 0;
    socket.Close();
    // The indicator follows the device, so it changes only after the confirmation. An unknown
    // handle, or a client whose source is missing or of another type, is passed over and the call
    // still returns 1.
    if (const auto client = FindClient(handle)) {
        if (auto* source = dynamic_cast<CAVSource*>(client->source.get()))
            on ? source->SetAlarmIndicator() : source->ClearAlarmIndicator();
    }
    return 1;
}

// Both exports go through here because an exception must not leave a function with C linkage;
// whatever is thrown becomes the failure result 0.
int Guarded(bool on, intptr_t handle, const char* host, int port, int channel, const char* user,
            const char* password, int textMode)
{
    try {
        return SwitchAlarmOut(on, handle, host, port, channel, user, password, textMode);
    } catch (...) {
        return 0;  // allocation failure
    }
}

}  // namespace
}  // namespace devlink

extern "C" int DURED_ClientStartAlarmOut(intptr_t handle, const char* host, int port, int channel,
                                         const char* user, const char* password, int textMode)
{
    return devlink::Guarded(true, handle, host, port, channel, user, password, textMode);
}

extern "C" int DURED_ClientStopAlarmOut(intptr_t handle, const char* host, int port, int channel,
                                        const char* user, const char* password, int textMode)
{
    return devlink::Guarded(false, handle, host, port, channel, user, password, textMode);
}
