/*
 * Turns the text of one RTSP request into the text of its answer and a new state. HandleRequest
 * picks the method and passes DESCRIBE and SETUP on; refusals that get an answer go through
 * Status, which also sets kError. The caller acts on the returned flag, the answer and the state
 * together: false with an empty answer means that nothing is sent. The CSeq text, the session
 * number and the source id are kept from one request to the next.
 */
#include "castlib/CRtspProtocol.h"

#include "castlib/SessionNumbers.h"

#include <cstdio>
#include <cstring>

namespace castlib {

namespace {

constexpr const char* kServerLine = "Server: KestroVanel Rtsp Server";

// A method missing here gets no answer at all; one listed but not served gets a 404.
const char* const kMethods[] = {"PLAY", "PAUSE", "DESCRIBE", "SETUP", "REDIRECT",
                                "SESSION", "OPTIONS", "TEARDOWN", "RECORD", "GET_PARAMETER",
                                "SET_PARAMETER", "EXT-"};

const char* Reason(int code)
{
    switch (code) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 413: return "Request Entity Too Large";
    default: return "Option not support";  // 551
    }
}

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Source id named by a URL "rtsp://host[:port]/path": the number at the
// start of the path. False when the URL has no host.
bool SplitUrl(std::string_view url, int& sourceId)
{
    if (url.size() < 7)
        return false;
    std::string_view rest = url.substr(7);
    size_t hostEnd = rest.find_first_of(rest.find(':') != std::string_view::npos ? " :" : " /");
    if (hostEnd == 0 || rest.empty())
        return false;
    size_t slash = rest.find('/', hostEnd == std::string_view::npos ? rest.size() : hostEnd);
    std::string path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1));
    sourceId = atoi(path.c_str());
    return true;
}

}  // namespace

CRtspProtocol::CRtspProtocol(SourceLookup lookup, Pause pause, std::string peerAddress)
    : m_lookup(std::move(lookup)), m_pause(std::move(pause)), m_peer(std::move(peerAddress))
{
}

CRtspProtocol::~CRtspProtocol()
{
    // The number stays taken until the session gets its next connection or is destroyed, as the
    // protocol object lives that long.
    if (m_sessionNumber > 0)
        SessionNumbers::Instance().Release(m_sessionNumber);
}

void CRtspProtocol::Status(int code, std::string& answer)
{
    // Large enough: with m_cseq held to 31 characters, the longest answer, the 413, has 112.
    char text[160];
    snprintf(text, sizeof text, "RTSP/1.0 %d %s \r\nCSeq%s\r\n%s\r\n\r\n", code, Reason(code),
             m_cseq.c_str(), kServerLine);
    answer = text;
    m_state = kError;
}

void CRtspProtocol::ReadCSeq(std::string_view request)
{
    size_t cseq = request.find("CSeq");
    if (cseq != std::string_view::npos) {
        size_t end = request.find("\r\n", cseq);
        // The colon and blank are kept, so "CSeq: 3" stores ": 3" and the answers put it straight
        // after "CSeq". A request without the header leaves the previous value.
        if (end != std::string_view::npos)
            m_cseq = std::string(request.substr(cseq + 4, std::min<size_t>(end - cseq - 4, 31)));
    }
}

void CRtspProtocol::RefuseLength(std::string_view head, int code, std::string& answer)
{
    ReadCSeq(head);
    Status(code, answer);
}

std::string CRtspProtocol::BuildSdp(const SourceDescription& d, const std::string& peerAddress)
{
    std::string video;
    // A code other than 96, 98 or 26 goes into the media line as it is, without an rtpmap line.
    int videoPayload = d.videoCode;
    if (d.videoCode == 96) {
        video = "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1; sprop-parameter-sets=" +
                d.sprop + "\r\n";
    } else if (d.videoCode == 98) {
        // The packets go out as the device sent them, with payload type 96.
        videoPayload = 96;
        video = "a=rtpmap:96 H265/90000\r\n";
    } else if (d.videoCode == 26) {
        video = "a=rtpmap:26 JPEG/90000\r\n";
    }
    // Device audio code, RTP payload type and rtpmap text. Code 6, for example, announces payload
    // 97 as G726-32; a code not in the table leaves the audio section out.
    static const struct {
        uint8_t code;
        int payload;
        const char* text;
    } kAudio[] = {
        {1, 8, "8 PCMA/8000"}, {2, 0, "0 PCMU/8000"}, {4, 97, "97 G726-16/8000"}, {5, 97, "97 G726-24/8000"}, {6, 97, "97 G726-32/8000"}, {7, 97, "97 G726-40/8000"}, {9, 9, "9 G722/16000"}};
    std::string audio;
    for (const auto& a : kAudio)
        if (a.code == d.audioCode)
            audio = "m=audio 0 RTP/AVP " + std::to_string(a.payload) +
                    "\r\na=control:trackID=1\r\na=rtpmap:" + a.text + "\r\na=ptime:20\r\n";
    std::string sdp = "v=0\r\no=StreamingServer 3331435948 1116907222000 IN IP4 " + peerAddress +
                      "\r\ns=h264.mp4\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP " +
                      std::to_string(videoPayload) + "\r\na=control:trackID=0\r\n" + video + audio;
    // Describe takes Content-Length from the string returned here, so the header matches the text
    // even when it was cut.
    if (sdp.size() > kMaxSdp)
        sdp.resize(kMaxSdp);
    return sdp;
}

