/*
 * Plays an H.264 Annex B file in a loop as a live RTSP camera. Load cuts the file into NAL units,
 * groups them into access units and works out their presentation order once; the result is handed
 * out as const and shared by the connections. Serve gives each connection its own Session, which
 * answers requests until PLAY succeeds. From then on one loop both sends the units at the frame
 * rate and answers what the client sends. Session packs the units into RTP, either inside the RTSP
 * connection or over UDP, depending on the SETUP it accepted.
 */
#include "sim/SimRtspStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "sim/SimConnection.h"

namespace devsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxHeader = 8192;
constexpr size_t kMaxBody = 65536;
constexpr int kReadTimeoutMs = 3000;
// Keeps a packet below Ethernet's 1500 bytes: 1400 + 2 (FU-A) + 12 (RTP) + 8 (UDP) + 20 (IPv4) =
// 1442.
constexpr size_t kMaxRtpPayload = 1400;
// The session description in Handle spells out the same 96; change both together.
constexpr int kPayloadType = 96;
// Announced to the client, and in Serve also the longest wait for the next request before PLAY.
constexpr int kSessionTimeoutS = 60;
constexpr const char* kRealm = "devsim";

// Numbers the sessions of the process for the send log.
std::atomic<unsigned> g_sessions{0};

// One send log line: the camera's port, the session, the unit and now.
void LogSend(int fd, int port, unsigned session, size_t unit)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The longest line needs 66 bytes: numbers of 11, 10, 20 and 20 characters, three spaces, the
    // newline and the closing zero.
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%d %u %zu %lld\n", port, session, unit,
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    // One write per line: appends of this size do not interleave.
    if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) != n)
        std::perror("devsim: send log");
}

// Three bytes become four 6-bit characters. Missing bytes count as zero and their characters
// become '=': "a:" gives "YTo=".
std::string Base64(std::string_view data)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(data[i]) << 16;
        if (i + 1 < data.size())
            v |= static_cast<uint8_t>(data[i + 1]) << 8;
        if (i + 2 < data.size())
            v |= static_cast<uint8_t>(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Lower-case hex, 32 characters. The case matters because Digest hashes these texts again.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The value of header `name` (case as RTSP clients send it), empty when absent.
std::string Header(const std::string& request, const std::string& name)
{
    // The line break before and the colon after the name keep it from matching inside a longer
    // header name or a value.
    const size_t at = request.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return {};
    // Skips the line break (2), the name and the colon (1).
    size_t start = at + name.size() + 3;
    while (start < request.size() && request[start] == ' ')
        ++start;
    return request.substr(start, request.find("\r\n", start) - start);
}

// A quoted or plain parameter of a Digest authorization value.
std::string DigestParam(const std::string& value, const std::string& name)
{
    size_t at = 0;
    while ((at = value.find(name + "=", at)) != std::string::npos) {
        // A match counts only at the start or after a space or comma; otherwise "nonce" would be
        // found inside "cnonce=".
        if (at == 0 || value[at - 1] == ' ' || value[at - 1] == ',')
            break;
        ++at;
    }
    if (at == std::string::npos)
        return {};
    size_t start = at + name.size() + 1;
    if (start < value.size() && value[start] == '"')
        return value.substr(start + 1, value.find('"', start + 1) - start - 1);
    return value.substr(start, value.find(',', start) - start);
}

struct RequestLine {
    std::string method;
    std::string url;
};

// A line without two spaces gives an empty method, which Handle answers with 405. When no space is
// found, space + 1 wraps to 0, so the second search is still valid.
RequestLine ParseRequestLine(const std::string& request)
{
    const size_t space = request.find(' ');
    const size_t second = request.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos)
        return {};
    return {request.substr(0, space), request.substr(space + 1, second - space - 1)};
}

// Network byte order, high byte first, as RTP and the interleaved framing need.
void PutU16(std::string& out, uint32_t v)
{
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, v >> 16);
    PutU16(out, v & 0xFFFF);
}

