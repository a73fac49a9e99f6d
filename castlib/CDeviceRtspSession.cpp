/*
 * Pulls one stream from a device over RTSP and keeps a second, MCTP connection beside it. The
 * order is Open, StartStream, then MctpLogin, which sends the session token that SETUP returned;
 * after that Poll tells which of ReadFrames and ReceiveMctp has work. RTSP answers and media
 * frames share one TCP connection and so one buffer, m_in, from which ReadReply and ReadFrames
 * each take whole units by moving m_inStart. Close only shuts the sockets down, which makes a call
 * blocked on them fail.
 */
#include "castlib/CDeviceRtspSession.h"

#include "castlib/NetUtil.h"
#include "control/CLineReader.h"
#include "media/Md5.h"
#include "sys/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace castlib {

namespace {

// Ends with the blank line that closes the header block, so it has to come last in every request.
constexpr const char* kUserAgent = "User-Agent: Kestrovanel Client\r\n\r\n";
constexpr const char* kServerName = "Server: KestroVanel Rtsp Server";

// The value after key up to the next double quote, at most 64 characters.
bool QuotedValue(const std::string& text, size_t from, const char* key, std::string& out)
{
    // key includes the opening quote, so the value starts right after it.
    size_t at = text.find(key, from);
    if (at == std::string::npos)
        return false;
    at += strlen(key);
    size_t end = text.find('"', at);
    if (end == std::string::npos)
        return false;
    out = text.substr(at, std::min<size_t>(end - at, 64));
    return true;
}

// Content-Length of a header block, 0 when there is none.
size_t ContentLength(const std::string& header)
{
    size_t at = 0;
    while ((at = header.find("\r\n", at)) != std::string::npos) {
        // Only the start of a line after the first is compared, in either case of letters, so the
        // name inside another header's value does not count.
        at += 2;
        if (strncasecmp(header.c_str() + at, "Content-Length:", 15) == 0)
            return size_t(strtoul(header.c_str() + at + 15, nullptr, 10));
    }
    return 0;
}

}  // namespace

CDeviceRtspSession::CDeviceRtspSession(SourceDescription* description) : m_description(description) {}

CDeviceRtspSession::~CDeviceRtspSession()
{
    std::lock_guard lock(m_lock);
    CloseSocket(m_media);
    CloseSocket(m_mctp);
}

int CDeviceRtspSession::Open()
{
    {
        std::lock_guard lock(m_lock);
        CloseSocket(m_media);
        CloseSocket(m_mctp);
    }
    m_state = kStarting;
    m_cseq = 1;
    if (m_description->info.transport != 1) {
        m_state = kNoSocket;
        return -1;
    }
    return 0;
}

void CDeviceRtspSession::Close()
{
    // Shut down only: the source thread may be blocked on the sockets and
    // must not see their numbers reused; they are closed by the owner.
    std::lock_guard lock(m_lock);
    if (m_media >= 0)
        shutdown(m_media, SHUT_RDWR);
    if (m_mctp >= 0)
        shutdown(m_mctp, SHUT_RDWR);
    // Set under the lock that Connect stores its socket under: either the socket is seen above, or
    // Connect sees this flag and shuts the new socket down itself.
    m_closed = true;
}

int CDeviceRtspSession::Connect(int& fd)
{
    const TransmitSourceInfo& info = m_description->info;
    std::string host(info.host, strnlen(info.host, sizeof info.host));
    bool unknown = false;
    tarvo::sys::UniqueFd s(StartConnect(host, uint16_t(info.rtspPort & 0xFFFF), &unknown));
    if (!s) {
        m_state = unknown ? kUnknownHost : kConnectFailed;
        return -1;
    }
    if (!FinishConnect(s.get(), 2000)) {
        s.reset();
        m_state = kConnectFailed;
        return -1;
    }
    // Taken only once the connection stands, so Close() does not have to wait out the 2 second
    // connect.
    std::lock_guard lock(m_lock);
    CloseSocket(fd);
    fd = s.release();
    if (m_closed)
        shutdown(fd, SHUT_RDWR);
    return 0;
}

