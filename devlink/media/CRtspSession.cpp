/*
 * Drives an RTSP session over one TCP connection: Open makes the socket, and Connect runs
 * DESCRIBE, reads the SDP into the client context, sets up video and then audio, and sends PLAY.
 * Replies land in m_reply, headers and body together, and each one overwrites the last. m_mutex
 * orders the requests, while m_fdLock guards just the descriptors, so Abort can break off a
 * request that is blocked with m_mutex held. Where both locks are needed, m_mutex comes first.
 * ReadInterleaved takes no lock and shares the receive buffer with the reply readers, so only one
 * thread may read at a time.
 */
#include "media/CRtspSession.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "core/ClientContext.h"
#include "core/LiveBuffering.h"
#include "media/Base64.h"
#include "media/Md5.h"
#include "media/RecordFileFormat.h"
#include "media/SequenceHeader.h"

namespace devlink {

namespace {

constexpr const char* kUserAgent = "User-Agent: Kestrovanel Client\r\n";
constexpr size_t kMaxHeaderBytes = 16384;
constexpr size_t kMaxBodyBytes = 65536;
constexpr int kFirstPort = 32767;
// One receive takes up to this many bytes of the connection.
constexpr size_t kReceiveBytes = 65536;

// The process-wide next local RTP port.
std::mutex g_portLock;
int g_nextPort = kFirstPort;

// Steps by two because a media stream takes a pair, the returned port for RTP and the one above it
// for RTCP. The first call gives 32769. The lock keeps sessions on different threads from drawing
// the same pair at once.
int NextPort()
{
    std::lock_guard<std::mutex> lock(g_portLock);
    if (g_nextPort < 65535)
        g_nextPort += 2;
    else
        g_nextPort = kFirstPort;
    return g_nextPort;
}

bool Contains(std::string_view text, std::string_view what)
{
    return text.find(what) != std::string_view::npos;
}

// The text after `key` up to the first character of `ends`, or to the end
// when none follows; false when the key is missing.
bool TextAfter(std::string_view text, std::string_view key, std::string_view ends,
               std::string* out)
{
    size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    at += key.size();
    size_t end = text.find_first_of(ends, at);
    *out = std::string(text.substr(at, end == std::string_view::npos ? text.size() - at : end - at));
    return true;
}

// The value of a header (case as servers send it), blanks trimmed.
bool HeaderValue(std::string_view reply, std::string_view name, std::string* out)
{
    // The line break in front ties the name to the start of a line, so it cannot match inside
    // another header's value or at the tail of a longer name.
    std::string key = "\r\n" + std::string(name) + ":";
    if (!TextAfter(reply, key, "\r\n", out)) return false;
    size_t start = out->find_first_not_of(" \t");
    *out = start == std::string::npos ? std::string() : out->substr(start);
    return true;
}

// Quoted parameter of an authentication challenge ("realm", "nonce"), at
// most 64 characters.
bool QuotedParam(std::string_view challenge, std::string_view name, std::string* out)
{
    size_t at = challenge.find(std::string(name) + "=\"");
    if (at == std::string_view::npos) return false;
    at += name.size() + 2;
    size_t end = challenge.find('"', at);
    if (end == std::string_view::npos || end - at > 64) return false;
    *out = std::string(challenge.substr(at, end - at));
    return true;
}

}  // namespace

CRtspSession::CRtspSession(ClientContext* context) : m_context(context), m_rx(kReceiveBytes) {}

CRtspSession::~CRtspSession() { Close(); }

int CRtspSession::Open()
{
    // Under the request mutex, like Close: a speed change from another
    // thread never sends on a connection being made or closed.
    JMutexAutoLock request(m_mutex);
    // Sockets and buffered bytes of an earlier connection must not reach the new one. Close locks
    // m_mutex again, so the mutex has to let its holder take it twice.
    Close();
    if (m_aborted) return -1;
    m_host = m_context->host;
    size_t slash = m_host.find('/');
    if (slash != std::string::npos) m_host.resize(slash);

    char service[16];
    std::snprintf(service, sizeof service, "%d", m_context->port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(m_host.c_str(), service, &hints, &list) != 0 || !list) return -1;
    int family = list->ai_family;
    freeaddrinfo(list);

    // The socket is made here so that Abort can shut it down.
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return -1;
    {
        std::lock_guard<std::mutex> lock(m_fdLock);
        m_tcpFd = fd;
    }
    auto t = static_cast<unsigned long>(m_ioTimeoutMs);
    if (!m_tcp.Create(m_host.c_str(), m_context->port, t, t, t, fd)) {
        Close();
        return -1;
    }
    // An Abort that came before the descriptor was stored found nothing to shut down, so the flag
    // is looked at once more.
    if (m_aborted) {
        Close();
        return -1;
    }
    return 0;
}

// Closes and clears under the descriptor lock, so Abort cannot shut down a number that the system
// has already given to another socket. The UDP receivers keep the descriptor they read at their
// start, so they must have ended before this runs. A TEARDOWN has to be sent earlier, as the
// connection is gone afterwards.
void CRtspSession::Close()
{
    JMutexAutoLock request(m_mutex);
    std::lock_guard<std::mutex> lock(m_fdLock);
    for (MediaSlot& slot : m_slots) CloseSlot(slot);
    m_tcp.Close();
    m_tcpFd = -1;
    m_rxBegin = m_rxEnd = 0;
}

// The caller holds m_fdLock. The multicast group is left while the socket is still open, and the
// slot then returns to its defaults, so that ports and addresses of this connection cannot reach
// the next.
void CRtspSession::CloseSlot(MediaSlot& slot)
{
    if (slot.multicast && slot.rtpSocket) {
        ip_mreq req{};
        inet_pton(AF_INET, slot.sdpAddress.c_str(), &req.imr_multiaddr);
        req.imr_interface.s_addr = htonl(INADDR_ANY);
        setsockopt(slot.rtpSocket.get(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof req);
    }
    slot.rtpSocket.reset();
    slot.rtcpSocket.reset();
    slot = MediaSlot{};
}

// Works without m_mutex, since the thread to be woken may hold it while it waits for the server.
// The flag is set before the shutdowns, so a woken reader finds it. It stays set until ClearAbort,
// and until then Open and Connect fail.
void CRtspSession::Abort()
{
    m_aborted = true;
    std::lock_guard<std::mutex> lock(m_fdLock);
    // The sending side stays open for a last TEARDOWN; a pending connect
    // ends all the same.
    if (m_tcpFd >= 0) shutdown(m_tcpFd, SHUT_RD);
    for (MediaSlot& slot : m_slots) {
        if (slot.rtpSocket) shutdown(slot.rtpSocket.get(), SHUT_RDWR);
        if (slot.rtcpSocket) shutdown(slot.rtcpSocket.get(), SHUT_RDWR);
    }
}

void CRtspSession::ClearAbort() { m_aborted = false; }

// Chooses the address by the kind of source and, as a side effect, sets sourceKind in the context:
// 2 for a replay or a recorder's monitor channel, 255 when the address has a path of its own; the
// plain channel form leaves it alone. A recorder's channel 12 becomes monitor/012, while channel 5
// becomes just 5.
std::string CRtspSession::BuildUri() const
{
    ClientContext& c = *m_context;
    std::string host = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    char uri[512];
    if (c.recorderReplay) {
        // One byte longer than the field and zeroed, so the text is terminated even if the field
        // is full.
        char start[sizeof c.replayStartTime + 1] = {};
        {
            JMutexAutoLock lock(c.fieldLock);
            std::memcpy(start, c.replayStartTime, sizeof c.replayStartTime);
        }
        int n = std::snprintf(uri, sizeof uri, "rtsp://%s:%d/replay/%02d?stime=%s", host.c_str(),
                              c.port, c.params.channelCode, start);
        if (c.recordId > 0 && n > 0 && static_cast<size_t>(n) < sizeof uri)
            std::snprintf(uri + n, sizeof uri - static_cast<size_t>(n), "?rid=%d",
                          c.recordId.load());
        c.sourceKind = 2;
        return uri;
    }
    if (!c.urlPath.empty()) {
        // The address's own path names the stream.
        c.sourceKind = 255;
        std::snprintf(uri, sizeof uri, "rtsp://%s:%d%s", host.c_str(), c.port, c.urlPath.c_str());
    } else if (c.params.deviceKind == DEVICE_RECORDER && c.params.channelCode >= 10 &&
               c.params.channelCode <= 999) {
        std::snprintf(uri, sizeof uri, "rtsp://%s:%d/monitor/%03d", host.c_str(), c.port,
                      c.params.channelCode);
        c.sourceKind = 2;
    } else {
        std::snprintf(uri, sizeof uri, "rtsp://%s:%d/%d", host.c_str(), c.port,
                      c.params.channelCode);
    }
    return uri;
}

// Builds the header for the scheme the server asked for in DESCRIBE, or nothing when it asked for
// none. A digest covers the method and the address, so both must be the same as in the request
// line the header goes with. If the digest cannot be made, the result is empty and the callers
// send the request without it.
std::string CRtspSession::AuthorizationLine(const char* method, const std::string& uri) const
{
    const ClientStartParams& p = m_context->params;
    if (m_auth == Auth::Basic) {
        std::string pair = std::string(p.user) + ":" + p.password;
        return "Authorization: Basic " + Base64Encode(pair.data(), pair.size()) + "\r\n";
    }
    if (m_auth == Auth::Digest) {
        char response[256];
        if (!DigestAuthResponse(response, p.user, m_realm.c_str(), p.password, m_nonce.c_str(),
                                method, uri.c_str())) {
            return {};
        }
        char line[1024];
        std::snprintf(line, sizeof line,
                      "Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", "
                      "uri=\"%s\", response=\"%s\"\r\n",
                      p.user, m_realm.c_str(), m_nonce.c_str(), uri.c_str(), response);
        return line;
    }
    return {};
}

bool CRtspSession::SendRequest(const std::string& text, bool evenAborted)
{
    if (m_aborted && !evenAborted) return false;
    return m_tcp.SendFull(text.data(), static_cast<int>(text.size()), m_ioTimeoutMs) == 1;
}

// Serves bytes out of m_rx and receives again only when it is empty, so reading a reply byte by
// byte does not cost a system call each time. A null dst skips the bytes. For 10 bytes with 4
// buffered, it copies the 4, receives, and takes the other 6 from the new data.
bool CRtspSession::ReadBytes(void* dst, size_t count)
{
    auto* out = static_cast<uint8_t*>(dst);
    while (count > 0) {
        if (m_rxBegin == m_rxEnd) {
            // Empty: one receive of whatever has arrived, up to the buffer.
            m_rxBegin = m_rxEnd = 0;
            int got = 0;
            if (m_tcp.Recv(reinterpret_cast<char*>(m_rx.data()), static_cast<int>(m_rx.size()),
                           got) != 1 ||
                got <= 0) {
                return false;
            }
            m_rxEnd = static_cast<size_t>(got);
        }
        size_t take = std::min(count, m_rxEnd - m_rxBegin);
        if (out) {
            std::memcpy(out, m_rx.data() + m_rxBegin, take);
            out += take;
        }
        m_rxBegin += take;
        count -= take;
    }
    return true;
}

// Collects a reply into m_reply up to the blank line and then appends the body announced by
// Content-Length. first is a byte the caller has already taken from the connection, or negative
// for none. After false the position in the stream is unknown.
bool CRtspSession::ReadReply(int first)
{
    using Clock = std::chrono::steady_clock;
    // A peer that trickles bytes cannot hold the reader past twice the
    // receive time-out.
    auto deadline = Clock::now() + std::chrono::milliseconds(2 * m_ioTimeoutMs);
    m_reply.clear();
    uint8_t byte = 0;
    while (m_reply.size() < 4 || m_reply.compare(m_reply.size() - 4, 4, "\r\n\r\n") != 0) {
        if (first >= 0) {
            byte = static_cast<uint8_t>(first);
            first = -1;
        } else if (!ReadBytes(&byte, 1)) {
            return false;
        }
        if (Clock::now() > deadline || m_reply.size() >= kMaxHeaderBytes) return false;
        // Only at the start of a reply can a dollar sign open an interleaved item. Three bytes
        // follow, the channel and a 16-bit length with the high byte first: 5 and 220 mean 5 * 256
        // + 220 = 1500 bytes to skip.
        if (m_reply.empty() && byte == '$') {
            // An interleaved data item in front of the reply.
            uint8_t head[3];
            if (!ReadBytes(head, 3)) return false;
            if (!ReadBytes(nullptr, static_cast<size_t>((head[1] << 8) | head[2]))) return false;
            continue;
        }
        if (m_reply.empty() && (byte == '\r' || byte == '\n')) continue;
        m_reply += static_cast<char>(byte);
    }
    std::string lengthText;
    if (!HeaderValue(m_reply, "Content-Length", &lengthText) &&
        !HeaderValue(m_reply, "Content-length", &lengthText)) {
        return true;
    }
    char* end = nullptr;
    long length = std::strtol(lengthText.c_str(), &end, 10);
    // Text without digits, a negative length and more than 64 KiB are refused before the buffer
    // grows to the server's number.
    if (end == lengthText.c_str() || length < 0 || static_cast<size_t>(length) > kMaxBodyBytes)
        return false;
    size_t at = m_reply.size();
    m_reply.resize(at + static_cast<size_t>(length));
    return ReadBytes(m_reply.data() + at, static_cast<size_t>(length));
}

// Skips up to seven older replies by comparing CSeq; a reply with no CSeq is taken as the answer.
// After eight it gives up, so that a run of unrelated replies cannot hold the caller here.
bool CRtspSession::ReadReplyTo(int cseq)
{
    // Replies to requests that were not read (PAUSE, keep-alives) come first.
    for (int i = 0; i < 8; ++i) {
        if (!ReadReply()) return false;
        std::string value;
        if (!HeaderValue(m_reply, "CSeq", &value) || std::atoi(value.c_str()) == cseq) return true;
    }
    return false;
}

// Only the first usable identifier counts, so a later SETUP cannot change it. A value of
// 4711;timeout=30 gives the identifier 4711 and a time-out of 30 s, which also sets the pace of
// the keep-alives. An identifier over 255 characters is dropped, which makes SetupMedia fail;
// without a positive timeout the 60 s from Connect stay.
void CRtspSession::TakeSessionId()
{
    std::string value;
    if (!m_sessionId.empty() || !HeaderValue(m_reply, "Session", &value)) return;
    size_t end = value.find(';');
    m_sessionId = value.substr(0, end);
    while (!m_sessionId.empty() && (m_sessionId.back() == ' ' || m_sessionId.back() == '\t'))
        m_sessionId.pop_back();
    if (m_sessionId.size() > 255) m_sessionId.clear();
    size_t timeout = value.find("timeout=");
    if (timeout != std::string::npos) {
        int seconds = std::atoi(value.c_str() + timeout + 8);
        if (seconds > 0) m_sessionTimeoutS = seconds;
    }
}

// A complete address is used as it stands, and a star means the base itself. Anything else is
// joined to the base without a separator, which is why the fallback base in ParseSdp ends in a
// slash.
std::string CRtspSession::ControlUrl(const std::string& control) const
{
    if (control.rfind("rtsp://", 0) == 0 || control.rfind("rtsps://", 0) == 0) return control;
    if (control == "*") return m_controlBase;
    return m_controlBase + control;
}

// Returns 1 when the stream plays, 0 for a general failure, -1 when the credentials were refused
// and -2 when the server does not know the stream. State of an earlier session is cleared first,
// because an old identifier would keep TakeSessionId from storing the new one.
int CRtspSession::Connect()
{
    JMutexAutoLock lock(m_mutex);
    m_auth = Auth::None;
    m_realm.clear();
    m_nonce.clear();
    m_cseq = 2;
    m_sessionId.clear();
    m_sessionTimeoutS = 60;
    m_parameterSets.clear();
    m_videoControl.clear();
    m_audioControl.clear();
    if (m_aborted || !m_tcp.Connect() || m_aborted) return 0;

    int described = DescribeAndParse();
    if (described != 1) return described;

    // Video goes first: its reply brings the session identifier that the audio SETUP has to name.
    if (!SetupMedia(kVideo, m_videoControl)) return 0;
    if (!m_audioControl.empty() && !SetupMedia(kAudio, m_audioControl)) return 0;

    ClientContext& c = *m_context;
    char text[1024];
    // Scale is two to the power of replaySpeed, held to -4 to 4: a speed of 2 gives 4.000000, and
    // -4 gives 0.062500.
    std::snprintf(text, sizeof text, "PLAY %s %s\r\nCSeq: %d\r\nSession: %s\r\nScale: %.6f\r\n",
                  m_controlBase.c_str(), "RTSP/1.0", m_cseq++, m_sessionId.c_str(),
                  std::ldexp(1.0, std::clamp(c.replaySpeed.load(), -4, 4)));
    std::string request = text + AuthorizationLine("PLAY", m_controlBase) +
                          "Range: npt=0.000-\r\n" + kUserAgent + "\r\n";
    if (!SendRequest(request) || !ReadReply() || !Contains(m_reply, "200 OK")) return 0;
    {
        JMutexAutoLock fields(c.fieldLock);
        std::memcpy(c.replayPositionTime, c.replayStartTime, sizeof c.replayPositionTime);
    }
    return 1;
}

// Asks without credentials first, and a 401 then shows which scheme to use. The second request has
// a new CSeq and carries the authorization; another 401 means that the user or password was
// refused and gives -1. With several challenge headers in the reply the first one decides. A
// stream that is not found gives -2.
int CRtspSession::DescribeAndParse()
{
    m_uri = BuildUri();
    char text[1024];
    std::snprintf(text, sizeof text,
                  "DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\nAccept: application/sdp\r\n%s\r\n",
                  m_uri.c_str(), m_cseq++, kUserAgent);
    if (!SendRequest(text) || !ReadReply()) return 0;

    if (Contains(m_reply, "401 Unauthorized")) {
        std::string challenge;
        if (!HeaderValue(m_reply, "WWW-Authenticate", &challenge)) return 0;
        if (challenge.rfind("Digest", 0) == 0) {
            if (!QuotedParam(challenge, "realm", &m_realm) ||
                !QuotedParam(challenge, "nonce", &m_nonce)) {
                return 0;
            }
            m_auth = Auth::Digest;
        } else if (challenge.rfind("Basic", 0) == 0) {
            m_auth = Auth::Basic;
        } else {
            return 0;
        }
        std::snprintf(text, sizeof text,
                      "DESCRIBE %s RTSP/1.0\r\nCSeq: %d\r\nAccept: application/sdp\r\n",
                      m_uri.c_str(), m_cseq++);
        std::string request = text + AuthorizationLine("DESCRIBE", m_uri) + kUserAgent + "\r\n";
        if (!SendRequest(request) || !ReadReply()) return 0;
        if (!Contains(m_reply, "200 OK")) {
            if (Contains(m_reply, "401")) return -1;
            if (Contains(m_reply, "404")) return -2;
            return 0;
        }
    } else if (!Contains(m_reply, "200 OK")) {
        return Contains(m_reply, " 404 ") ? -2 : 0;
    }
    ParseSdp();
    return 1;
}

// Fills the context from the DESCRIBE reply still held in m_reply, so it has to run before a
// further request. Later steps override earlier ones: a size from the defaults or the parameter
// sets gives way to the one in the Server header, and the buffering is worked out last from the
// final rates.
void CRtspSession::ParseSdp()
{
    ClientContext& c = *m_context;
    std::string_view reply = m_reply;

    if (!HeaderValue(reply, "Content-Base", &m_controlBase)) m_controlBase = m_uri + "/";

    // The media sections: video and audio, each up to the next "m=".
    auto section = [&](std::string_view kind) -> std::string_view {
        size_t at = reply.find(kind);
        if (at == std::string_view::npos) return {};
        size_t end = reply.find("\r\nm=", at);
        return reply.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 2);
    };
    std::string_view video = section("m=video");
    std::string_view audio = section("m=audio");

    // Parameter sets: H.264 in sprop-parameter-sets, H.265 in sprop-vps,
    // sprop-sps and sprop-pps.
    auto addSets = [&](std::string_view key) {
        std::string text;
        if (!TextAfter(video.empty() ? reply : video, key, ";\r\n", &text) || text == "null")
            return;
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string one = Base64Decode(std::string_view(text).substr(
                start, comma == std::string::npos ? std::string::npos : comma - start));
            if (!one.empty()) m_parameterSets.push_back(std::move(one));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    };
    addSets("sprop-vps=");
    addSets("sprop-sps=");
    addSets("sprop-pps=");
    addSets("sprop-parameter-sets=");

    std::string spropText;
    if (!TextAfter(reply, "sprop-parameter-sets=", "", &spropText) ||
        spropText.rfind("null", 0) == 0) {
        if (m_parameterSets.empty()) {
            c.width = 1280;
            c.height = 720;
            c.frameRate = 30;
            c.bitRate = 2097152;
        }
    } else {
        const std::optional<PictureSize> size =
            m_parameterSets.empty()
                ? std::nullopt
                : SequenceSize(kVideoH264, std::span(reinterpret_cast<const uint8_t*>(m_parameterSets[0].data()),
                                                     m_parameterSets[0].size()));
        if (size) {
            c.width = size->width;
            c.height = size->height;
        } else {
            c.width = 1280;
            c.height = 720;
        }
    }

    // Video type by the video section's rtpmap.
    uint8_t videoType = 96;
    // The order matters: a bare payload number 99 is tested last, so an H.264 or H.265 section
    // that uses 99 keeps its own type.
    if (Contains(reply, "a=rtpmap:26 JPEG/90000") || Contains(video, " JPEG/90000"))
        videoType = 26;
    else if (Contains(video, " H264/90000"))
        videoType = 96;
    else if (Contains(video, " H265/90000"))
        videoType = 98;
    else if (Contains(reply, "a=rtpmap:99"))
        videoType = 97;
    c.videoPayloadType = videoType;
    if (!video.empty()) TextAfter(video, "a=control:", "\r\n", &m_videoControl);

    uint8_t audioType = 255;
    if (!audio.empty()) {
        static constexpr struct {
            const char* text;
            uint8_t type;
        } kAudioTypes[] = {
            {"a=rtpmap:8 PCM/8000", 0},
            {"a=rtpmap:8 PCMA/8000", 1},
            {"a=rtpmap:0 PCMU/8000", 2},
            {"a=rtpmap:3 DVI4/16000", 3},
            {"a=rtpmap:97 G726-16/8000", 4},
            {"a=rtpmap:97 G726-24/8000", 5},
            {"a=rtpmap:97 G726-32/8000", 6},
            {"a=rtpmap:97 G726-40/8000", 7},
            {"a=rtpmap:108 mpeg4-generic/16000", 8},
            {"a=rtpmap:9 G722/16000", 9},
        };
        // An audio section without a known format counts as type 2, the one for PCMU; 255 is kept
        // for a stream without audio.
        audioType = 2;
        size_t best = std::string_view::npos;
        for (const auto& entry : kAudioTypes) {
            size_t at = reply.find(entry.text);
            // npos is the largest value, so a format that is missing never wins. The one that
            // stands first in the reply does: with PCMA ahead of PCMU the type is 1.
            if (at < best) {
                best = at;
                audioType = entry.type;
            }
        }
        TextAfter(audio, "a=control:", "\r\n", &m_audioControl);
    }
    c.audioType = audioType;

    // The maker's server names the stream's size, rate and bit rate.
    static constexpr std::string_view kServer = "\r\nServer: KestroVanel Rtsp Server ";
    size_t server = reply.find(kServer);
    if (server != std::string_view::npos) {
        std::string line(reply.substr(server + kServer.size(), 128));
        bool v200 = line.rfind("V200R001", 0) == 0;
        // Skips the version word, so that V200R001 1280*720*25*2048 is read from the blank on:
        // 1280 by 720, a frame rate of 25 and a bit rate of 2048 * 1024 = 2097152. With fewer than
        // four numbers nothing changes.
        size_t blank = line.find_first_of(" \r");
        int w, h, f, b;
        if (blank != std::string::npos &&
            std::sscanf(line.c_str() + blank, " %d*%d*%d*%d", &w, &h, &f, &b) == 4) {
            c.width = w;
            c.height = h;
            c.frameRate = f;
            c.bitRate = b * 1024;
        }
        if (v200) c.sourceKind = 1;
    }

    int delay = c.params.bufferingDelay;
    if (delay == -1)
        delay = AutoBufferingDelay(c.bitRate);
    c.framesToHold = FramesToHold(delay, c.frameRate);
}

// Sends one SETUP and keeps what the server answers. Over UDP the local sockets have to be bound
// first, because the request names their ports. Over TCP the channels are fixed, 0 and 1 for
// video, 2 and 3 for audio, and ReadInterleaved returns these numbers.
bool CRtspSession::SetupMedia(int index, const std::string& control)
{
    MediaSlot& slot = m_slots[index];
    bool udp = m_context->params.transport == TRANSPORT_RTSP_UDP;
    std::string_view media = index == kVideo ? "m=video " : "m=audio ";
    if (udp) {
        size_t at = m_reply.find(media);
        slot.sdpPort = at == std::string::npos ? 0 : std::atoi(m_reply.c_str() + at + media.size());
        std::string address;
        if (TextAfter(m_reply, "c=IN IP4 ", "/\r\n", &address)) {
            slot.sdpAddress = address;
            in_addr a{};
            if (inet_pton(AF_INET, address.c_str(), &a) == 1) {
                // Compared in host order, so that the range works as plain numbers. The first 256
                // multicast addresses, reserved for control on the local link, count as unicast
                // here.
                uint32_t h = ntohl(a.s_addr);
                slot.multicast = h >= 0xE0000100u && h <= 0xEFFFFFFFu;
            }
        }
        if (!BindSlot(slot, index)) return false;
    }
    std::string url = ControlUrl(control);
    char text[1024];
    char transport[128];
    if (udp)
        std::snprintf(transport, sizeof transport, "Transport: RTP/AVP;%s;client_port=%d-%d\r\n",
                      slot.multicast ? "multicast" : "unicast", slot.localRtpPort,
                      slot.localRtpPort + 1);
    else
        std::snprintf(transport, sizeof transport,
                      "Transport: RTP/AVP/TCP;unicast;interleaved=%s\r\n",
                      index == kVideo ? "0-1" : "2-3");
    std::string request;
    if (index == kVideo) {
        std::snprintf(text, sizeof text, "SETUP %s %s\r\nCSeq: %d\r\n", url.c_str(), "RTSP/1.0",
                      m_cseq++);
        request = text + AuthorizationLine("SETUP", url) + kUserAgent + transport + "\r\n";
    } else {
        std::snprintf(text, sizeof text, "SETUP %s %s\r\nCSeq: %d\r\nSession: %s\r\n",
                      url.c_str(), "RTSP/1.0", m_cseq++, m_sessionId.c_str());
        request = text + std::string(transport) + AuthorizationLine("SETUP", url) + kUserAgent +
                  "\r\n";
    }
    if (!SendRequest(request) || !ReadReply() || !Contains(m_reply, "200 OK")) return false;
    TakeSessionId();
    if (m_sessionId.empty()) return false;
    if (udp) {
        size_t at = m_reply.find("server_port=");
        if (at != std::string::npos) slot.serverRtpPort = std::atoi(m_reply.c_str() + at + 12);
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // The server's media address is taken to be the peer of the RTSP connection, with the port
        // replaced by the one the server named.
        if (getpeername(m_tcpFd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
            if (peer.ss_family == AF_INET)
                reinterpret_cast<sockaddr_in*>(&peer)->sin_port =
                    htons(static_cast<uint16_t>(slot.serverRtpPort));
            else if (peer.ss_family == AF_INET6)
                reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port =
                    htons(static_cast<uint16_t>(slot.serverRtpPort));
            slot.serverAddress = peer;
        }
    }
    return true;
}

// Binds a pair of UDP sockets of the connection's own address family, the second one port higher.
// A taken unicast port just moves on to the next pair, while a multicast port is fixed by the SDP
// and fails at once. UniqueFd closes both sockets of a failed try, and Abort ends the search.
bool CRtspSession::BindSlot(MediaSlot& slot, int index)
{
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (getsockname(m_tcpFd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
    int family = local.ss_family;

    for (int attempt = 0; attempt < 10000 && !m_aborted; ++attempt) {
        int port = slot.multicast ? slot.sdpPort : NextPort();
        tarvo::sys::UniqueFd sockets[2] = {tarvo::sys::UniqueFd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
                                           tarvo::sys::UniqueFd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0))};
        const int fds[2] = {sockets[0].get(), sockets[1].get()};
        bool bound = sockets[0] && sockets[1];
        for (int i = 0; i < 2 && bound; ++i) {
            sockaddr_storage any{};
            socklen_t anyLen;
            if (family == AF_INET6) {
                auto* a = reinterpret_cast<sockaddr_in6*>(&any);
                a->sin6_family = AF_INET6;
                a->sin6_addr = in6addr_any;
                a->sin6_port = htons(static_cast<uint16_t>(port + i));
                anyLen = sizeof *a;
            } else {
                auto* a = reinterpret_cast<sockaddr_in*>(&any);
                a->sin_family = AF_INET;
                a->sin_addr.s_addr = htonl(INADDR_ANY);
                a->sin_port = htons(static_cast<uint16_t>(port + i));
                anyLen = sizeof *a;
            }
            if (slot.multicast) {
                int one = 1;
                setsockopt(fds[i], SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            }
            bound = bind(fds[i], reinterpret_cast<sockaddr*>(&any), anyLen) == 0;
        }
        if (!bound) {
            if (slot.multicast) return false;
            continue;
        }
        timeval tv{5, 0};
        // Ends a receive after 5 s of silence; this is how the video thread notices a lost stream.
        setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        int buffer = index == kVideo ? 524288 : 65536;
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        int ttl = 255;
        setsockopt(fds[0], IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        if (slot.multicast) {
            ip_mreq req{};
            inet_pton(AF_INET, slot.sdpAddress.c_str(), &req.imr_multiaddr);
            req.imr_interface.s_addr = htonl(INADDR_ANY);
            setsockopt(fds[0], IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req);
        }
        // The slot gets the sockets only when they are set up, and under the lock that Abort takes
        // before it shuts them down.
        std::lock_guard<std::mutex> lock(m_fdLock);
        slot.rtpSocket = std::move(sockets[0]);
        slot.rtcpSocket = std::move(sockets[1]);
        slot.localRtpPort = port;
        return true;
    }
    return false;
}

// Sends a request without a body for the running session. With readReply false, a true result
// means only that the request was sent; the reply is left for later, to ReadInterleaved over TCP
// and to DrainPendingText or ReadReplyTo over UDP. The CSeq is kept to find the right reply among
// such leftovers.
bool CRtspSession::SendSimple(const char* method, const std::string& extraHeaders,
                              bool readReply)
{
    JMutexAutoLock lock(m_mutex);
    char text[1024];
    int cseq = m_cseq++;
    std::snprintf(text, sizeof text, "%s %s %s\r\nCSeq: %d\r\nSession: %s\r\n", method,
                  m_controlBase.c_str(), "RTSP/1.0", cseq, m_sessionId.c_str());
    std::string request = text + extraHeaders;
    if (m_auth != Auth::None)
        request += AuthorizationLine(method, m_controlBase) + kUserAgent;
    request += "\r\n";
    // TEARDOWN still goes out after Abort, to free the server's session.
    if (!SendRequest(request, std::strcmp(method, "TEARDOWN") == 0)) return false;
    return !readReply || (ReadReplyTo(cseq) && Contains(m_reply, "200 OK"));
}

bool CRtspSession::Teardown() { return SendSimple("TEARDOWN", {}, true); }

bool CRtspSession::Pause(int pause) { return SendSimple(pause ? "PAUSE" : "PLAY", {}, false); }

// A step of 3 asks for 8.000000 times the speed and -1 for half; steps beyond 4 either way count
// as 4. True says that the request was sent, not that the server agreed.
bool CRtspSession::PlayScale(int step)
{
    char headers[96];
    std::snprintf(headers, sizeof headers, "Scale: %.6f\r\nRange: npt=0.000-\r\n",
                  std::ldexp(1.0, std::clamp(step, -4, 4)));
    return SendSimple("PLAY", headers, false);
}

// Throws away what m_rx holds and uses it as a sink, which would lose media data over TCP, so
// KeepAlive calls this for UDP alone. The zero wait takes just what has already arrived and does
// not delay the keep-alive.
void CRtspSession::DrainPendingText()
{
    // With RTP over UDP nobody reads the connection while the stream plays;
    // the keep-alive replies are dropped here so that they never fill it.
    m_rxBegin = m_rxEnd = 0;
    char* sink = reinterpret_cast<char*>(m_rx.data());
    int count = 0;
    while (m_tcp.SelectRead(0) > 0 &&
           m_tcp.Recv(sink, static_cast<int>(m_rx.size()), count) == 1 && count > 0) {
    }
}

bool CRtspSession::KeepAlive()
{
    JMutexAutoLock lock(m_mutex);
    if (m_context->params.transport == TRANSPORT_RTSP_UDP) DrainPendingText();
    char text[1024];
    std::snprintf(text, sizeof text,
                  "GET_PARAMETER %s %s\r\nCSeq: %d\r\nSession: %s\r\nContent-Length: 7\r\n",
                  m_controlBase.c_str(), "RTSP/1.0", m_cseq++, m_sessionId.c_str());
    std::string request = text;
    if (m_auth != Auth::None)
        request += AuthorizationLine("GET_PARAMETER", m_controlBase) + kUserAgent;
    // The blank line ends the headers; the body is the word and a line break, 5 + 2 = 7 bytes as
    // announced.
    request += "\r\nalive\r\n";
    return SendRequest(request);
}

// Returns the channel 0 to 3 of a data item, 255 for a text reply copied to buf, or -1. A text
// longer than size - 1 is cut to leave room for the closing zero. After -1 the connection cannot
// be read on: an item that is too long stays unread, and its bytes would be taken for the start of
// the next.
int CRtspSession::ReadInterleaved(uint8_t* buf, int size, int* length)
{
    *length = 0;
    uint8_t first;
    if (size <= 0 || !ReadBytes(&first, 1)) return -1;
    if (first != '$') {
        if (!ReadReply(first)) return -1;
        int n = static_cast<int>(std::min(m_reply.size(), static_cast<size_t>(size - 1)));
        std::memcpy(buf, m_reply.data(), static_cast<size_t>(n));
        buf[n] = 0;
        *length = n;
        return 255;
    }
    uint8_t head[3];
    if (!ReadBytes(head, 3)) return -1;
    int channel = head[0];
    int itemLength = (head[1] << 8) | head[2];
    if (channel > 3 || itemLength == 0 || itemLength > size) return -1;
    if (!ReadBytes(buf, static_cast<size_t>(itemLength))) return -1;
    *length = itemLength;
    return channel;
}

// Asks over a connection of its own, so the session's socket and CSeq stay untouched. Returns the
// channel number, or -1 on a failure. The number counts only with its line end: channel:12 without
// it may be the start of 123 in a reply that was cut.
int CRtspSession::QueryRelayChannel()
{
    CVQWirelib relay;
    auto t = static_cast<unsigned long>(m_ioTimeoutMs);
    std::string host = m_context->host;
    if (!relay.Create(host.c_str(), m_context->port, t, t, t) || !relay.Connect()) return -1;
    char text[128];
    std::snprintf(text, sizeof text, "SYSTEM QUERY KEY\nchannel:%d\nEND\n",
                  m_context->relayDeviceChannel.load());
    if (!relay.SendFull(text, static_cast<int>(std::strlen(text)), m_ioTimeoutMs)) return -1;
    char reply[2048];
    int count = 0;
    if (!relay.Recv(reply, sizeof reply - 1, count) || count <= 0) return -1;
    reply[count] = 0;
    std::string_view view(reply, static_cast<size_t>(count));
    if (!Contains(view, "SYSTEM OK\n")) return -1;
    std::string number;
    if (!TextAfter(view, "channel:", "\n", &number) ||
        view.find('\n', view.find("channel:")) == std::string_view::npos) {
        return -1;
    }
    return std::atoi(number.c_str());
}

}  // namespace devlink
