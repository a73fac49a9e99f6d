/*
 * Answers the RTSP requests of one connection for the replay of a record file. A request is first
 * parsed into members (method, CSeq, host, path, ports, channels, scale), and the reply is then
 * made from them. Opening a replay comes before DESCRIBE and SETUP: it finds the file and fills
 * m_reader, m_stream and m_parameterSets, from which the SDP and the streamer are made. SETUP
 * creates the streamer; PLAY positions and starts it. The streamer is given the socket, the send
 * lock and the reader of this class, so the order in which they are used and released matters.
 */
#include "vault/vaultlib/RtspReplaySession.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

#include "media/Base64.h"
#include "media/RecordFileNames.h"
#include "net/SocketUtil.h"
#include "vault/vaultlib/CClient.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/RequestFields.h"

namespace {

constexpr int kReplyStallMs = 3000;
// Longest method, host, DESCRIBE path or header value accepted, in characters; a longer one makes
// the parse or the lookup fail.
constexpr size_t kMaxField = 254;

struct AudioLine {
    const char* rtpmap;  // the rtpmap value after the payload type
    uint8_t payloadType;
    int rate;
    const char* fmtp;  // extra line, or null
};

// Audio announced for each audio type of a record file; null rtpmap: none.
AudioLine AudioFor(int audioType)
{
    // 8 and 0 are the fixed RTP payload numbers of PCMA and PCMU; 97 and 108 lie in the dynamic
    // range, where the rtpmap line gives the meaning. The four G726 rates can share 97 because a
    // file announces one audio type.
    switch (audioType) {
    case 1: return {"PCMA/8000", 8, 8000, nullptr};
    case 2: return {"PCMU/8000", 0, 8000, nullptr};
    case 4: return {"G726-16/8000", 97, 8000, nullptr};
    case 5: return {"G726-24/8000", 97, 8000, nullptr};
    case 6: return {"G726-32/8000", 97, 8000, nullptr};
    case 7: return {"G726-40/8000", 97, 8000, nullptr};
    // config=1408 is hex for the bits 00010 1000 0001 000: object type 2, rate index 8 (16000 Hz),
    // one channel. The fmtp text must name the same payload type and end in CRLF, as BuildSdp
    // appends it unchanged.
    case 8:
        // AAC-LC, 16000 Hz, mono, carried as RFC 3640 AAC-hbr (the payload's
        // AU-header section is stored with each frame).
        return {"mpeg4-generic/16000", 108, 16000,
                "a=fmtp:108 streamtype=5;profile-level-id=15;mode=AAC-hbr;config=1408;sizelength=13;"
                "indexlength=3;indexdeltalength=3\r\n"};
    default: return {nullptr, 0, 8000, nullptr};
    }
}

size_t FindFrom(std::string_view text, std::string_view what, size_t from)
{
    return from > text.size() ? std::string_view::npos : text.find(what, from);
}

// Value of a header line "key value\r\n" after `from`: blanks skipped, up
// to CR or LF; false when missing or longer than kMaxField.
bool HeaderValue(std::string_view text, std::string_view key, size_t from, std::string& value)
{
    // The key may match in the middle of a line, which is how client_port is found inside the
    // Transport header.
    const size_t k = FindFrom(text, key, from);
    if (k == std::string_view::npos)
        return false;
    size_t i = k + key.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const size_t e = text.find_first_of("\r\n", i);
    if (e == std::string_view::npos || e - i > kMaxField)
        return false;
    value.assign(text.substr(i, e - i));
    return true;
}

}  // namespace

RtspReplaySession::RtspReplaySession(int connection, CClient& client)
    : m_sessionNumber(std::random_device{}() & 0x7FFFFFFF), m_connection(connection), m_client(client)
{
    m_stream.videoType = 96;
    m_stream.audioType = 2;
    m_stream.width = 1024;
    m_stream.height = 768;
    m_stream.audioPayloadType = AudioFor(2).payloadType;
}

RtspReplaySession::~RtspReplaySession()
{
    m_streamer.reset();  // joins the streamer thread before the reader goes
    m_reader.Close();
}

bool RtspReplaySession::Streaming() const
{
    return m_streamer && m_streamer->IsRunning() && !m_streamer->Paused();
}

