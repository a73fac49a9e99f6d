/*
 * Keeps one alarm channel to a door station open and turns what the station sends into callback
 * events. ThreadBody runs one session after another: RunSession resolves and connects, Register
 * logs in, and ServeChannel sends keep-alives and passes complete blocks to HandleBlock. Each step
 * that fails leaves its reason in m_state, which ThreadBody reports before the next attempt. Stop
 * works from another thread through m_stop and m_breaker, and the flag stays set afterwards.
 */
#include "control/CDRXEventReceiver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <thread>

#include "control/CLineReader.h"
#include "control/MctpBlockBuffer.h"
#include "control/MctpReply.h"
#include "core/LibraryFrame.h"
#include "media/Base64.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {
namespace {

constexpr size_t kMaxHost = 126;
constexpr size_t kMaxUser = 31;
constexpr size_t kMaxPassword = 63;
constexpr int kDefaultPort = 554;
constexpr unsigned long kTimeoutMs = 3000;
constexpr int kWaitMs = 100;
constexpr int kAnswerSize = 1024;  // registration answer, with its NUL
constexpr int kLineSize = 1024;
constexpr const char kKeepAlive[] = "CMD:ALARMCENTER MCTP/1.0 CS\nEND\n";

std::string Cut(const char* text, size_t max)
{
    return std::string(text ? text : "").substr(0, max);
}

}  // namespace

CDRXEventReceiver::CDRXEventReceiver(intptr_t handle, intptr_t userValue, const char* host, int port,
                                     const char* user, const char* password,
                                     std::chrono::milliseconds keepAliveInterval)
    : m_handle(handle),
      m_userValue(userValue),
      m_keepAliveInterval(keepAliveInterval),
      m_host(Cut(host, kMaxHost)),
      m_user(Cut(user, kMaxUser)),
      m_password(Cut(password, kMaxPassword)),
      m_port(port == 0 ? kDefaultPort : port)
{
}

// The thread must be finished here, because the body still uses the members that are destroyed
// right after this destructor runs.
CDRXEventReceiver::~CDRXEventReceiver()
{
    Stop();
}

// The flag is set before the socket is broken, so a body woken from a blocking call already finds
// it set and does not start another session.
int CDRXEventReceiver::Stop()
{
    m_stop = 1;
    m_breaker.Break();
    Wait(kInfinite);
    return 0;
}

void CDRXEventReceiver::Raise(int code, int value) const
{
    InvokeMessageCallback(m_handle, code, value, m_userValue);
}

