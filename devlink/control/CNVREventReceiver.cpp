/*
 * Listens to a recorder for alarm texts and turns them into EVENT_RECORDER_ALARM callbacks.
 * ThreadBody looks the host up once and then runs sessions on that address until m_stop is set.
 * RunSession connects, logs in, waits for "ok" and hands each received piece of text to
 * HandleAlarmText. Stop sets the flag, breaks the current socket and waits for the thread.
 */
#include "control/CNVREventReceiver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "core/LibraryFrame.h"
#include "media/Base64.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {
namespace {

constexpr size_t kMaxHost = 126;
constexpr size_t kMaxUser = 31;
constexpr size_t kMaxPassword = 63;
constexpr unsigned long kConnectTimeoutMs = 3000;
constexpr unsigned long kIoTimeoutMs = 1000;
constexpr int kWaitMs = 100;
constexpr int kAfterWaitMs = 20;
constexpr int kAlarmKey = 2;
constexpr int kChannelBits = 24;
constexpr int kRecvSize = 1024;

std::string Cut(const char* text, size_t max)
{
    return std::string(text ? text : "").substr(0, max);
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The channel a mask names: 0 for mask 0, p + 1 for mask 2^p (p < 24),
// -1 for any other mask.
int ChannelOfMask(unsigned mask)
{
    if (mask == 0)
        return 0;
    // Mask 4 is 2^2 and gives channel 3. A mask with two bits set, such as 5, matches no power of
    // two and ends at -1.
    for (int p = 0; p < kChannelBits; ++p) {
        if (mask == (1u << p))
            return p + 1;
    }
    return -1;
}

}  // namespace

CNVREventReceiver::CNVREventReceiver(intptr_t handle, intptr_t userValue, const char* host,
                                     int port, const char* user, const char* password)
    : m_handle(handle),
      m_userValue(userValue),
      m_host(Cut(host, kMaxHost)),
      m_user(Cut(user, kMaxUser)),
      m_password(Cut(password, kMaxPassword)),
      m_port(port)
{
}

// Joins the thread while the members it uses still exist.
CNVREventReceiver::~CNVREventReceiver()
{
    Stop();
}

int CNVREventReceiver::Stop()
{
    // Set before Break, so the woken thread sees the flag and leaves its loop instead of
    // reconnecting.
    m_stop = 1;
    m_breaker.Break();
    Wait(kInfinite);
    return 0;
}

// Waits one second per unit of ReconnectPause(), in steps of 100 ms so that Stop is noticed
// quickly.
void CNVREventReceiver::PauseBeforeRetry() const
{
    const int steps = 10 * ReconnectPause();
    for (int i = 0; i < steps && !m_stop; ++i)
        SleepMs(100);
}

void* CNVREventReceiver::ThreadBody()
{
    ThreadStarted();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(m_host.c_str(), std::to_string(m_port).c_str(), &hints, &found) != 0)
        return nullptr;
    // The list lives as long as the loop, because each session connects to the address stored in
    // it.
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
    while (!m_stop) {
        if (!RunSession(list->ai_family, list->ai_addr, list->ai_addrlen))
            PauseBeforeRetry();
    }
    return nullptr;
}

// The result tells ThreadBody whether to pause, not whether the session went well. False, for a
// failed connect or an answer without "ok", asks for the pause. True skips it: a channel that
// broke is reopened at once, and a socket that cannot be made has set m_stop, which ends the loop.
bool CNVREventReceiver::RunSession(int family, const sockaddr* address, unsigned addressLength)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_stop = 1;  // no socket can be made: the thread ends
        return true;
    }
    CVQWirelib socket;
    if (!socket.Create(family, kConnectTimeoutMs, kIoTimeoutMs, kIoTimeoutMs, fd)) {
        m_stop = 1;
        return true;
    }
    // Destroyed before socket, because it is declared later, so the breaker's registration ends
    // while the descriptor still belongs to this session.
    const SocketBreaker::Scope known(m_breaker, fd);

    if (!socket.Connect(address, static_cast<int>(addressLength)))
        return false;
    const std::string account = m_user + ":" + m_password;
    const std::string opener = "vq_transmit&" + EncodeLoginToken(account.data(), account.size()) + "&end";
    if (!socket.SendFull(opener.data(), static_cast<int>(opener.size()), kIoTimeoutMs))
        return true;
    // At most four bytes are received into five zeroed ones, so the text stays NUL-terminated for
    // strstr.
    char answer[5] = {};
    int count = 0;
    if (!socket.Recv(answer, 4, count) || count <= 0)
        return true;
    if (!std::strstr(answer, "ok"))
        return false;

    char buffer[kRecvSize + 1];
    while (!m_stop) {
        const int ready = socket.SelectRead(kWaitMs);
        if (ready < 0)
            return true;
        if (ready > 0) {
            if (!socket.Recv(buffer, kRecvSize, count) || count <= 0)
                return true;
            HandleAlarmText(std::string_view(buffer, static_cast<size_t>(count)));
        }
        SleepMs(kAfterWaitMs);
    }
    return true;
}

// Handles each "key=" record in the text that runs to an "end". For "key=2&value=5:0:4:0::0&end"
// the alarm is 5 and mask 4 means channel 3, so the event value is 5 * 256 + 3 = 1283.
void CNVREventReceiver::HandleAlarmText(std::string_view text) const
{
    for (size_t at = text.find("key="); at != std::string_view::npos;
         at = text.find("key=", at + 1)) {
        const size_t end = text.find("end", at);
        if (end == std::string_view::npos)
            return;
        const std::string segment(text.substr(at, end + 3 - at));
        int key = 0, alarm = 0, second = 0, mask = 0, fourth = 0, fifth = 0;
        // All six numbers must be read and the key must be 2; any other record is skipped and the
        // search goes on behind its "key=".
        if (std::sscanf(segment.c_str(), "key=%d&value=%d:%d:%d:%d::%d&end", &key, &alarm,
                        &second, &mask, &fourth, &fifth) != 6 ||
            key != kAlarmKey)
            continue;
        const int channel = ChannelOfMask(static_cast<unsigned>(mask));
        // Channel 0, from mask 0, is still reported; only masks with no single channel are
        // dropped. Channels reach 24 at most, so they fit the low byte below the alarm number.
        if (channel >= 0)
            InvokeMessageCallback(m_handle, EVENT_RECORDER_ALARM, ((alarm & 0xFF) << 8) | channel,
                                  m_userValue);
    }
}

}  // namespace devlink
