#include "vault/vaultlib/CClient.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "net/ContentLength.h"
#include "net/SocketUtil.h"
#include "vault/vaultlib/BackupSession.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/HttpQuery.h"
#include "vault/vaultlib/RequestFields.h"
#include "vault/vaultlib/RtspReplaySession.h"

namespace {

// A request text is at most this long; a longer one is cut there.
constexpr size_t kMaxRequest = 4095;
// The longest wait for a request between two looks at the session's state.
constexpr int64_t kRequestWaitMs = 1000;
// The longest wait for room to send a refusal (it fits a fresh socket).
constexpr int kRefusalSendMs = 1000;

bool StartsWithRtspMethod(std::string_view text)
{
    static constexpr std::string_view kHeads[] = {"OP", "DE", "SE", "PA", "PL", "TE", "GE"};
    for (auto h : kHeads)
        if (text.substr(0, 2) == h)
            return true;
    return false;
}

// The answer to a request whose length cannot be known (400) or passes what
// one request may hold (413), in the request's protocol; the connection
// ends with it, as nothing after it can be told from its body.
std::string LengthRefusal(std::string_view head, int status)
{
    const bool http = head.find("HTTP/1.") != std::string_view::npos && head.find("RTSP/1.0") == std::string_view::npos;
    std::string reply = http ? "HTTP/1.0 " : "RTSP/1.0 ";
    reply += status == 413 ? (http ? "413 Content Too Large\r\n" : "413 Request Entity Too Large\r\n") : "400 Bad Request\r\n";
    std::string cseq;
    if (!http && vault::ExtractTextField(head, "CSeq:", cseq, "\r\n", 32)) {
        const size_t first = cseq.find_first_not_of(" \t");
        reply += "CSeq: " + (first == std::string::npos ? std::string() : cseq.substr(first)) + "\r\n";
    }
    reply += http ? "Content-Length: 0\r\nConnection: close\r\n\r\n" : "\r\n";
    return reply;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf16ToUtf8(const char16_t* text, size_t maxUnits)
{
    std::string out;
    for (size_t i = 0; i < maxUnits && text[i]; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

thread_local CClient* t_session = nullptr;

}  // namespace

CClient::CClient(CVaultlib_i& server)
    : m_server(server), m_lastActivityMs(tarvo::net::MonotonicMs())
{
}

CClient::~CClient()
{
    RequestStop();
    {
        std::unique_lock lock(m_progress->lock);
        // Freed by its own body (the host removes the session in its leave
        // callback): the body touches nothing after that call.
        if (!(m_progress->running && m_progress->thread == std::this_thread::get_id()))
            m_progress->ended.wait(lock, [&] { return !m_progress->running; });
    }
    if (t_session == this)
        t_session = nullptr;  // freed by its own body
    m_replay.reset();
    m_socket.Close();
}

void CClient::MarkRunning(uint64_t order, uint32_t address)
{
    m_listed = true;
    m_listedOrder = order;
    m_address = address;
    m_server.SessionStarted(address);
    std::lock_guard lock(m_progress->lock);
    m_progress->running = true;
}

bool CClient::MarkStopped()
{
    if (m_stop.exchange(1) != 0)
        return false;
    if (m_listed)
        m_server.SessionStopped(m_address);
    return true;
}

void CClient::Serve()
{
    const std::shared_ptr<Progress> progress = m_progress;
    {
        std::lock_guard lock(progress->lock);
        progress->thread = std::this_thread::get_id();
    }
    t_session = this;
    Body();                                // may free *this
    const bool freed = t_session != this;  // by the host, in its leave callback
    t_session = nullptr;
    bool free = false;
    {
        std::lock_guard lock(progress->lock);
        // The handle is free as the connection ends: sessions that wait for
        // the host to take them out of the list, thousands under a flood of
        // short queries, hold no descriptor of the process. (An owner that
        // frees the session waits for the end of the body under this lock.)
        if (!freed)
            m_socket.Close();
        progress->running = false;
        progress->thread = {};
        free = progress->freeWhenEnded;
        progress->ended.notify_all();
    }
    if (free)
        delete this;  // out of the owner's list already: nobody else frees it
}

bool CClient::IsRunning() const
{
    std::lock_guard lock(m_progress->lock);
    return m_progress->running;
}

CClient* CClient::OnThisThread() { return t_session; }

bool CClient::FreeWhenEnded()
{
    std::lock_guard lock(m_progress->lock);
    if (!m_progress->running || m_progress->thread == std::this_thread::get_id())
        return false;
    m_progress->freeWhenEnded = true;
    return true;
}

bool CClient::PeerAddress(char* address, uint16_t& port)
{
    std::lock_guard lock(m_progress->lock);
    return m_socket.GetPeerAddr(address, port) == 0;
}

void CClient::RequestStop()
{
    // Once the flag is set the body shuts the connection down on its way
    // out (it sets the flag itself as it ends): no second system call. Under
    // the lock that the handle is closed with, so that a handle closed, and
    // maybe given to another connection, is never shut down.
    if (MarkStopped()) {
        std::lock_guard lock(m_progress->lock);
        m_socket.Shutdown();
    }
}

void CClient::Touch() { m_lastActivityMs = tarvo::net::MonotonicMs(); }

void CClient::ReportEvent(int32_t type, int32_t value)
{
    IRecClientLoginCallback* cb = CVaultlib_i::Callback();
    if (!cb)
        return;
    RecClientEvent event{};
    event.type = type;
    event.value = value;
    cb->OnClientEvent(this, &event);
}

bool CClient::DeviceName(long channelId, std::string& name)
{
    IRecClientLoginCallback* cb = CVaultlib_i::Callback();
    if (!cb)
        return false;
    char16_t buffer[128] = {};
    if (!cb->GetDeviceName(this, static_cast<int32_t>(channelId / 10 * 10), buffer))
        return false;
    buffer[127] = 0;
    name = Utf16ToUtf8(buffer, 127);
    return true;
}

int64_t CClient::QuietMsLeft(int64_t now) const
{
    const auto& limits = m_server.limits();
    if (!m_hasRequest)
        return limits.firstRequestTimeoutMs - (now - m_lastActivityMs.load());
    if (!m_played)
        return limits.unplayedTimeoutMs - (now - m_firstRequestMs);
    return limits.idleTimeoutMs - (now - m_lastActivityMs.load());
}

void CClient::Body()
{
    int leave = 0;
    char chunk[kMaxRequest];
    while (!m_stop) {
        const bool streaming = m_replay && m_replay->Streaming();
        if (streaming) {
            Touch();
            m_played = true;
        }
        m_busy = streaming;
        const int64_t quietLeft = QuietMsLeft(tarvo::net::MonotonicMs());
        if (quietLeft < 0)
            break;
        // A request mostly comes with its connection: it is read at once,
        // and waited for only when none is there.
        const ssize_t n = ::recv(m_socket.Handle(), chunk, kMaxRequest - m_buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A stop shuts the socket down, which ends the wait at once; the
            // wait ends in time for the idle limit too. Short waits of
            // hundreds of idle sessions would keep the processor busy for
            // nothing.
            const int wait = static_cast<int>(std::min<int64_t>(quietLeft + 1, kRequestWaitMs));
            if (tarvo::net::WaitReadable(m_socket.Handle(), wait) < 0)
                break;
            continue;
        }
        if (n <= 0)
            break;
        m_buffer.append(chunk, static_cast<size_t>(n));
        Touch();
        m_busy = true;
        const Next next = ServeBuffered();
        m_busy = false;
        if (next == Next::kEndBackup)
            leave = 3;
        if (next != Next::kContinue)
            break;
    }
    // The connection is over: while its thread finishes, the session no
    // longer counts against the limit of sessions at once.
    MarkStopped();
    EndReplaySession();
    // The peer sees the end of the connection now; the handle closes once
    // the host has heard of the leave (and could still ask for the peer).
    ::shutdown(m_socket.Handle(), SHUT_RDWR);
    if (IRecClientLoginCallback* cb = CVaultlib_i::Callback())
        cb->OnClientLeave(this, leave);
}

CClient::Next CClient::ServeBuffered()
{
    while (!m_buffer.empty() && !m_stop) {
        if (m_buffer[0] == '$') {
            // RTP/RTCP that an interleaved RTSP client sends back: dropped.
            if (m_buffer.size() < 4)
                return Next::kContinue;
            const size_t frame = 4 + (static_cast<unsigned char>(m_buffer[2]) << 8 | static_cast<unsigned char>(m_buffer[3]));
            if (m_buffer.size() < frame)
                return m_buffer.size() >= kMaxRequest ? Next::kEnd : Next::kContinue;
            m_buffer.erase(0, frame);
            continue;
        }
        size_t length = 0;
        const size_t headEnd = m_buffer.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // The body goes with its request, never taken for the next one.
            const std::string_view head = std::string_view(m_buffer).substr(0, headEnd);
            const tarvo::net::ContentLength body = tarvo::net::ReadContentLength(head, kMaxRequest - (headEnd + 4));
            if (body.kind != tarvo::net::ContentLength::kNone && body.kind != tarvo::net::ContentLength::kLength) {
                const std::string refusal =
                    LengthRefusal(head, body.kind == tarvo::net::ContentLength::kTooLarge ? 413 : 400);
                tarvo::net::SendAll(m_socket.Handle(), refusal.data(), refusal.size(), kRefusalSendMs);
                return Next::kEnd;
            }
            length = headEnd + 4 + body.bytes;
            if (m_buffer.size() < length)
                return Next::kContinue;
        } else if (m_buffer.find("vq_backup") != std::string::npos && m_buffer.find("&end") != std::string::npos) {
            length = m_buffer.size();
        } else if (m_buffer.size() >= kMaxRequest) {
            length = kMaxRequest;
        } else {
            return Next::kContinue;  // wait for the rest of the request
        }
        const std::string request = m_buffer.substr(0, length);
        m_buffer.erase(0, length);
        if (!m_hasRequest)
            m_firstRequestMs = tarvo::net::MonotonicMs();
        m_hasRequest = true;
        const Next next = Serve(request);
        if (next != Next::kContinue)
            return next;
    }
    return Next::kContinue;
}

CClient::Next CClient::Serve(std::string_view request)
{
    if (request.find("HTTP/1.1") != std::string_view::npos) {
        vault::ServeHttpQuery(*this, request);
        return Next::kEnd;
    }
    if (request.find("vq_backup") != std::string_view::npos) {
        ServeBackup(*this, request);
        return Next::kEndBackup;
    }
    if (StartsWithRtspMethod(request))
        return ServeRtsp(request);
    return Next::kContinue;
}

void CClient::EndReplaySession() { m_replay.reset(); }

CClient::Next CClient::ServeRtsp(std::string_view request)
{
    const int handle = m_socket.Handle();
    if (request.substr(0, 2) == "OP") {
        // ffmpeg and GStreamer send OPTIONS as a keep-alive: a session that
        // exists goes on.
        if (!m_replay)
            m_replay = std::make_unique<RtspReplaySession>(handle, *this);
        m_replay->HandleRtspRequest(request);
        return Next::kContinue;
    }
    if (request.substr(0, 2) != "DE") {
        if (m_replay)
            m_replay->HandleRtspRequest(request);
        return Next::kContinue;
    }

    ReportEvent(2, 2);
    long channelId = 0;
    if (!vault::ExtractNumberField(request, "replay/", "?", channelId)) {
        if (m_replay)
            m_replay->HandleRtspRequest(request);
        return Next::kContinue;
    }
    // A new replay: the earlier one (and its streamer) ends first.
    m_replay = std::make_unique<RtspReplaySession>(handle, *this);
    if (!m_replay->OpenReplay(request, channelId)) {
        m_replay->SendNotFound(request);
        return Next::kEnd;
    }
    m_replay->HandleRtspRequest(request);
    return Next::kContinue;
}