// One connection's session.
class Session {
public:
    // Connection, options and parameter sets are kept as references, so they must outlive the
    // session.
    Session(SimConnection& connection, const SimRtspOptions& options, const std::string& sps,
            const std::string& pps)
        : m_connection(connection), m_options(options), m_sps(sps), m_pps(pps)
    {
        std::random_device random;
        // RTP advises random starting values, so a client has to take them from the stream or
        // RTP-Info and cannot count on zero.
        m_ssrc = random();
        m_seq = static_cast<uint16_t>(random());
        m_timestamp = random();
        // One nonce per connection: a Digest answer made for another connection is refused.
        m_nonce = Md5Hex(std::to_string(random()));
        // Gives eight digits, 10000000 to 99999999.
        m_id = std::to_string(random() % 90000000 + 10000000);
    }

    // Reads and answers one request whose first bytes are in `request`.
    // False when the connection must end.
    bool Handle(std::string request);
    bool Playing() const { return m_playing; }
    // Sends the unit stamped `ticks` 90 kHz ticks after the session's first
    // time stamp.
    bool SendAccessUnit(const std::vector<std::string>& unit, uint32_t ticks);

private:
    bool Authorized(const std::string& request, const RequestLine& line) const;
    bool Reply(const std::string& request, const std::string& status, const std::string& headers,
               const std::string& body = {});
    bool SendRtp(std::string packet);
    std::string Setup(const std::string& request);

    SimConnection& m_connection;
    const SimRtspOptions& m_options;
    const std::string& m_sps;
    const std::string& m_pps;
    std::string m_nonce;
    std::string m_id;
    uint32_t m_ssrc = 0;
    uint16_t m_seq = 0;
    uint32_t m_timestamp = 0;
    // Set once a transport was accepted; PLAY is refused before that.
    bool m_setUp = false;
    bool m_playing = false;
    tarvo::sys::UniqueFd m_udpFd;  // UDP transport: the RTP socket
    sockaddr_in m_udpPeer{};
};

bool Session::Authorized(const std::string& request, const RequestLine& line) const
{
    const std::string value = Header(request, "Authorization");
    if (m_options.auth == "basic")
        return value == "Basic " + Base64(m_options.user + ":" + m_options.password);
    if (m_options.auth == "digest") {
        if (value.rfind("Digest ", 0) != 0 || DigestParam(value, "username") != m_options.user ||
            DigestParam(value, "nonce") != m_nonce || DigestParam(value, "realm") != kRealm)
            return false;
        // The Digest form without "qop", which the challenge does not offer, so no client nonce or
        // counter enters the hash.
        const std::string ha1 = Md5Hex(m_options.user + ":" + kRealm + ":" + m_options.password);
        const std::string ha2 = Md5Hex(line.method + ":" + DigestParam(value, "uri"));
        return DigestParam(value, "response") == Md5Hex(ha1 + ":" + m_nonce + ":" + ha2);
    }
    // Any other auth setting lets every request through.
    return true;
}

// `headers` must be whole lines, each ending in a line break, because the blank line that closes
// the header is made by adding just one more. The CSeq is echoed so that the client can match the
// reply to its request.
bool Session::Reply(const std::string& request, const std::string& status,
                    const std::string& headers, const std::string& body)
{
    std::string reply =
        "RTSP/1.0 " + status + "\r\nCSeq: " + Header(request, "CSeq") + "\r\n" + headers;
    if (!body.empty())
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return m_connection.Write(reply + "\r\n" + body);
}