bool CRtspProtocol::Describe(std::string_view request, std::string& answer)
{
    char url[255] = {};
    std::string req(request);
    int sourceId = 0;
    // Skips the method and reads the URL, at most 254 characters, which leaves room in url for the
    // closing zero.
    if (m_peer.empty() || sscanf(req.c_str(), " %*s %254s ", url) != 1 || !SplitUrl(url, sourceId)) {
        Status(400, answer);
        return false;
    }
    // Refused without an answer, so the session ends silently.
    if (!Contains(request, "Accept"))
        return false;
    if (!Contains(request, "application/sdp")) {
        Status(551, answer);
        return false;
    }
    m_sourceId = sourceId;
    SourceDescription description;
    int result = m_lookup(sourceId, description);
    // A positive result means that the source is not ready yet, perhaps because the first lookup
    // has just created it. Up to 20 waits of 200 ms give it about 4 seconds, while the viewer
    // waits for its answer.
    for (int waits = 0; result > 0 && waits < kDescribeWaits; ++waits) {
        if (!m_pause(kDescribeWaitMs))
            return false;
        result = m_lookup(sourceId, description);
    }
    if (result != 0 || description.info.result != 0) {
        // A pause of 0 does not sleep; it only asks whether the session is being stopped, in which
        // case no answer is built.
        if (!m_pause(0))
            return false;
        // A source that is still not ready after the last wait counts as not found, except in
        // state 105, which is reported as 401.
        Status(result == 105 ? 401 : 404, answer);
        return false;
    }
    std::string sdp = BuildSdp(description, m_peer);
    char head[512];
    snprintf(head, sizeof head,
             "RTSP/1.0 200 OK\r\nCSeq%s\r\n%s %s %d*%d*%d*%d\r\nContent-Type: application/sdp\r\n"
             "Content-Length: %zu\r\n\r\n",
             m_cseq.c_str(), kServerLine, description.version.c_str(), description.width,
             description.height, description.frameRate, description.bitRate / 1024, sdp.size());
    answer = head + sdp;
    m_state = kDescribed;
    return true;
}

bool CRtspProtocol::Setup(std::string_view request, std::string& answer)
{
    if (!Contains(request, "RTP/AVP/TCP")) {
        Status(400, answer);
        return false;
    }
    // The track names are those of the SDP's control lines: track 0 is video on channels 0 and 1,
    // track 1 is audio on 2 and 3.
    const char* interleave = nullptr;
    if (Contains(request, "trackID=0"))
        interleave = "0-1";
    else if (Contains(request, "trackID=1"))
        interleave = "2-3";
    else {
        Status(400, answer);
        return false;
    }
    // Drawn once per connection, so the SETUP of a second track answers with the same session.
    if (m_sessionNumber == 0) {
        int32_t number = SessionNumbers::Instance().Draw();
        if (number < 0) {
            Status(400, answer);
            return false;
        }
        m_sessionNumber = number;
        char text[16];
        // Padded with zeros to eight digits: 1234 becomes "00001234".
        snprintf(text, sizeof text, "%08d", number);
        m_sessionText = text;
    }
    answer = "RTSP/1.0 200 OK \r\nCSeq" + m_cseq + "\r\n" + kServerLine + "\r\nSession: " + m_sessionText +
             ";timeout=5\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" + interleave + "\r\n\r\n";
    m_state = kSetUp;
    return true;
}

bool CRtspProtocol::HandleRequest(std::string_view request, std::string& answer)
{
    answer.clear();
    size_t blank = request.find(' ');
    if (blank == std::string_view::npos || blank > 31)
        return false;
    std::string_view method = request.substr(0, blank);
    bool known = false;
    // The whole word must match, in capitals.
    for (const char* m : kMethods)
        known = known || method == m;
    if (!known)
        return false;
    ReadCSeq(request);
    if (method == "OPTIONS") {
        answer = "RTSP/1.0 200 OK\r\nCSeq" + m_cseq + "\r\n" + kServerLine +
                 "\r\nPublic: DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n";
        m_state = kOptions;
        return true;
    }
    if (method == "DESCRIBE")
        return Describe(request, answer);
    if (method == "SETUP")
        return Setup(request, answer);
    if (method == "PLAY" || method == "TEARDOWN") {
        bool play = method == "PLAY";
        // Without an earlier SETUP the session is given as 00000000.
        answer = "RTSP/1.0 200 OK \r\nCSeq" + m_cseq + "\r\n" + kServerLine + "\r\nSession: " +
                 (m_sessionText.empty() ? std::string("00000000") : m_sessionText) +
                 (play ? ";timeout=5" : "") + "\r\n\r\n";
        // The session's loop reads this state: kPlaying starts the stream, kTornDown ends it.
        m_state = play ? kPlaying : kTornDown;
        return true;
    }
    Status(404, answer);
    return false;
}

}  // namespace castlib