bool CDeviceRtspSession::ReadReply(std::string& reply)
{
    // Answers are framed by their header and Content-Length, so an answer
    // that arrives in pieces or is longer than one read is still whole.
    const uint64_t deadline = TickMs() + kReplyTimeoutMs;
    // The buffer is looked at before the socket, so an answer that is already there is returned
    // without waiting.
    for (;;) {
        size_t headerEnd = m_in.find("\r\n\r\n", m_inStart);
        if (headerEnd != std::string::npos) {
            // Header with its blank line, then the body: a 100 byte header with Content-Length 50
            // makes 150.
            size_t total = headerEnd + 4 - m_inStart;
            total += ContentLength(m_in.substr(m_inStart, total));
            if (total > kMaxReply)
                return false;
            if (m_in.size() - m_inStart >= total) {
                reply = m_in.substr(m_inStart, total);
                // Only this answer is used up. Media frames that arrived right behind the PLAY
                // answer stay in m_in for ReadFrames.
                m_inStart += total;
                return true;
            }
        } else if (m_in.size() - m_inStart > kMaxReply) {
            return false;
        }
        // The deadline covers the whole answer, so one that trickles in does not extend it.
        uint64_t now = TickMs();
        if (now >= deadline || WaitReadable(m_media, int(deadline - now)) != 1)
            return false;
        char buf[4096];
        ssize_t n = recv(m_media, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        m_in.append(buf, size_t(n));
    }
}

bool CDeviceRtspSession::Request(const std::string& text, std::string& reply)
{
    // The text was built with the old number, so this prepares the next request: the first on a
    // connection carries 1, the second 2.
    ++m_cseq;
    return SendAll(m_media, text.data(), text.size(), kReplyTimeoutMs) && ReadReply(reply);
}

std::string CDeviceRtspSession::AuthLine(const char* method, const std::string& uri) const
{
    // Empty without a challenge, so callers add the result to their headers unconditionally.
    if (!m_digest)
        return {};
    const TransmitSourceInfo& info = m_description->info;
    char response[256] = {};
    // The method and URI go into the response, so each request needs a line of its own, made with
    // the same URI as its request line.
    devlink::DigestAuthResponse(response, info.user, m_realm.c_str(), info.password, m_nonce.c_str(),
                                method, uri.c_str());
    return "Authorization: Digest username=\"" + std::string(info.user) + "\", realm=\"" + m_realm +
           "\", nonce=\"" + m_nonce + "\", uri=\"" + uri + "\", response=\"" + response + "\"\r\n";
}

void CDeviceRtspSession::ParseDescription(const std::string& reply)
{
    // A field whose text is not found in the answer mostly keeps its earlier value; the version is
    // cleared when the server line has another one.
    SourceDescription& d = *m_description;
    size_t at = reply.find("sprop-parameter-sets=");
    if (at != std::string::npos) {
        at += 21;
        size_t end = reply.find_first_of("\r\n", at);
        d.sprop = reply.substr(at, std::min<size_t>((end == std::string::npos ? reply.size() : end) - at, 127));
    }
    at = reply.find(kServerName);
    if (at != std::string::npos) {
        // Steps over the name and the one character after it. "V200R001 1920*1080*25*4096" then
        // gives 1920 by 1080 at 25 frames, and a bit rate of 4096 * 1024 = 4194304. Without that
        // version the numbers are looked for right here instead of 9 characters on.
        at += strlen(kServerName) + 1;
        d.version = reply.substr(at, 8);
        size_t numbers = at;
        if (d.version.find("V200R001") != std::string::npos)
            numbers = at + 9;
        else
            d.version.clear();
        int w = 0, h = 0, fps = 0, kbps = 0;
        if (numbers < reply.size() &&
            sscanf(reply.c_str() + numbers, "%d*%d*%d*%d\r\n", &w, &h, &fps, &kbps) == 4) {
            d.width = uint16_t(w);
            d.height = uint16_t(h);
            d.frameRate = uint8_t(fps);
            d.bitRate = kbps * 1024;
        }
    }
    if (reply.find("m=video") != std::string::npos) {
        // The first match wins. The code is not always the payload number: H265 announced as 96 is
        // stored as 98, which keeps it apart from H264.
        static const std::pair<const char*, uint8_t> kVideo[] = {
            {"a=rtpmap:26 JPEG/90000", 26}, {"a=rtpmap:96 H264/90000", 96}, {"a=rtpmap:96 H265/90000", 98}, {"a=rtpmap:99", 97}};
        for (const auto& [text, code] : kVideo)
            if (reply.find(text) != std::string::npos) {
                d.videoCode = code;
                break;
            }
    }
    if (reply.find("m=audio") != std::string::npos) {
        static const std::pair<const char*, uint8_t> kAudio[] = {
            {"a=rtpmap:8 PCM/8000", 0}, {"a=rtpmap:8 PCMA/8000", 1}, {"a=rtpmap:0 PCMU/8000", 2}, {"a=rtpmap:3 DVI4/16000", 3}, {"a=rtpmap:97 G726-16/8000", 4}, {"a=rtpmap:97 G726-24/8000", 5}, {"a=rtpmap:97 G726-32/8000", 6}, {"a=rtpmap:97 G726-40/8000", 7}, {"a=rtpmap:108 mpeg4-generic/16000", 8}, {"a=rtpmap:9 G722/16000", 9}};
        for (const auto& [text, code] : kAudio)
            if (reply.find(text) != std::string::npos) {
                d.audioCode = code;
                break;
            }
    }
}

int CDeviceRtspSession::StartStream()
{
    m_state = kStarting;
    const TransmitSourceInfo& info = m_description->info;
    // A connection that is still open is used again, with its numbering and buffered bytes. A new
    // one starts both afresh, since bytes left from the old one would be read as its first answer.
    if (m_media < 0) {
        if (Connect(m_media) != 0)
            return -1;
        SetSocketTimeouts(m_media, kReplyTimeoutMs);
        m_cseq = 1;
        m_in.clear();
        m_inStart = 0;
    }
    m_url = "rtsp://" + std::string(info.host) + ":" + std::to_string(info.rtspPort & 0xFFFF) + "/" +
            std::to_string(info.channel);
    // The first DESCRIBE goes out without credentials; a 401 answer turns Digest on for it and for
    // every request after it.
    m_digest = false;

    // Reads m_cseq when called, so the repeated DESCRIBE gets the next number.
    auto describe = [&](const std::string& auth) {
        return "DESCRIBE " + m_url + " RTSP/1.0\r\nCSeq: " + std::to_string(m_cseq) +
               "\r\nAccept: application/sdp\r\n" + auth + kUserAgent;
    };
    std::string reply;
    if (!Request(describe({}), reply))
        return -1;
    // Only this refusal has a state code of its own; failures from here on leave kStarting.
    if (reply.find("200 OK") == std::string::npos) {
        if (reply.find("401 Unauthorized") == std::string::npos) {
            m_state = kRefused;
            return -1;
        }
        size_t at = reply.find("WWW-Authenticate:");
        // Realm and nonce are looked for after the word "Digest", so those of another scheme
        // listed earlier are not taken.
        if (at == std::string::npos || (at = reply.find("Digest", at)) == std::string::npos ||
            !QuotedValue(reply, at, "realm=\"", m_realm) || !QuotedValue(reply, at, "nonce=\"", m_nonce))
            return -1;
        m_digest = true;
        if (!Request(describe(AuthLine("DESCRIBE", m_url)), reply) ||
            reply.find("200 OK") == std::string::npos)
            return -1;
    }
    ParseDescription(reply);

    size_t t1 = reply.find("trackID=");
    if (t1 == std::string::npos || t1 + 8 >= reply.size())
        return -1;
    // A track id is one character. With no second track track2 is 0 and its SETUP is left out.
    char track1 = reply[t1 + 8];
    size_t t2 = reply.find("trackID=", t1 + 8);
    char track2 = (t2 != std::string::npos && t2 + 8 < reply.size()) ? reply[t2 + 8] : 0;

    std::string base;
    size_t cb = reply.find("Content-Base: ");
    if (cb != std::string::npos) {
        cb += 14;
        // Up to the next white space. Base and track ids have to be taken now, because the SETUP
        // answers overwrite reply.
        base = reply.substr(cb, reply.find_first_of(" \t\r\n", cb) - cb);
        if (base.empty())
            return -1;
    } else {
        base = m_url;
    }
    // Puts one slash before the track: a base ending in "/1" gives "/1/trackID=2".
    if (base.back() != '/')
        base += '/';

    auto setup = [&](char track, const char* interleave) {
        std::string uri = base + "trackID=" + track;
        std::string text = "SETUP " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(m_cseq) + "\r\n";
        if (!m_sessionId.empty())
            text += "Session: " + m_sessionId + "\r\n";
        text += std::string("Transport: RTP/AVP/TCP;unicast;interleaved=") + interleave + "\r\n";
        text += AuthLine("SETUP", uri);
        text += kUserAgent;
        return Request(text, reply) && reply.find("200 OK") != std::string::npos;
    };
    // Keeps the token of an earlier start out of the first SETUP; the second one sends the token
    // just received.
    m_sessionId.clear();
    if (!setup(track1, "0-1"))
        return -1;
    size_t s = reply.find("Session:");
    if (s != std::string::npos) {
        s += 8;
        while (s < reply.size() && reply[s] == ' ')
            ++s;
        // "abc123;timeout=60" gives "abc123".
        size_t e = s;
        // The session token: digits with the maker's cameras; other
        // servers use any RTSP token characters.
        while (e < reply.size() && e - s < 31 && !strchr("; \t\r\n", reply[e]))
            ++e;
        m_sessionId = reply.substr(s, e - s);
    }
    // Channels 0 to 3 are thus all that is asked for, and ReadFrames takes a higher one for a bad
    // frame.
    if (track2 && !setup(track2, "2-3"))
        return -1;

    std::string play = "PLAY " + base + " RTSP/1.0\r\nCSeq: " + std::to_string(m_cseq) +
                       "\r\nSession: " + m_sessionId + "\r\n" + AuthLine("PLAY", base) +
                       "Range: npt=0.000-\r\n" + kUserAgent;
    if (!Request(play, reply) || reply.find("200 OK") == std::string::npos)
        return -1;
    return 0;
}

int CDeviceRtspSession::MctpLogin()
{
    if (Connect(m_mctp) != 0)
        return -1;
    char text[256];
    snprintf(text, sizeof text, "CMD:ALIVE MCTP/1.0 CS\n@%s@%d\nEND\n", m_sessionId.c_str(),
             m_description->info.channel);
    if (!SendAll(m_mctp, text, strlen(text), 1000))
        return -2;
    char answer[256] = {};
    if (WaitReadable(m_mctp, kReplyTimeoutMs) != 1)
        return -3;
    // One byte less than the buffer, so the zero at its end stays and the answer is a terminated
    // string.
    ssize_t n = recv(m_mctp, answer, 255, 0);
    if (n <= 0)
        return -3;
    devlink::CLineReader reader(answer);
    if (reader.CountLines() != 3)
        return -4;
    char line[256];
    reader.ReadLine(line, sizeof line);
    // Reads over the first line; the numbers are on the second.
    reader.ReadLine(line, sizeof line);
    int a = 0, b = 0, c = 0;
    char nl = 0;
    // The newline has to follow the third number directly. "@1@0@1" is accepted, while a third
    // number of 0 means refused.
    if (sscanf(line, "@%d@%d@%d%c", &a, &b, &c, &nl) != 4 || nl != '\n')
        return -5;
    return c != 0 ? 0 : -6;
}

int CDeviceRtspSession::Poll(int64_t timeoutUs)
{
    // A complete frame already buffered needs no wait.
    if (m_in.size() - m_inStart >= 4 && m_in[m_inStart] == '$' &&
        m_in.size() - m_inStart >= 4 + (size_t(uint8_t(m_in[m_inStart + 2])) << 8 | uint8_t(m_in[m_inStart + 3])))
        timeoutUs = 0;
    // ppoll skips an entry whose descriptor is negative, so this also works before the MCTP login.
    pollfd p[2] = {{m_media, POLLIN, 0}, {m_mctp, POLLIN, 0}};
    // 1500000 microseconds become 1 second and 500000000 nanoseconds.
    const timespec wait{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000};
    int r = ppoll(p, 2, &wait, nullptr);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    int bits = 0;
    for (int i = 0; i < 2; ++i) {
        if (p[i].revents & (POLLERR | POLLNVAL))
            return -1;
        // A hang-up counts as input, so that the reader still gets the remaining bytes and then
        // finds the end itself.
        if (p[i].revents & (POLLIN | POLLHUP))
            bits |= 1 << i;
    }
    // The socket may be quiet while m_in still holds a frame; without this bit that frame would
    // wait for the next bytes from the device.
    if (timeoutUs == 0 && m_inStart < m_in.size())
        bits |= 1;
    return bits;
}

int CDeviceRtspSession::ReadFrames(size_t maxFrame, const std::function<void(const uint8_t*, size_t)>& sink)
{
    // With nothing to receive, the frames already buffered are still handed out below.
    if (WaitReadable(m_media, 0) == 1) {
        // Moves the rest to the front only when at least half is used: at 60 of 100 bytes, 40 are
        // moved. Erasing after each frame would move the rest every time.
        if (m_inStart > 0 && m_inStart * 2 >= m_in.size()) {
            m_in.erase(0, m_inStart);
            m_inStart = 0;
        }
        char buf[65536];
        ssize_t n = recv(m_media, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return -1;
        if (n > 0)
            m_in.append(buf, size_t(n));
    }
    while (m_in.size() - m_inStart >= 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(m_in.data() + m_inStart);
        // High byte first: 0x05 0x78 is 1400, so the sink gets 1404 bytes with the header.
        // maxFrame has to be above 4, as the subtraction below is unsigned.
        size_t len = size_t(p[2]) << 8 | p[3];
        if (p[0] != '$' || p[1] > 3 || len < 1 || len > maxFrame - 4)
            return -1;
        // The header was checked first, so a bad one fails at once, while an incomplete good frame
        // stays for the next call.
        if (m_in.size() - m_inStart < len + 4)
            break;
        // The pointer leads into m_in, which the next call may move, so the sink has to copy what
        // it keeps.
        sink(p, len + 4);
        m_inStart += len + 4;
    }
    return 0;
}

bool CDeviceRtspSession::ReceiveMctp(std::string& text, size_t maxSize)
{
    // A full text gives false just as a closed connection does, so the caller has to remove what
    // it has used between calls.
    if (text.size() >= maxSize)
        return false;
    char buf[4096];
    ssize_t n = recv(m_mctp, buf, std::min(sizeof buf, maxSize - text.size()), MSG_DONTWAIT);
    // Nothing there yet is no failure; text stays as it was.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    text.append(buf, size_t(n));
    return true;
}

bool CDeviceRtspSession::SendMctp(const std::string& text)
{
    // False at once without a connection; otherwise sending is given 1000 ms.
    return m_mctp >= 0 && SendAll(m_mctp, text.data(), text.size(), 1000);
}

}  // namespace castlib