// Returns the Transport line of the reply, or empty when the transport cannot be served, which
// Handle turns into 461.
std::string Session::Setup(const std::string& request)
{
    const std::string transport = Header(request, "Transport");
    // Packets then travel in the RTSP connection itself and no UDP socket is made, which is how
    // SendRtp tells the two apart.
    if (transport.find("RTP/AVP/TCP") != std::string::npos)
        return "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
    const size_t ports = transport.find("client_port=");
    if (ports == std::string::npos)
        return {};
    // 12 is the length of "client_port="; atoi stops at the dash, so "5000-5001" gives 5000.
    const int clientPort = std::atoi(transport.c_str() + ports + 12);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (clientPort <= 0 || clientPort > 65535 ||
        ::getpeername(m_connection.Fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET)
        return {};
    if (!m_udpFd)
        m_udpFd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Bound to loopback, so UDP reaches only clients on this machine. Port 0 lets the system
    // choose one, which getsockname then reads back for the reply.
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof local;
    if (!m_udpFd || ::bind(m_udpFd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(m_udpFd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return {};
    // The address is that of the RTSP connection; only the port comes from the request.
    m_udpPeer = peer;
    m_udpPeer.sin_port = htons(static_cast<uint16_t>(clientPort));
    const int serverPort = ntohs(local.sin_port);
    return "Transport: RTP/AVP;unicast;client_port=" + std::to_string(clientPort) + "-" +
           std::to_string(clientPort + 1) + ";server_port=" + std::to_string(serverPort) + "-" +
           std::to_string(serverPort + 1) + "\r\n";
}

bool Session::Handle(std::string request)
{
    if (!m_connection.ReadUntil("\r\n\r\n", kMaxHeader, kReadTimeoutMs, request))
        return false;
    const std::string length = Header(request, "Content-Length");
    std::string body;
    // The body has no use here but must be taken off the connection, or its bytes would be read as
    // the next request.
    if (!length.empty() &&
        !m_connection.ReadExactly(
            std::min<size_t>(std::strtoul(length.c_str(), nullptr, 10), kMaxBody), kReadTimeoutMs,
            body))
        return false;
    const RequestLine line = ParseRequestLine(request);
    const bool needsAuth =
        line.method == "DESCRIBE" || line.method == "SETUP" || line.method == "PLAY";
    if (needsAuth && !Authorized(request, line)) {
        const std::string challenge = m_options.auth == "basic"
                                          ? std::string("WWW-Authenticate: Basic realm=\"") + kRealm + "\"\r\n"
                                          : std::string("WWW-Authenticate: Digest realm=\"") + kRealm + "\", nonce=\"" + m_nonce +
                                                "\"\r\n";
        // The connection stays open after the 401, so the client can repeat the request with the
        // nonce it was just given.
        return Reply(request, "401 Unauthorized", challenge);
    }
    const std::string session =
        "Session: " + m_id + ";timeout=" + std::to_string(kSessionTimeoutS) + "\r\n";
    if (line.method == "OPTIONS")
        return Reply(request, "200 OK",
                     "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n");
    if (line.method == "DESCRIBE") {
        // The parameter sets are included so that a decoder can be set up before the first
        // picture; packetization-mode 1 permits the FU-A pieces made in SendAccessUnit.
        const std::string sdp =
            "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=devsim\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
            "a=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
            "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" +
            Base64(m_sps) + "," + Base64(m_pps) +
            "\r\na=framerate:" + std::to_string(m_options.frameRate) +
            "\r\na=control:trackID=0\r\n";
        // The track's control name is relative. With the slash "x/live" leads to
        // "x/live/trackID=0"; without it the name would replace "live".
        std::string base = line.url;
        if (!base.ends_with("/"))
            base += "/";
        return Reply(request, "200 OK",
                     "Content-Type: application/sdp\r\nContent-Base: " + base + "\r\n", sdp);
    }
    if (line.method == "SETUP") {
        const std::string transport = Setup(request);
        if (transport.empty())
            return Reply(request, "461 Unsupported Transport", {});
        m_setUp = true;
        return Reply(request, "200 OK", transport + session);
    }
    if (line.method == "PLAY") {
        if (!m_setUp)
            return Reply(request, "455 Method Not Valid in This State", {});
        m_playing = true;
        // `seq` is the number the next packet will carry and `rtptime` the base to which
        // SendAccessUnit adds its ticks.
        return Reply(request, "200 OK",
                     session + "Range: npt=0.000-\r\nRTP-Info: url=" + line.url + ";seq=" +
                         std::to_string(m_seq) + ";rtptime=" + std::to_string(m_timestamp) + "\r\n");
    }
    if (line.method == "GET_PARAMETER" || line.method == "SET_PARAMETER")
        return Reply(request, "200 OK", session);
    if (line.method == "TEARDOWN") {
        // Whether the reply gets through does not matter, since false ends the session either way.
        Reply(request, "200 OK", session);
        return false;
    }
    return Reply(request, "405 Method Not Allowed", {});
}

bool Session::SendRtp(std::string packet)
{
    if (m_udpFd) {
        ::sendto(m_udpFd.get(), packet.data(), packet.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&m_udpPeer), sizeof m_udpPeer);
        return true;  // a lost datagram is no reason to end the session
    }
    // Interleaved framing: '$', channel 0, a 16-bit length, the packet. The zero is added by
    // itself because a string literal would end at it.
    std::string item = "$";
    item += '\0';
    PutU16(item, static_cast<uint32_t>(packet.size()));
    return m_connection.Write(item + packet);
}

bool Session::SendAccessUnit(const std::vector<std::string>& unit, uint32_t ticks)
{
    // Wraps at 32 bits, as RTP time stamps do. All packets of the unit carry this same value.
    const uint32_t timestamp = m_timestamp + ticks;
    for (size_t n = 0; n < unit.size(); ++n) {
        const std::string& nal = unit[n];
        const bool lastNal = n + 1 == unit.size();
        // Payloads: the NAL unit whole, or FU-A pieces of its body.
        std::vector<std::string> payloads;
        if (nal.size() <= kMaxRtpPayload) {
            payloads.push_back(nal);
        } else {
            // FU-A (type 28) replaces the NAL header byte by two: the indicator keeps its upper
            // three bits, the second byte has its type with 0x80 on the first piece and 0x40 on
            // the last. For 0x65 the indicator is 0x7C and the second byte 0x85, 0x05 and finally
            // 0x45.
            const char indicator = static_cast<char>((nal[0] & 0xE0) | 28);
            // Starts at 1, as the header byte is already carried by those two bytes. A unit of
            // 3000 bytes goes out as 1400, 1400 and 199.
            for (size_t pos = 1; pos < nal.size(); pos += kMaxRtpPayload) {
                char header = static_cast<char>(nal[0] & 0x1F);
                if (pos == 1)
                    header = static_cast<char>(header | 0x80);
                if (pos + kMaxRtpPayload >= nal.size())
                    header = static_cast<char>(header | 0x40);
                payloads.push_back(
                    std::string{indicator, header} + nal.substr(pos, kMaxRtpPayload));
            }
        }
        for (size_t p = 0; p < payloads.size(); ++p) {
            // Only the last packet of the access unit has the marker, which tells the receiver
            // that the picture is complete.
            const bool marker = lastNal && p + 1 == payloads.size();
            std::string packet;
            // RTP version 2, without padding, extension or contributing sources.
            packet += static_cast<char>(0x80);
            packet += static_cast<char>((marker ? 0x80 : 0) | kPayloadType);
            PutU16(packet, m_seq++);
            PutU32(packet, timestamp);
            PutU32(packet, m_ssrc);
            if (!SendRtp(packet + payloads[p]))
                return false;
        }
    }
    // Stored only after the whole unit was handed over, so a reader does not see the time stamp of
    // a unit still being sent.
    if (m_options.sentTimestamp)
        m_options.sentTimestamp->store(timestamp);
    return true;
}

// Reads exp-Golomb coded fields of an H.264 NAL unit (ITU-T H.264 clause
// 7.2), emulation prevention bytes taken out.
class BitReader {
public:
    BitReader(const std::string& nal, size_t from)
    {
        int zeros = 0;
        for (size_t i = from; i < nal.size(); ++i) {
            const auto byte = static_cast<uint8_t>(nal[i]);
            // A 3 after two zero bytes was put in by the encoder to avoid a false start code; left
            // in, it would shift every later field by eight bits.
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            m_bytes.push_back(byte);
        }
    }
    // Reading past the end returns 0 and sets a failure that stays set, so callers can read a run
    // of fields and check Failed once.
    uint32_t Bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const size_t at = m_pos++;
            if (at / 8 >= m_bytes.size()) {
                m_failed = true;
                return 0;
            }
            v = (v << 1) | ((m_bytes[at / 8] >> (7 - at % 8)) & 1);
        }
        return v;
    }
    // Counts the zero bits before the first 1, then reads as many bits again: 00101 has two, so 3
    // + 1 = 4. More than 31 zeros is a failure, as the shift would leave 32 bits.
    uint32_t Ue()
    {
        int zeros = 0;
        while (!m_failed && Bits(1) == 0)
            if (++zeros > 31)
                m_failed = true;
        return m_failed ? 0 : (1u << zeros) - 1 + Bits(zeros);
    }
    // Maps 1, 2, 3, 4 to 1, -1, 2, -2.
    int32_t Se()
    {
        const uint32_t u = Ue();
        return (u & 1) ? static_cast<int32_t>((u + 1) / 2) : -static_cast<int32_t>(u / 2);
    }
    bool Failed() const { return m_failed; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_failed = false;
};

// What the slice headers need of the sequence parameter set.
struct SequenceFields {
    bool valid = false;
    bool separateColourPlanes = false;
    int frameNumBits = 0;
    uint32_t pocType = 0;
    int pocLsbBits = 0;
    bool framesOnly = true;
};

// Most fields are read only to reach the ones behind them; leaving one out would misplace all that
// follow. Starts at byte 1, behind the NAL header.
SequenceFields ReadSequence(const std::string& sps)
{
    SequenceFields f;
    BitReader r(sps, 1);
    const uint32_t profile = r.Bits(8);
    // The constraint flags and the level, then the parameter set's ID.
    r.Bits(16);
    r.Ue();
    // Only these profiles carry the chroma, bit depth and scaling fields read below.
    static constexpr uint32_t kChromaProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135, 144};
    if (std::find(std::begin(kChromaProfiles), std::end(kChromaProfiles), profile) != std::end(kChromaProfiles)) {
        const uint32_t chroma = r.Ue();
        if (chroma == 3)
            f.separateColourPlanes = r.Bits(1);
        r.Ue();
        r.Ue();
        r.Bits(1);
        if (r.Bits(1)) {
            // Scaling lists have no length field, so they must be decoded to be passed over: the
            // first six have 16 entries, the others 64.
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
                if (!r.Bits(1))
                    continue;
                int32_t last = 8, next = 8;
                for (int j = 0; j < (i < 6 ? 16 : 64); ++j) {
                    // Once `next` is 0 the list has no more coded entries: with `last` at 8, a
                    // difference of -8 gives 256 % 256 = 0 and nothing more is read.
                    if (next != 0)
                        next = (last + r.Se() + 256) % 256;
                    last = next == 0 ? last : next;
                }
            }
        }
    }
    // Stored less 4, like the order count's width below.
    f.frameNumBits = static_cast<int>(r.Ue()) + 4;
    f.pocType = r.Ue();
    if (f.pocType == 0)
        f.pocLsbBits = static_cast<int>(r.Ue()) + 4;
    else if (f.pocType == 1)
        return f;  // presented in decode order
    r.Ue();        // reference frames
    r.Bits(1);     // gaps allowed
    r.Ue();        // width
    r.Ue();        // height
    f.framesOnly = r.Bits(1);
    // The standard allows at most 16 bits for both; larger values mean the set was misread.
    f.valid = !r.Failed() && f.frameNumBits <= 16 && f.pocLsbBits <= 16;
    return f;
}

