/*
 * Logs in to a camera's event channel and feeds what the camera pushes into the shared
 * ClientContext. Login runs first, on the caller's thread, and leaves an open socket plus any
 * early event bytes in m_blocks; after Start the thread alone uses both. ThreadBody alternates
 * keep-alives, block handling and short waits, and HandleBlock updates the context before it
 * raises the client event. Stop ends the thread before it closes the socket, after which a new
 * Login and Start are possible.
 */
#include "control/CEventReceiver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "control/CameraEventBlock.h"
#include "control/MctpReply.h"
#include "control/MctpRequest.h"
#include "core/ClientContext.h"
#include "media/PacingClock.h"

namespace devlink {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kConnectMs = 1000;
constexpr unsigned long kSendMs = 3000;
constexpr unsigned long kLoginReceiveMs = 3000;
constexpr unsigned long kChannelReceiveMs = 1000;
constexpr int kPollMs = 100;
constexpr int kLoginReplyLines = 3;
constexpr std::string_view kKeepAlive = "CMD:ALIVE MCTP/1.0 CS\nEND\n";

// Offset just past the "END" line that ends the login answer in `text`;
// npos while it has not come.
size_t LoginReplyEnd(std::string_view text)
{
    // Only a line that is complete with its "\n" counts, with or without "\r". For "A\r\nEND\r\nX"
    // the result is 8, the offset of "X".
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string_view::npos;
         start = nl + 1, nl = text.find('\n', start)) {
        std::string_view line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == "END")
            return nl + 1;
    }
    return std::string_view::npos;
}

}  // namespace

CEventReceiver::CEventReceiver(ClientContext& context, int keepAliveEveryMs)
    : m_context(context), m_keepAliveEveryMs(keepAliveEveryMs)
{
}

// Stopping here, while m_socket and m_blocks still exist, keeps the thread from using destroyed
// members.
CEventReceiver::~CEventReceiver()
{
    Stop();
}

std::unique_ptr<CEventReceiver> CEventReceiver::MakeFor(ClientContext& context)
{
    const int kind = context.params.deviceKind;
    if (kind == DEVICE_RECORDER || kind == DEVICE_OTHER)
        return nullptr;
    return std::make_unique<CEventReceiver>(context);
}

int CEventReceiver::Start()
{
    // The qualified name is needed: a plain Start() would call this method again without end.
    return JThread::Start();
}