bool RtspReplaySession::Send(const std::string& text)
{
    // The streamer is given this same lock, so that replies and media can share the connection
    // without mixing their bytes. A partly sent reply counts as failed.
    std::lock_guard lock(m_sendLock);
    return tarvo::net::SendAll(m_connection, text.data(), text.size(), kReplyStallMs) == text.size();
}

std::string RtspReplaySession::DateLine() const
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[200];
    std::strftime(text, sizeof text, "Date: %a, %b %d %Y %H:%M:%S GMT", &tm);
    return text;
}

// Works through the method, the SETUP transport, the URL and then the headers, storing as it goes:
// false can come after some members have changed. pos moves past the host, so the path and the
// later header lookups start behind it.
bool RtspReplaySession::ParseRtspRequest(std::string_view r)
{
    const size_t methodEnd = r.find_first_of(" \t");
    if (methodEnd == std::string_view::npos || methodEnd > kMaxField)
        return false;
    const std::string_view token = r.substr(0, methodEnd);
    static constexpr std::pair<std::string_view, int> kMethods[] = {
        {"OPTIONS", kOptions}, {"DESCRIBE", kDescribe}, {"SETUP", kSetup}, {"PLAY", kPlay}, {"TEARDOWN", kTeardown}, {"PAUSE", kPause}, {"GET_PARAMETER", kGetParameter}};
    m_method = kUnknown;
    for (const auto& [name, code] : kMethods) {
        // Searches inside the token instead of comparing, so characters stuck to the method, such
        // as a leftover line break, still let it match.
        if (token.find(name) != std::string_view::npos) {
            m_method = code;
            break;
        }
    }

    if (m_method == kSetup) {
        // The track names are those BuildSdp gives as a=control. Index 0 is video, 1 audio;
        // ReplySetup refuses -1 for UDP.
        if (r.find("track1") != std::string_view::npos)
            m_trackIndex = 0;
        else if (r.find("track2") != std::string_view::npos)
            m_trackIndex = 1;
        else
            m_trackIndex = -1;
        std::string ports;
        // The value starts at the equals sign: "client_port=5000-5001" yields "=5000-5001",
        // ReadDecimal stops at the dash with 5000, and RTCP becomes 5001 by adding one. The second
        // number is not read.
        if (HeaderValue(r, "client_port", 0, ports)) {
            const size_t eq = ports.find('=');
            if (eq != std::string::npos) {
                const long rtp = vault::ReadDecimal(std::string_view(ports).substr(eq + 1));
                // 65535 is excluded so that rtp + 1 still fits in 16 bits.
                if (rtp > 0 && rtp < 65535) {
                    m_clientRtp = static_cast<uint16_t>(rtp);
                    m_clientRtcp = static_cast<uint16_t>(rtp + 1);
                }
            }
        }
        m_interleaved = r.find("RTP/AVP/TCP") != std::string_view::npos;
        std::string channels;
        if (m_interleaved && vault::ExtractTextField(r, "interleaved=", channels, "\r\n", 32)) {
            int a = 0, b = 0;
            // Both numbers must fit the one-byte channel field of interleaved RTP; otherwise the
            // earlier m_channels stay.
            if (std::sscanf(channels.c_str(), "%d-%d", &a, &b) == 2 && a >= 0 && a < 256 && b >= 0 && b < 256) {
                m_channels[0] = a;
                m_channels[1] = b;
            }
        }
    }

    size_t pos = methodEnd;
    while (pos < r.size() && (r[pos] == ' ' || r[pos] == '\t'))
        ++pos;
    size_t url = std::string_view::npos;
    for (size_t i = pos; i + 6 <= r.size(); ++i) {
        if (strncasecmp(r.data() + i, "rtsp:/", 6) == 0) {
            url = i;
            break;
        }
    }
    if (url != std::string_view::npos) {
        // url + 5 is the first slash after the colon. With two slashes a host follows and pos
        // moves to its end; with one, as in "rtsp:/x", there is no host and the path begins at
        // that slash.
        const size_t afterScheme = url + 5;
        if (afterScheme + 1 < r.size() && r[afterScheme] == '/' && r[afterScheme + 1] == '/') {
            const size_t hostStart = afterScheme + 2;
            const size_t hostEnd = r.find_first_of("/ \r\n", hostStart);
            if (hostEnd == std::string_view::npos || hostEnd - hostStart > kMaxField)
                return false;
            m_host.assign(r.substr(hostStart, hostEnd - hostStart));
            m_hostName = m_host.substr(0, m_host.find(':'));
            pos = hostEnd;
        } else {
            pos = afterScheme;
        }
    }

    if (m_method == kDescribe) {
        // The path runs from the slash at pos to the blank before RTSP/, query part included.
        const size_t version = FindFrom(r, " RTSP/", pos);
        if (version == std::string_view::npos || pos >= r.size() || r[pos] != '/')
            return false;
        if (version - pos > kMaxField)
            return false;
        m_path.assign(r.substr(pos, version - pos));
    }

    if (m_method == kPlay) {
        // GStreamer's rtspsrc asks for a rate with "Speed:"; both pace alike.
        std::string scale;
        if (HeaderValue(r, "Scale:", pos, scale) || HeaderValue(r, "Speed:", pos, scale)) {
            char* end = nullptr;
            const double value = std::strtod(scale.c_str(), &end);
            // Text that is no number, zero, negative or above 64 leaves the earlier m_scale in
            // force.
            if (end != scale.c_str() && value > 0 && value <= 64)
                m_scale = value;
        }
    }

    if (!HeaderValue(r, "CSeq:", pos, m_cseq))
        return false;
    std::string length;
    if (HeaderValue(r, "Content-Length:", pos, length) || HeaderValue(r, "Content-length:", pos, length))
        m_contentLength = static_cast<uint32_t>(vault::ReadDecimal(length));
    return true;
}

