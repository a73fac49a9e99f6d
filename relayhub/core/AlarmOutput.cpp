/*
 * Switches a network device's alarm output by sending it one HTTP GET over a fresh TCP connection
 * and looking for "200 OK" in the answer. The request text is built first, and an empty text means
 * refusal, so nothing is opened for a target that cannot form one. Connecting, sending and reading
 * then run in that order on the calling thread, which waits through them under separate time
 * limits. The result is 1 for success and 0 for failure, with the reason in the caller's optional
 * error string, which success leaves untouched.
 */
#include "relayhub/core/AlarmOutput.h"

#include "media/Base64.h"
#include "net/LocalIPv4Addresses.h"
#include "relayhub/core/RelayTexts.h"
#include "sys/UniqueFd.h"
#include "textids/Relayhub.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace relayhub {
namespace {

constexpr int kConnectMs = 1000;
constexpr int kSendMs = 3000;
constexpr int kReplyMs = 5000;

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Returns 0 so that a failing step can record its reason and leave in one statement; error may be
// null.
int Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return 0;
}

// Changes O_NONBLOCK alone and writes the descriptor's other status flags back as they were read.
bool SetBlocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

}  // namespace

std::string BuildAlarmOutputRequest(const AlarmOutputTarget& t, int state)
{
    // A CR or LF would end its header line early and turn the rest of the value into further
    // request lines.
    if (HasLineBreak(t.host) || HasLineBreak(t.user) || HasLineBreak(t.password))
        return {};
    // Basic authentication encodes user and password joined by a colon: admin and admin give
    // YWRtaW46YWRtaW4=.
    const std::string login = t.user + ":" + t.password;
    const std::string auth = devlink::Base64Encode(login.data(), login.size());
    char first[256];
    int n = std::snprintf(first, sizeof first,
                          "GET /goform/device?cmd=set&channel=%d&alarmout.status=%d HTTP/1.1\r\nAccept: */*\r\n",
                          t.channel, state);
    // snprintf returns the length the full text needs, so a value of 256 or more means it was cut;
    // an empty result replaces a partial request.
    if (n < 0 || n >= int(sizeof first))
        return {};
    char request[1024];
    n = std::snprintf(request, sizeof request,
                      "%sAccept-Language: zh-cn\r\nReferer: http://%s/Pages/wifi.html\r\nIf-Modified-Since: 0\r\n%s%s"
                      "Host: %s\r\nConnection: Keep-Alive\r\nAuthorization: Basic %s\r\n\r\n",
                      first, t.host.c_str(), "Accept-Encoding: gzip, deflate\r\n",
                      "User-Agent: Client/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; InfoPath.2; .NET CLR "
                      "2.0.50727)\r\n",
                      t.host.c_str(), auth.c_str());
    if (n < 0 || n >= int(sizeof request))
        return {};
    return std::string(request, size_t(n));
}

int SendAlarmOutput(const AlarmOutputTarget& target, int state, std::string* error)
{
    const std::string request = BuildAlarmOutputRequest(target, state);
    if (request.empty())
        return Fail(error, "refused: the device's host or credentials cannot form a request");
    // The host must be a dotted IPv4 address; names are not looked up.
    const auto address = tarvo::net::ParseDottedIPv4(target.host);
    if (!address)
        return Fail(error, RelayText(textids::relayhub::kFailedToConnectServer));
    const tarvo::sys::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s)
        return Fail(error, RelayText(textids::relayhub::kFailedToConnectServer));
    // Non-blocking during connect, so that poll sets the limit of one second instead of the
    // system's much longer connect timeout.
    if (!SetBlocking(s.get(), false))
        return Fail(error, RelayText(textids::relayhub::kFailedToSetUpSocket));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(target.port));
    peer.sin_addr.s_addr = htonl(*address);
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS)
            return Fail(error, RelayText(textids::relayhub::kFailedToConnectServer));
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        pollfd p{s.get(), POLLOUT, 0};
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::poll(&p, 1, kConnectMs) != 1 || getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ||
            soError != 0)
            return Fail(error, RelayText(textids::relayhub::kFailedToConnectServer));
    }
    // Blocking again, because the send timeout below has no effect on a non-blocking socket.
    if (!SetBlocking(s.get(), true))
        return Fail(error, RelayText(textids::relayhub::kFailedToSetUpSocket));
    timeval sendLimit{kSendMs / 1000, 0};
    setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    // MSG_NOSIGNAL turns a connection closed by the device into an error return instead of a
    // SIGPIPE that could end the process. A partial send counts as failure too.
    if (::send(s.get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return Fail(error, RelayText(textids::relayhub::kConnectingToServerTimedOut));

    std::string reply;
    // One deadline covers the whole reply: if the first piece takes 2000 ms, at most 3000 ms
    // remain for the rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs);
    while (reply.size() < 4096) {
        // Searches all the text gathered so far, since the status may arrive split over two reads.
        if (reply.find("200 OK") != std::string::npos)
            return 1;
        if (reply.find("\r\n\r\n") != std::string::npos)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd p{s.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1)
            return Fail(error, reply.empty() ? "no reply from the device"
                                             : RelayText(textids::relayhub::kFailedToSetAlarmState));
        char buffer[1024];
        // Caps the reply at 4096 bytes: with 4000 held, at most 96 more are read.
        const ssize_t got = ::recv(s.get(), buffer, std::min(sizeof buffer, 4096 - reply.size()), 0);
        if (got <= 0)
            break;
        reply.append(buffer, size_t(got));
    }
    // Needed when the last read fills the reply to 4096 bytes, because the loop then ends before
    // searching that piece.
    if (reply.find("200 OK") != std::string::npos)
        return 1;
    return Fail(error, reply.empty() ? "no reply from the device"
                                     : RelayText(textids::relayhub::kFailedToSetAlarmState));
}

}  // namespace relayhub