// The place of each access unit in presentation order, counted over the
// file: from each IDR picture on, the pictures in the order of their
// picture order counts (ITU-T H.264 clause 8.2.1.1, type 0). Units whose
// order cannot be read keep their decode order.
std::vector<unsigned> PresentationOrder(const std::vector<std::vector<std::string>>& units, const std::string& sps)
{
    std::vector<unsigned> presented(units.size());
    // Decode order comes first, so an early return leaves it in place for every unit whose group
    // was not closed yet.
    for (size_t u = 0; u < units.size(); ++u)
        presented[u] = static_cast<unsigned>(u);
    const SequenceFields seq = ReadSequence(sps);
    if (!seq.valid || seq.pocType != 0)
        return presented;
    const int64_t maxLsb = int64_t{1} << seq.pocLsbBits;
    int64_t prevMsb = 0, prevLsb = 0;
    std::vector<std::pair<int64_t, size_t>> group;  // (order count, unit) from the last IDR on
    // Gives the group's units their places by rising order count. The group is a run of
    // consecutive units, so it fills exactly the places from its first unit on: units 0 to 3 with
    // counts 0, 6, 2, 4 get places 0, 3, 1, 2.
    const auto close = [&] {
        std::stable_sort(group.begin(), group.end());
        const size_t first = group.empty() ? 0 : std::min_element(group.begin(), group.end(), [](auto& a, auto& b) {
                                                     return a.second < b.second;
                                                 })->second;
        for (size_t k = 0; k < group.size(); ++k)
            presented[group[k].second] = static_cast<unsigned>(first + k);
        group.clear();
    };
    for (size_t u = 0; u < units.size(); ++u) {
        const auto slice = std::find_if(units[u].begin(), units[u].end(), [](const std::string& nal) {
            const int type = nal[0] & 0x1F;
            return type == 1 || type == 5;
        });
        if (slice == units[u].end())
            return presented;
        const bool idr = ((*slice)[0] & 0x1F) == 5;
        BitReader r(*slice, 1);
        r.Ue();  // first macroblock
        r.Ue();  // slice type
        r.Ue();  // picture parameter set
        if (seq.separateColourPlanes)
            r.Bits(2);
        // The frame number, read only to get past it.
        r.Bits(seq.frameNumBits);
        if (!seq.framesOnly && r.Bits(1))
            r.Bits(1);  // a field: bottom or top
        // Slices of IDR pictures carry an extra ID before the order count.
        if (idr)
            r.Ue();
        const int64_t lsb = r.Bits(seq.pocLsbBits);
        if (r.Failed())
            return presented;
        // Order counts start again at an IDR picture, so the pictures before it must be placed
        // before this one joins the group.
        if (idr) {
            close();
            prevMsb = prevLsb = 0;
        }
        // The slice holds only the low bits; a jump of half the range or more means they wrapped.
        // With a range of 16, low bits 14 then 2 give 16 + 2 = 18; going back from there to 14
        // gives 14 again.
        int64_t msb = prevMsb;
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
        group.emplace_back(msb + lsb, u);
        // Only reference pictures become the base for the next high part, as the standard lays
        // down; others would shift the point from which a wrap is judged.
        if (((*slice)[0] & 0x60) != 0) {  // a reference picture
            prevMsb = msb;
            prevLsb = lsb;
        }
    }
    // The last group has no IDR picture after it to close it.
    close();
    return presented;
}