// Returns the method code to the caller even when the request does not parse; in that case nothing
// is sent.
int RtspReplaySession::HandleRtspRequest(std::string_view request)
{
    if (!ParseRtspRequest(request))
        return m_method == kNone ? kUnknown : m_method;
    switch (m_method) {
    case kOptions:
        Send("RTSP/1.0 200 OK\r\nContent-Length: 0\r\nCSeq: " + m_cseq +
             "\r\nPublic:OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER\r\n\r\n");
        break;
    case kGetParameter:
        Send(SessionReply());
        break;
    case kTeardown:
        if (m_streamer) {
            m_streamer->Stop();
            Send(SessionReply());
        }
        break;
    case kPause:
        if (m_streamer) {
            m_streamer->SetPaused(true);
            Send(SessionReply());
        }
        break;
    case kDescribe:
        ReplyDescribe();
        break;
    case kSetup:
        ReplySetup(request);
        break;
    case kPlay:
        ReplyPlay(request);
        break;
    default:
        break;
    }
    return m_method;
}

std::string RtspReplaySession::SessionReply() const
{
    return "RTSP/1.0 200 OK\r\nCSeq: " + m_cseq + "\r\nSession: " + std::to_string(m_sessionNumber) + "\r\n\r\n";
}

// Turns the URL's time text into a local time and the channel into its device name, then both into
// a path and an offset in seconds. A failure before OpenReplayFile leaves the reader and the
// streamer as they were.
bool RtspReplaySession::OpenReplay(std::string_view request, long channelId)
{
    std::string start;
    const size_t s = request.find("?stime=");
    if (s == std::string_view::npos)
        return false;
    // s + 7 skips "?stime="; the value ends at the next question mark, which may open "?rid=", or
    // at a blank.
    const size_t e = request.find_first_of("? ", s + 7);
    if (e == std::string_view::npos || e - s - 7 >= 50)
        return false;
    start.assign(request.substr(s + 7, e - s - 7));
    int v[6];
    char tail = 0;
    // The widths 4+2+2+2+2+2 use up the 14 characters. A letter in the last place, as in a text
    // ending "040x", is taken by %c, and the count becomes 7 instead of 6.
    if (start.size() != 14 ||
        std::sscanf(start.c_str(), "%4d%2d%2d%2d%2d%2d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    const std::time_t startTime = devlink::LocalTime(v[0], v[1], v[2], v[3], v[4], v[5]);
    long recordId = -1;  // without a record id every folder is searched
    if (!vault::ExtractNumberField(request, "?rid=", " RTSP", recordId))
        recordId = -1;
    std::string device;
    if (!m_client.DeviceName(channelId, device))
        return false;
    std::string path;
    int offset = 0;
    if (!vault::FindReplayFile(device, static_cast<int>(channelId), static_cast<int>(recordId), startTime, path,
                               offset))
        return false;
    return OpenReplayFile(path, offset);
}

bool RtspReplaySession::OpenReplayFile(const std::string& path, int offset)
{
    // The streamer holds the reader and may run a thread on it, so it has to go before another
    // file is opened. The next SETUP builds a new one from the new m_stream.
    m_streamer.reset();
    m_startOffset = offset;
    if (m_reader.Open(path) != devlink::RecordFileReader::OpenResult::kOk)
        return false;
    const devlink::RecordFileHeader& h = m_reader.Header();
    m_frameRate = h.frameRate >= 1 && h.frameRate <= 60 ? h.frameRate : 30;
    m_stream = {};
    m_stream.videoType = h.videoType;
    m_stream.width = h.width;
    m_stream.height = h.height;
    const AudioLine audio = AudioFor(h.audioType);
    // 255 is a type AudioFor does not know, so BuildSdp then leaves out the audio section.
    m_stream.audioType = audio.rtpmap ? h.audioType : 255;
    m_stream.audioPayloadType = audio.payloadType;
    m_stream.audioRate = audio.rate;
    // 96 is also written out in BuildSdp's rtpmap and fmtp lines; the numbers have to match.
    m_stream.videoPayloadType = h.videoType == devlink::kVideoH264 || h.videoType == devlink::kVideoH265
                                    ? 96
                                    : devlink::kVideoJpeg;

    // The parameter sets of the first key frame, for the SDP.
    m_parameterSets.clear();
    if (!m_reader.Index().empty() && (h.videoType == devlink::kVideoH264 || h.videoType == devlink::kVideoH265)) {
        const bool h265 = h.videoType == devlink::kVideoH265;
        m_reader.Seek(static_cast<uint64_t>(m_reader.Index().front().offset));
        devlink::RecordFrameHeader fh;
        std::vector<uint8_t> frame;
        // Skips other frames until the first video frame, with eight reads at most. That one frame
        // is scanned whole and ends the loop, whether or not it holds parameter sets.
        for (int tries = 0; tries < 8 && m_parameterSets.size() < (h265 ? 3u : 2u); ++tries) {
            if (m_reader.ReadFrame(fh, frame) != devlink::RecordFileReader::ReadResult::kFrame)
                break;
            if (!fh.IsVideo())
                continue;
            for (size_t i = 0; i + 4 < frame.size(); ++i) {
                if (!(frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1))
                    continue;
                // Measures the unit behind a start code 00 00 01. It ends at the next 00 00 00 or
                // 00 00 01, so the extra zero of a four-byte start code stays out of it; with none
                // left it runs to the end of the frame.
                size_t end = i + 3;
                while (end + 3 <= frame.size() && !(frame[end] == 0 && frame[end + 1] == 0 && frame[end + 2] <= 1))
                    ++end;
                if (end + 3 > frame.size())
                    end = frame.size();
                // H.264 keeps the unit type in the low five bits (0x67 gives 7, SPS; 0x68 gives 8,
                // PPS), H.265 in the six bits above the lowest (0x40 gives 32, VPS; 33 is SPS, 34
                // PPS).
                const int type = h265 ? (frame[i + 3] >> 1) & 0x3F : frame[i + 3] & 0x1F;
                const bool wanted = h265 ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
                // A stored set is never empty: an empty unit would have a zero at i + 3 and so
                // type 0. BuildSdp relies on this when it reads ps[0].
                if (wanted)
                    m_parameterSets.emplace_back(frame.begin() + static_cast<long>(i + 3),
                                                 frame.begin() + static_cast<long>(end));
                i = end - 1;
            }
            break;
        }
    }
    // The scan moved the reader, so it goes back to the first key frame, or to the start of the
    // frames when there is no index.
    m_reader.Seek(m_reader.Index().empty() ? devlink::recordfile::kFramesOffset
                                           : static_cast<uint64_t>(m_reader.Index().front().offset));
    return true;
}

void RtspReplaySession::SendNotFound(std::string_view request)
{
    ParseRtspRequest(request);
    Send("RTSP/1.0 404 Stream Not Found\r\nCSeq: " + m_cseq + "\r\n" + DateLine() + "\r\n\r\n");
}

std::string RtspReplaySession::BuildSdp() const
{
    std::string video;
    // Joins the sets of one type as Base64 with commas, behind key. Without a match it returns an
    // empty string instead of the bare key, which is how the code below tells that a set is
    // missing.
    const auto setText = [&](int type, const char* key) {
        std::string value;
        for (const auto& ps : m_parameterSets) {
            const int t = m_stream.videoType == devlink::kVideoH265 ? (ps[0] >> 1) & 0x3F : ps[0] & 0x1F;
            if (t != type)
                continue;
            if (!value.empty())
                value += ',';
            value += devlink::Base64Encode(ps.data(), ps.size());
        }
        return value.empty() ? std::string() : std::string(key) + value;
    };
    if (m_stream.videoType == devlink::kVideoH264) {
        std::string fmtp = "a=fmtp:96 packetization-mode=1";
        for (const auto& ps : m_parameterSets) {
            // The three bytes after the SPS header byte are profile, constraint flags and level:
            // 67 64 00 1F gives 64001F. Hence the minimum size of 4.
            if ((ps[0] & 0x1F) == 7 && ps.size() >= 4) {
                char level[32];
                std::snprintf(level, sizeof level, ";profile-level-id=%02X%02X%02X", ps[1], ps[2], ps[3]);
                fmtp += level;
                break;
            }
        }
        std::string sets = setText(7, "");
        const std::string pps = setText(8, "");
        if (!sets.empty() && !pps.empty())
            fmtp += ";sprop-parameter-sets=" + sets + "," + pps;
        video = "a=rtpmap:96 H264/90000\r\n" + fmtp + "\r\n";
    } else if (m_stream.videoType == devlink::kVideoH265) {
        std::string fmtp;
        // The first part present opens the a=fmtp line and later ones follow a semicolon, so a
        // missing VPS leaves no stray separator.
        for (const auto& part : {setText(32, "sprop-vps="), setText(33, "sprop-sps="), setText(34, "sprop-pps=")}) {
            if (part.empty())
                continue;
            fmtp += fmtp.empty() ? "a=fmtp:96 " : ";";
            fmtp += part;
        }
        video = "a=rtpmap:96 H265/90000\r\n" + (fmtp.empty() ? std::string() : fmtp + "\r\n");
    } else {
        video = "a=rtpmap:26 JPEG/90000\r\n";
    }
    // The zero port and address leave the transport open; SETUP settles it for each track.
    std::string sdp = "v=0\r\no=StreamingServer " + std::to_string(std::random_device{}() & 0x7FFFFFFF) +
                      " 1 IN IP4 " + m_hostName +
                      "\r\ns=H.264 Video\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP " +
                      std::to_string(m_stream.videoPayloadType) + "\r\na=control:track1\r\n" + video;
    const AudioLine audio = AudioFor(m_stream.audioType);
    if (audio.rtpmap) {
        sdp += "m=audio 0 RTP/AVP " + std::to_string(audio.payloadType) + "\r\na=control:track2\r\na=rtpmap:" +
               std::to_string(audio.payloadType) + " " + audio.rtpmap + "\r\n";
        if (audio.fmtp)
            sdp += audio.fmtp;
    }
    return sdp + "\r\n";
}

void RtspReplaySession::ReplyDescribe()
{
    // Built first because Content-Length needs its size in bytes. Content-Base ends in a slash, so
    // the relative names track1 and track2 resolve below the path.
    const std::string sdp = BuildSdp();
    const std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + m_cseq +
                              "\r\nServer: KestroVanel Rtsp Server V200R001 " + std::to_string(m_stream.width) + "*" +
                              std::to_string(m_stream.height) + "*" + std::to_string(m_frameRate) +
                              "*0\r\nContent-Base: rtsp://" + m_host + m_path +
                              "/\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                              "\r\n\r\n" + sdp;
    Send(reply);
}

void RtspReplaySession::ReplySetup(std::string_view request)
{
    // One streamer serves both tracks: the first SETUP creates it and the second finds it. It
    // shares the send lock because interleaved RTP goes out on this same connection.
    if (!m_streamer)
        m_streamer = std::make_unique<CStreamer>(m_connection, m_sendLock, m_reader, m_stream);
    m_streamer->SetInterleaved(m_interleaved);
    std::string transport;
    if (m_interleaved) {
        const bool audio = request.find("track2") != std::string_view::npos;
        m_streamer->SetChannel(audio ? CStreamer::kAudioTrack : CStreamer::kVideoTrack, m_channels[0]);
        transport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(m_channels[0]) + "-" +
                    std::to_string(m_channels[1]);
    } else {
        // UDP goes to the address of the RTSP connection's peer, at the port from the request. An
        // unknown track, a missing port or a peer that is not IPv4 gets 461.
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (m_trackIndex < 0 || m_clientRtp == 0 ||
            ::getpeername(m_connection, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) {
            Send("RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + m_cseq + "\r\n\r\n");
            return;
        }
        uint16_t serverRtp = 0, serverRtcp = 0;
        m_streamer->SetupUdpTransport(m_trackIndex, peer.sin_addr, m_clientRtp, m_clientRtcp, serverRtp, serverRtcp);
        transport = "RTP/AVP;unicast;client_port=" + std::to_string(m_clientRtp) + "-" +
                    std::to_string(m_clientRtcp) + ";server_port=" + std::to_string(serverRtp) + "-" +
                    std::to_string(serverRtcp);
    }
    Send("RTSP/1.0 200 OK\r\nCSeq: " + m_cseq + "\r\n" + DateLine() + "\r\nTransport: " + transport +
         "\r\nSession: " + std::to_string(m_sessionNumber) + "\r\n\r\n");
}

void RtspReplaySession::ReplyPlay(std::string_view request)
{
    const std::string session = std::to_string(m_sessionNumber);
    const bool running = m_streamer && m_streamer->IsRunning();
    // The URL's start offset places the first PLAY; a "Range: npt=" of a
    // later PLAY (a player's seek) counts from the same start.
    double npt = -1;
    std::string range;
    // The digit check leaves npt at -1 for forms such as "now-"; strtod stops at the dash, so
    // "30.5-" gives 30.5.
    if (HeaderValue(request, "Range: npt=", 0, range) && !range.empty() && range[0] >= '0' && range[0] <= '9')
        npt = std::strtod(range.c_str(), nullptr);
    std::optional<double> target;
    // With m_startOffset 120, a first PLAY without npt goes to 120, and npt=30 goes to 150,
    // running or not. A running streamer without a positive npt gets no target and keeps its
    // place, so PLAY after PAUSE resumes.
    if (!running && m_startOffset > 0)
        target = m_startOffset + (npt > 0 ? npt : 0);
    else if (npt > 0)
        target = m_startOffset + npt;
    else if (!running && m_reader.IsOpen())
        target = 0;
    if (target && m_reader.IsOpen()) {
        // The first key frame at or after the position; one past the
        // record's last key frame selects none. Signed: the position may be
        // the time stamp 0 of a record's first key frame.
        const std::int64_t before = static_cast<std::int64_t>(m_reader.TimeAfterStart(*target)) - 1;
        const devlink::RecordIndexEntry* entry =
            *target > 0 && before >= 0 ? m_reader.KeyFrameLaterThan(static_cast<std::uint64_t>(before))
                                       : (m_reader.Index().empty() ? nullptr : &m_reader.Index().front());
        // A file without an index still plays from its start: target 0 finds no entry but goes on
        // with kFramesOffset.
        if (!entry && *target > 0) {
            Send("RTSP/1.0 457 Invalid Range\r\nCSeq: " + m_cseq + "\r\nSession: " + session + "\r\n\r\n");
            return;
        }
        const uint64_t offset = entry ? static_cast<uint64_t>(entry->offset) : devlink::recordfile::kFramesOffset;
        // A running streamer reads from m_reader on its own thread, so the seek is handed to it;
        // otherwise the reader can be moved here directly.
        if (running)
            m_streamer->RequestSeek(offset);
        else
            m_reader.Seek(offset);
    }
    // The reply goes out before the streamer starts or resumes, so on an interleaved connection
    // the client reads it ahead of the first media. If it cannot be sent, nothing is started or
    // resumed.
    if (!Send("RTSP/1.0 200 OK\r\nCSeq: " + m_cseq + "\r\nSession: " + session +
              "\r\nRange: npt=0.000-;timeout=120\r\n\r\n"))
        return;
    if (m_streamer) {
        // Scale and pause are set before Run, so a new thread starts with both in place.
        m_streamer->SetScale(m_scale);
        m_streamer->SetPaused(false);
        if (!running)
            m_streamer->Run();
    }
}