int CEventReceiver::Login(const std::string& sessionId)
{
    // A repeated login starts clean, so bytes left from an earlier connection cannot be joined to
    // blocks of the new one.
    m_socket.Close();
    m_blocks = MctpBlockBuffer();
    // The identifier goes between '@' signs on a line of its own, so a separator or line break
    // inside it would change the request's layout.
    if (!MctpRequest::IsSafeField(sessionId))
        return 0;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(m_context.port);
    if (getaddrinfo(m_context.host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return 0;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    const std::string login = "CMD:ALIVE MCTP/1.0 CS\n@" + sessionId + "@" +
                              std::to_string(m_context.params.channelCode) + "\nEND\n";
    if (!m_socket.Create(found->ai_family, kConnectMs, kSendMs, kLoginReceiveMs) ||
        !m_socket.Connect(found->ai_addr, static_cast<int>(found->ai_addrlen)) ||
        m_socket.Send(login.data(), static_cast<int>(login.size())) != 1) {
        m_socket.Close();
        return 0;
    }

    // The answer may arrive in pieces, and events may follow it at once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kLoginReceiveMs);
    char buffer[MctpReply::kMaxBytes];
    int used = 0;
    size_t end = std::string_view::npos;
    while (used < MctpReply::kMaxBytes - 1) {
        // The remaining time is computed anew on each pass, so an answer arriving in small pieces
        // cannot stretch the limit. If pieces come after 1000 and 2500 ms, the next wait is at
        // most 500 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int count = 0;
        if (left <= 0 || m_socket.SelectRead(static_cast<int>(left)) <= 0 ||
            !m_socket.Recv(buffer + used, MctpReply::kMaxBytes - 1 - used, count) || count <= 0)
            break;
        used += count;
        // The search covers all bytes so far, not just the new piece, so an "END" split over two
        // receives is found.
        end = LoginReplyEnd(std::string_view(buffer, static_cast<size_t>(used)));
        if (end != std::string_view::npos)
            break;
    }
    // Without its "END" line the answer is judged as it arrived.
    if (end == std::string_view::npos)
        end = static_cast<size_t>(used);
    int fields[3] = {};
    const MctpReply reply(std::string_view(buffer, end));
    // Accepted means exactly three lines with three numbers in the middle one, the last of them
    // not zero. The receive time-out then drops from 3000 to 1000 ms for the channel.
    if (reply.LineCount() != kLoginReplyLines || !MctpReply::ScanFields(reply.Line(1), 3, fields) ||
        fields[2] == 0 || !m_socket.SetRecvTimeOut(kChannelReceiveMs)) {
        m_socket.Close();
        return 0;
    }
    // Events sent right behind the answer are kept for the thread. With 60 bytes read and the
    // answer ending at 40, the last 20 go into m_blocks.
    m_blocks.Append(buffer + end, used - static_cast<int>(end));
    return 1;
}

// The order matters: the thread uses the socket until Wait returns, so closing comes after it. The
// flag is cleared last, since clearing it earlier could let the thread miss it and Wait would not
// end.
int CEventReceiver::Stop()
{
    m_stop = 1;
    Wait(kInfinite);
    m_socket.Close();
    m_stop = 0;
    return 0;
}

void* CEventReceiver::ThreadBody()
{
    ThreadStarted();
    // Makes the first pass send a keep-alive at once instead of after a full period.
    bool keepAliveDue = true;
    auto lastKeepAlive = Clock::now();
    std::string block;
    while (m_stop == 0) {
        if (keepAliveDue ||
            Clock::now() - lastKeepAlive > std::chrono::milliseconds(m_keepAliveEveryMs)) {
            if (m_socket.Send(kKeepAlive.data(), static_cast<int>(kKeepAlive.size())) != 1)
                return nullptr;
            keepAliveDue = false;
            lastKeepAlive = Clock::now();
        }
        // Blocks that came with the login answer are handled first.
        while (m_blocks.NextBlock(block)) {
            if (!HandleBlock(block))
                return nullptr;
        }
        // The short wait bounds how long a stop request or a due keep-alive goes unnoticed on a
        // quiet channel.
        const int ready = m_socket.SelectRead(kPollMs);
        if (ready < 0)
            return nullptr;
        if (ready > 0) {
            int count = 0;
            // C++ leaves the evaluation order of arguments open, so with Space() inside the Recv
            // call, WritePtr() might be taken before the buffer is dropped.
            const int space = m_blocks.Space();  // first: it may drop a full buffer
            // The device closing the channel ends it at once: no more events
            // can come on this connection.
            if (!m_socket.Recv(m_blocks.WritePtr(), space, count) || count <= 0)
                return nullptr;
            m_blocks.Commit(count);
        }
    }
    return nullptr;
}

// Blocks of no interest keep the channel open, while a malformed one returns false and so ends the
// thread.
bool CEventReceiver::HandleBlock(const std::string& block)
{
    const CameraEventBlock event = CameraEventBlock::Parse(block);
    switch (event.kind) {
    case CameraEventBlock::Kind::None:
        return true;
    case CameraEventBlock::Kind::Malformed:
        return false;
    case CameraEventBlock::Kind::Alarm:
        m_context.RaiseClientEvent(event.code, event.value);
        return true;
    case CameraEventBlock::Kind::Motion:
        break;
    }
    // Taken once, so all regions of one event carry the same tick.
    const uint32_t now = PacingClock::System().NowMs();
    {
        // Ticks and rectangles change together under the lock, which is released before the client
        // event is raised.
        JMutexAutoLock lock(m_context.fieldLock);
        for (int r = 0; r < CameraEventBlock::kRegions; ++r) {
            // Mask 5 (binary 101) updates regions 0 and 2; the others keep their earlier tick and
            // rectangle.
            if (!(event.mask & (1u << r)))
                continue;
            m_context.regionMotionTicks[r] = now;
            for (int i = 0; i < 4; ++i)
                m_context.motionRegions.rect[r][i] =
                    event.rects[static_cast<size_t>(r)][static_cast<size_t>(i)];
        }
    }
    m_context.motionMask = event.mask;
    // Raised last, so a handler that looks at the context finds the mask, ticks and rectangles of
    // this event.
    m_context.RaiseClientEvent(EVENT_MOTION, static_cast<int>(event.mask));
    return true;
}

}  // namespace devlink