// Sleeps half a second per unit of ReconnectPause(): a value of 4 gives 20 steps of 100 ms, 2
// seconds. The short steps let Stop cut the wait to about one step.
void CDRXEventReceiver::Pause() const
{
    const int steps = 5 * ReconnectPause();
    for (int i = 0; i < steps && !m_stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void* CDRXEventReceiver::ThreadBody()
{
    ThreadStarted();
    for (bool first = true;; first = false) {
        if (!first) {
            // Reports how the previous session ended. This also runs when Stop broke that session,
            // so one last event can come while Stop is still waiting.
            Raise(EVENT_STREAM, m_state);
            Pause();
        }
        if (m_stop || RunSession() == Attempt::End)
            break;
    }
    return nullptr;
}

// The name is resolved again for each attempt, and the first address found is used. End leaves the
// thread's loop without a further event, while Retry leads to the event and the pause in
// ThreadBody.
CDRXEventReceiver::Attempt CDRXEventReceiver::RunSession()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(m_host.c_str(), std::to_string(m_port).c_str(), &hints, &found) != 0) {
        m_state = DOOR_CENTRE_LOST;
        return Attempt::End;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
    // The descriptor is made here and handed to Create so that its number is known for m_breaker
    // below.
    const int fd = ::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    CVQWirelib socket;
    if (fd < 0 || !socket.Create(list->ai_family, kTimeoutMs, kTimeoutMs, kTimeoutMs, fd)) {
        m_state = DOOR_CENTRE_LOST;
        return Attempt::End;
    }
    // Declared after socket and therefore destroyed before it, so the registration does not
    // outlast the descriptor, whose number the system may reuse.
    const SocketBreaker::Scope known(m_breaker, fd);

    if (!socket.Connect(list->ai_addr, static_cast<int>(list->ai_addrlen))) {
        // This wait comes before the lost state is set, and ThreadBody pauses again after its
        // event, so a failed connect costs two pauses.
        Pause();
        m_state = DOOR_CENTRE_LOST;
        return Attempt::Retry;
    }
    if (Register(socket))
        ServeChannel(socket);
    return Attempt::Retry;
}

bool CDRXEventReceiver::Register(CVQWirelib& socket)
{
    // Base64 text contains no '@' or line break, so no user name or password can disturb the field
    // separators.
    const std::string request = "CMD:ALARMCENTER MCTP/1.0 CS\n@" +
                                Base64Encode(m_user.data(), m_user.size()) + "@" +
                                Base64Encode(m_password.data(), m_password.size()) + "@\nEND\n";
    if (!socket.Send(request.data(), static_cast<int>(request.size()))) {
        m_state = DOOR_CENTRE_LOST;
        return false;
    }
    std::string answer;
    // Reading byte by byte stops exactly behind "END\n", so blocks that follow at once stay in the
    // socket for ServeChannel. An answer may hold up to 1023 bytes; one more counts as a lost
    // connection.
    while (answer.find("END\n") == std::string::npos) {
        char byte = 0;
        int count = 0;
        // A closed channel (0 bytes) is a lost connection like a failed receive.
        if (!socket.Recv(&byte, 1, count) || count <= 0 || answer.size() + 1 >= kAnswerSize) {
            m_state = DOOR_CENTRE_LOST;
            return false;
        }
        answer += byte;
    }
    const MctpReply reply(answer);
    int result = 0;
    if (!reply.Contains("ALARMCENTER") || !MctpReply::ScanFields(reply.Line(1), 1, &result)) {
        m_state = DOOR_CENTRE_LOST;
        return false;
    }
    // A readable number other than 1 is a refusal, kept apart from an unreadable answer, which
    // counts as lost. Both are retried.
    if (result != 1) {
        m_state = DOOR_CENTRE_REFUSED;
        return false;
    }
    return true;
}

void CDRXEventReceiver::ServeChannel(CVQWirelib& socket)
{
    MctpBlockBuffer buffer;
    std::string block;
    bool sentOnce = false;
    auto lastKeepAlive = std::chrono::steady_clock::now();
    while (!m_stop) {
        const auto now = std::chrono::steady_clock::now();
        // The first pass sends at once; later ones wait for the interval. As the select below
        // lasts at most 100 ms, a quiet channel sends its keep-alive only slightly late.
        if (!sentOnce || now - lastKeepAlive >= m_keepAliveInterval) {
            if (!socket.Send(kKeepAlive, int(sizeof kKeepAlive - 1))) {
                m_state = DOOR_CENTRE_LOST;
                return;
            }
            sentOnce = true;
            lastKeepAlive = now;
        }
        const int ready = socket.SelectRead(kWaitMs);
        if (ready == 0)
            continue;
        int count = 0;
        // After a ready wait, a failed receive, a time-out and a closed
        // channel (0 bytes) all mean the connection is gone.
        if (ready < 0 || !socket.Recv(buffer.WritePtr(), buffer.Space(), count) || count <= 0) {
            m_state = DOOR_CENTRE_LOST;
            return;
        }
        buffer.Commit(count);
        m_state = DOOR_CENTRE_DATA;
        Raise(EVENT_STREAM, DOOR_CENTRE_DATA);
        // One receive may complete several blocks or none; an incomplete rest stays in the buffer
        // for the next receive.
        while (buffer.NextBlock(block))
            HandleBlock(block);
    }
}

void CDRXEventReceiver::HandleBlock(const std::string& block) const
{
    CLineReader reader(block.c_str());
    const int lines = reader.CountLines();
    char line[kLineSize];
    int values[8] = {};
    // "CMD:TAMPER_ALARM" does not contain "CMD:ALARM", so a tamper block does not pass for an
    // alarm.
    const bool alarm = block.find("CMD:ALARM") != std::string::npos;
    const bool tamper = block.find("CMD:TAMPER_ALARM") != std::string::npos;
    if (alarm || tamper) {
        // A block of another line count is dropped.
        if (lines != 3 || !reader.ReadLine(line, kLineSize) || !reader.ReadLine(line, kLineSize) ||
            !MctpReply::ScanFields(line, 2, values))
            return;
        // The second ReadLine has overwritten the command line, so the values come from line two.
        // With 12 and 1 there, an alarm raises code 12 with value 1, and a tamper block raises
        // EVENT_DOOR_TAMPER with value 1.
        Raise(alarm ? values[0] : EVENT_DOOR_TAMPER, values[1]);
    } else if (block.find("CMD:MD") != std::string::npos) {
        if (lines < 3 || lines > 18 || !reader.ReadLine(line, kLineSize))
            return;
        // The command line was consumed above. Each remaining line with eight numbers raises its
        // own event, and lines that do not scan, such as "END", are passed over.
        while (reader.ReadLine(line, kLineSize)) {
            if (MctpReply::ScanFields(line, 8, values))
                Raise(EVENT_MOTION, values[1]);
        }
    }
}

}  // namespace devlink
