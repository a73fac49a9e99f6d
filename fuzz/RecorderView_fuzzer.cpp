// Arbitrary bytes as the recorder's side of a TCP view, played to the real
// source over loopback: the bytes up to the first zero byte answer INIT,
// the rest follows START as the framed messages, then the recorder closes.
// The source logs in, walks the messages (video into its conduit, audio,
// records) until the stream ends or is lost, and is stopped.
#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "media/CAVSource_PLQ_TCP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int kWaitMs = 5000;

// The recorder's listening socket, made once.
int Listener(uint16_t* port)
{
    static int fd = -1;
    static uint16_t bound = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        bound = ntohs(a.sin_port);
        // Every attempt gets one connection: a failed login ends the source.
        DURED_SetWaitTime(5, 0, 0);
    }
    *port = bound;
    return fd;
}

bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kWaitMs) > 0;
}

// Reads until `text` has arrived; false when the source closed or went quiet.
bool ReadUntil(int fd, const char* text)
{
    std::string got;
    while (got.find(text) == std::string::npos) {
        char buffer[512];
        if (!Readable(fd))
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        got.append(buffer, size_t(n));
    }
    return true;
}

void SendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

// The recorder's side of one connection.
void Serve(int fd, const std::uint8_t* data, std::size_t size)
{
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t replyLength = zero ? std::size_t(zero - data) : size;
    static const char kOpened[] = "vq_tcpview&OK&end";
    if (ReadUntil(fd, "&end") && (SendAll(fd, reinterpret_cast<const std::uint8_t*>(kOpened), sizeof kOpened - 1),
                                  ReadUntil(fd, "END"))) {
        SendAll(fd, data, replyLength);
        // The source reads a reply up to its "END"; without one it waits
        // for more, which only the close below ends.
        const std::string_view reply(reinterpret_cast<const char*>(data), replyLength);
        if (zero && reply.find("END") != std::string_view::npos && ReadUntil(fd, "START&END"))
            SendAll(fd, zero + 1, size - replyLength - 1);
    }
    // The recorder closes; the source sees the end, then closes its side.
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (Readable(fd) && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    uint16_t port = 0;
    const int listener = Listener(&port);

    devlink::ClientContext context;
    context.params.transport = TRANSPORT_RTSP_TCP;
    context.params.deviceKind = DEVICE_RECORDER;
    context.params.channelCode = 12;
    std::strcpy(context.params.user, "admin");
    std::strcpy(context.params.password, "12345");
    context.host = "127.0.0.1";
    context.port = port;
    context.audioOn = true;
    devlink::CBufferConduit video, audio;
    video.Init(4194304, false, 0, true);
    audio.Init(65536, false, 0, true);
    context.videoConduit = &video;
    context.audioConduit = &audio;
    devlink::CAVSource_PLQ_TCP source(context, devlink::CAVSource_PLQ_TCP::Options{false, kWaitMs, 10000});
    if (source.Open() != 1 || source.Start() != 0)
        std::abort();
    if (Readable(listener)) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            Serve(fd, data, size);
            ::close(fd);
        }
    }
    source.Stop();
    source.Close();
    // A reconnect the source began before it was stopped.
    while (true) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            break;
        ::close(fd);
    }
    return 0;
}