// NAL units of an Annex B byte stream, without their start codes.
std::vector<std::string> SplitNals(const std::string& data)
{
    std::vector<std::string> nals;
    size_t start = std::string::npos;
    for (size_t i = 0; i + 2 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                // Zero bytes before a start code belong to its longer form or are filling; a NAL
                // unit does not end in one. So 00 00 00 01 67 42 00 00 01 68 gives 67 42 and 68.
                while (end > start && data[end - 1] == 0)
                    --end;
                nals.push_back(data.substr(start, end - start));
            }
            start = i + 3;
            i += 2;
        }
    }
    if (start != std::string::npos && start < data.size())
        nals.push_back(data.substr(start));
    // Later code reads the type from the first byte without checking the length.
    std::erase_if(nals, [](const std::string& nal) { return nal.empty(); });
    return nals;
}

}  // namespace

SimRtspStream::~SimRtspStream() = default;

std::shared_ptr<const SimRtspStream> SimRtspStream::Load(
    const std::string& annexBPath, const SimRtspOptions& options)
{
    std::ifstream in(annexBPath, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto stream = std::make_shared<SimRtspStream>();
    stream->m_options = options;
    // Serve divides by the frame rate.
    if (stream->m_options.frameRate <= 0)
        return nullptr;
    bool pictureInUnit = false;
    for (const std::string& nal : SplitNals(data)) {
        const int type = nal[0] & 0x1F;
        const bool picture = type >= 1 && type <= 5;
        // The first sets in the file are the ones described to clients; later ones are still sent
        // within their units.
        if (type == 7 && stream->m_sps.empty())
            stream->m_sps = nal;
        if (type == 8 && stream->m_pps.empty())
            stream->m_pps = nal;
        // A unit ends before a parameter set, SEI or delimiter that follows
        // a picture, and before a picture's first slice (first_mb_in_slice 0).
        const bool firstSlice = picture && nal.size() > 1 && (nal[1] & 0x80);
        // A first macroblock of 0 is coded as a single 1 bit, the top bit behind the NAL header,
        // so further slices of a picture stay in its unit. SPS, PPS, IDR, P, P become three units,
        // the first with three NAL units.
        if (stream->m_units.empty() || (pictureInUnit && (!picture || firstSlice))) {
            stream->m_units.emplace_back();
            pictureInUnit = false;
        }
        stream->m_units.back().push_back(nal);
        pictureInUnit = pictureInUnit || picture;
    }
    // Also refuses a file that cannot be opened, which reads as empty, and one whose last unit has
    // no picture.
    if (stream->m_sps.empty() || stream->m_pps.empty() || !pictureInUnit)
        return nullptr;
    stream->m_presented = PresentationOrder(stream->m_units, stream->m_sps);
    if (!options.sendLog.empty()) {
        // Append mode puts each line at the current end, so several streams can log to one file.
        stream->m_sendLog.reset(::open(options.sendLog.c_str(),
                                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!stream->m_sendLog)
            return nullptr;
    }
    return stream;
}

void SimRtspStream::Serve(SimConnection& connection, const std::string& firstLine) const
{
    Session session(connection, m_options, m_sps, m_pps);
    if (!session.Handle(firstLine))
        return;
    while (!session.Playing()) {
        std::string request;
        // Reads just the request line; Handle adds the rest of the header and the body.
        if (!connection.ReadUntil("\n", kMaxHeader, kSessionTimeoutS * 1000, request) ||
            !session.Handle(std::move(request)))
            return;
    }

    int port = 0;
    unsigned sessionNumber = 0;
    if (m_sendLog) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        // The port the client connected to, which tells the cameras apart in the log.
        if (::getsockname(connection.Fd(), reinterpret_cast<sockaddr*>(&local), &length) == 0)
            port = ntohs(local.sin_port);
        sessionNumber = ++g_sessions;
    }
    // At 25 frames a second: 40000 microseconds between units and 3600 ticks.
    const auto period = std::chrono::microseconds(1000000 / m_options.frameRate);
    const uint32_t step = static_cast<uint32_t>(90000 / m_options.frameRate);
    auto next = Clock::now();
    // Units sent in this session; the file's loops follow each other.
    uint64_t sent = 0;
    // `unit` is the place in the file and `sent` the running total, so sent - unit is the number
    // of units in the finished loops. With 3 units, sent 4 and unit 1, a presented place of 2
    // gives (3 + 2) * step.
    for (size_t unit = 0;;) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        // The wait for the client is also the pause between units, so a request is answered at
        // once. When sending is late the wait is 0, but the client is still looked at.
        const int ready =
            connection.WaitReadable(wait.count() > 0 ? static_cast<int>(wait.count()) : 0);
        if (ready < 0)
            return;
        if (ready > 0) {
            // One byte tells interleaved data from a request; for a request it is passed on as its
            // first byte.
            std::string first;
            if (!connection.ReadExactly(1, kReadTimeoutMs, first))
                return;
            if (first[0] == '$') {
                // The client's RTCP, interleaved: dropped.
                std::string head, item;
                if (!connection.ReadExactly(3, kReadTimeoutMs, head))
                    return;
                // Byte 0 is the channel, bytes 1 and 2 the length, high byte first.
                const size_t size =
                    (static_cast<uint8_t>(head[1]) << 8) | static_cast<uint8_t>(head[2]);
                if (!connection.ReadExactly(size, kReadTimeoutMs, item))
                    return;
            } else if (!session.Handle(std::move(first))) {
                return;
            }
        }
        // The wait is cut to whole milliseconds and can end early or for a request; the loop then
        // goes round again until the unit is due.
        if (Clock::now() >= next) {
            if (m_sendLog)
                LogSend(m_sendLog.get(), port, sessionNumber, unit);
            // Its presentation time: the loops before, then its place in the file.
            uint64_t ticks = (sent - unit + m_presented[unit]) * step;
            // From this unit on the stream's clock is off by the given milliseconds, at 90 ticks
            // each: 1000 adds 90000. A negative step works because the sum wraps and is cut to 32
            // bits below.
            if (m_options.clockStepMs != 0 && sent >= m_options.clockStepAfter)
                ticks += static_cast<uint64_t>(int64_t{m_options.clockStepMs} * 90);
            if (!session.SendAccessUnit(m_units[unit], static_cast<uint32_t>(ticks)))
                return;
            ++sent;
            unit = (unit + 1) % m_units.size();
            // Advances from the planned time, not from now, so delays do not add up and late units
            // are caught up.
            next += period;
        }
    }
}

}  // namespace devsim
