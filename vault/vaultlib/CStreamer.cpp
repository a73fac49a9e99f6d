/*
 * Reads one record file frame by frame and sends it as RTP, over UDP or framed into the RTSP
 * connection, pacing video against the steady clock. The thread body takes over pending seeks,
 * pauses and scale changes, reads a frame, waits until it is due and splits it into packets by
 * codec; one packet builder adds the headers for both tracks. The control methods only set fields
 * under m_controlLock and wake the thread. A track's transport has to be set up before Run, and
 * Stop joins the thread, so the reader may go only after that.
 */
#include "vault/vaultlib/CStreamer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "net/SocketUtil.h"

namespace {

constexpr int kFirstUdpPort = 6970;
constexpr int kLastUdpPort = 32767;
constexpr int kSendBufferBytes = 4 * 1024 * 1024;
constexpr int kInterleavedStallMs = 3000;
// Offsets of the JPEG frames that the recorders store: the two quantization
// tables and the start of the scan data.
constexpr size_t kJpegTable0 = 7;
constexpr size_t kJpegTable1 = 76;
constexpr size_t kJpegScan = 611;

// Shared by the streamers of the whole process, whose setups may run on different connection
// threads.
std::mutex g_portLock;
int g_portCounter = kFirstUdpPort;  // guarded by g_portLock

uint32_t RandomWord()
{
    std::random_device rd;
    return rd();
}

// Start offsets of the NAL units of an Annex B frame (after each start code
// of three or four bytes) and their ends, trailing zero bytes dropped.
std::vector<std::pair<size_t, size_t>> SplitNalUnits(const std::vector<uint8_t>& f)
{
    std::vector<size_t> starts;
    // Finding 00 00 01 also finds the four-byte code, whose extra zero then counts as the tail of
    // the unit before and is trimmed below. In 00 00 00 01 67 42 00 00 00 01 68 the starts are 4
    // and 10; the first unit's end 7 shrinks to 6, giving (4,6) and (10,11). A frame without a
    // start code yields no units.
    for (size_t i = 0; i + 3 <= f.size(); ++i) {
        if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<std::pair<size_t, size_t>> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : f.size();
        while (end > starts[k] && f[end - 1] == 0)
            --end;
        if (end > starts[k])
            units.emplace_back(starts[k], end);
    }
    return units;
}

}  // namespace

CStreamer::CStreamer(int connection, std::mutex& sendLock, devlink::RecordFileReader& reader, const Stream& stream)
    : m_connection(connection), m_sendLock(sendLock), m_reader(reader), m_stream(stream), m_ssrc(RandomWord()),
      m_timestampBase(RandomWord())
{
    // Default interleaved channels: RTP on 0 and 2, which leaves 1 and 3 for RTCP, since SendBye
    // uses the channel plus one.
    m_tracks[kVideoTrack].channel = 0;
    m_tracks[kAudioTrack].channel = 2;
}

CStreamer::~CStreamer()
{
    // Joined here and not left to the base class: the thread uses this object's members until it
    // returns.
    Stop();
}

void CStreamer::SetChannel(int track, int channel) { m_tracks[track].channel = static_cast<uint8_t>(channel); }

bool CStreamer::SetupUdpTransport(int track, const in_addr& peer, uint16_t clientRtp, uint16_t clientRtcp,
                                  uint16_t& serverRtp, uint16_t& serverRtcp)
{
    Track& t = m_tracks[track];
    t.clientRtp = clientRtp;
    t.clientRtcp = clientRtcp;
    serverRtp = serverRtcp = 0;
    t.rtpFd.reset();
    // A port that is taken only costs an attempt: owner closes the socket and the next pass moves
    // on. Failing to create a socket or to set its buffer gives up at once.
    for (int attempt = 0; attempt < 10000 && !t.rtpFd; ++attempt) {
        int port;
        {
            std::lock_guard lock(g_portLock);
            // The counter moves before it is used, so the first attempt in the process binds 6972.
            // Steps of two keep RTP on even ports and leave the odd one above for RTCP.
            g_portCounter = g_portCounter >= kLastUdpPort ? kFirstUdpPort : g_portCounter + 2;
            port = g_portCounter;
        }
        tarvo::sys::UniqueFd owner(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!owner)
            return false;
        const int fd = owner.get();
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(port));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            continue;
        // The packets of one frame are sent back to back, so the buffer has to take a burst. The
        // kernel may grant less than asked without reporting an error.
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes) != 0)
            return false;
        t.rtpFd = std::move(owner);
        t.serverRtp = static_cast<uint16_t>(port);
        t.serverRtcp = static_cast<uint16_t>(port + 1);
    }
    if (!t.rtpFd)
        return false;
    // RTCP is optional: without this socket the setup still succeeds and SendBye skips the track.
    t.rtcpFd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (t.rtcpFd) {
        // Sent from the announced RTCP port when it is free.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(t.serverRtcp);
        ::bind(t.rtcpFd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    t.rtcpDestination = {};
    t.rtcpDestination.sin_family = AF_INET;
    t.rtcpDestination.sin_addr = peer;
    t.rtcpDestination.sin_port = htons(clientRtcp);
    t.destination = {};
    t.destination.sin_family = AF_INET;
    t.destination.sin_addr = peer;
    t.destination.sin_port = htons(clientRtp);
    // SendPacket increments before it writes, so the first packet after a setup carries sequence
    // number 1.
    t.sequence = 0;
    serverRtp = t.serverRtp;
    serverRtcp = t.serverRtcp;
    return true;
}

void CStreamer::SetScale(double scale)
{
    std::lock_guard lock(m_controlLock);
    // A new scale needs a new anchor. Ten seconds after an anchor set at scale 1, switching to 2
    // would make the next frame due five seconds after that anchor, thus five seconds late, and a
    // burst would follow. Zero, negative and unchanged values are ignored.
    if (scale > 0 && scale != m_scale) {
        m_scale = scale;
        m_reanchor = true;
    }
    m_control.notify_all();
}

void CStreamer::SetPaused(bool paused)
{
    std::lock_guard lock(m_controlLock);
    m_paused = paused;
    // The clock runs on during a pause, so the old anchor would make the frames after it overdue.
    // The flag also ends a wait in WaitUntil, whose condition does not look at m_paused.
    m_reanchor = true;
    m_control.notify_all();
}

void CStreamer::RequestSeek(uint64_t offset)
{
    std::lock_guard lock(m_controlLock);
    // Only noted here, because the reader belongs to the streamer thread. A later request replaces
    // one not yet taken, and a request made during a pause takes effect on resuming.
    m_seek = offset;
    m_control.notify_all();
}

int CStreamer::Run()
{
    if (IsRunning())
        return -1;
    {
        std::lock_guard lock(m_controlLock);
        // Cleared before the thread starts, which would otherwise leave its loop at once. Pause,
        // scale and a pending seek carry over from before.
        m_stop = false;
    }
    return Start();
}

void CStreamer::Stop()
{
    {
        std::lock_guard lock(m_controlLock);
        m_stop = true;
        m_control.notify_all();
    }
    // Waits with the lock released: the thread needs it to see m_stop.
    Wait(kInfinite);
}

bool CStreamer::WaitUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_controlLock);
    m_control.wait_until(lock, deadline, [&] { return m_stop || m_seek || m_reanchor; });
    return !m_stop;
}

void* CStreamer::ThreadBody()
{
    ThreadStarted();
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> payload;
    payload.reserve(m_stream.videoType == 96 ? (1u << 20) : (4u << 20));
    bool anchored = false;
    Clock::time_point anchorClock;
    uint32_t anchorTime = 0;
    double scale = 1.0;
    for (;;) {
        {
            std::unique_lock lock(m_controlLock);
            if (m_stop)
                break;
            m_control.wait(lock, [&] { return m_stop || !m_paused; });
            if (m_stop)
                break;
            // A seek is applied between frames, on the thread that reads. The next video frame
            // then sets a new anchor and goes out without waiting.
            if (m_seek) {
                m_reader.Seek(*m_seek);
                m_seek.reset();
                anchored = false;
            }
            if (m_reanchor) {
                m_reanchor = false;
                anchored = false;
            }
            scale = m_scale;
        }
        if (!m_reader.IsOpen())
            break;
        const uint64_t framePosition = m_reader.Position();
        devlink::RecordFrameHeader header;
        const auto read = m_reader.ReadFrame(header, payload);
        if (read == devlink::RecordFileReader::ReadResult::kDamaged) {
            // Continues at the next key frame, where decoding can resume; with none left, the
            // recording counts as ended.
            const devlink::RecordIndexEntry* next = m_reader.KeyFrameAfter(m_reader.Position());
            if (!next)
                break;
            m_reader.Seek(static_cast<uint64_t>(next->offset));
            continue;
        }
        if (read != devlink::RecordFileReader::ReadResult::kFrame)
            break;
        const uint32_t relative = header.timeStamp - m_reader.StartTime();
        if (header.IsVideo()) {
            if (!anchored) {
                anchored = true;
                anchorClock = Clock::now();
                anchorTime = header.timeStamp;
            }
            // Signed difference of millisecond stamps, so a wrap of the 32-bit stamp does no harm.
            // With the anchor at 1000 and scale 2, a frame stamped 1400 is due 400 * 1000 / 2 =
            // 200000 microseconds after anchorClock.
            const auto since = static_cast<int32_t>(header.timeStamp - anchorTime);
            const auto due = anchorClock + std::chrono::microseconds(static_cast<int64_t>(since * 1000.0 / scale));
            if (due > Clock::now()) {
                if (!WaitUntil(due))
                    break;
                std::lock_guard lock(m_controlLock);
                // The flags are looked at again under the lock, since WaitUntil has released it.
                // The frame is already read, so the reader goes back to its header, unless a seek
                // is about to move it anyway.
                if (m_seek || m_reanchor || m_paused) {
                    // Interrupted: this frame goes out after the change.
                    if (!m_seek)
                        m_reader.Seek(framePosition);
                    continue;
                }
            }
            const int64_t lateUs =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
            const int frameRate = m_reader.Header().frameRate ? m_reader.Header().frameRate : 30;
            // One frame period in microseconds: 40000 at 25 frames per second, 33333 when the
            // header gives no rate.
            if (lateUs > 1000000 / frameRate)
                ++m_lateFrames;
            if (lateUs > m_maxLatenessUs)
                m_maxLatenessUs = lateUs;
            // The 90 kHz video clock: 40 ms are 3600 ticks. Unsigned wrap-around is normal for RTP
            // time stamps.
            if (!SendVideo(payload, m_timestampBase + relative * 90u))
                return nullptr;
            ++m_videoFrames;
        } else if (m_stream.audioType != 255 && payload.size() > 4) {
            // Audio is not paced itself; it goes out as it is read between the paced video frames.
            // The product is taken in 64 bits so that long recordings do not overflow: 500 ms at
            // 8000 Hz give 4000 ticks. The first four bytes of the payload are not sent.
            const uint32_t ts = m_timestampBase + static_cast<uint32_t>(uint64_t{relative} * m_stream.audioRate / 1000);
            if (!SendPacket(kAudioTrack, true, m_stream.audioPayloadType, ts, nullptr, 0, payload.data() + 4,
                            payload.size() - 4))
                return nullptr;
        }
    }
    bool stopped;
    {
        std::lock_guard lock(m_controlLock);
        stopped = m_stop;
    }
    // BYE marks the end of the recording, so a stream halted by Stop sends none.
    if (!stopped)
        SendBye();
    return nullptr;
}

void CStreamer::SendBye()
{
    for (int track = 0; track < 2; ++track) {
        Track& t = m_tracks[track];
        if (!t.used)
            continue;
        // Same source number as in SendPacket, so that the player can match the BYE to the track.
        const uint32_t ssrc = m_ssrc + static_cast<uint32_t>(track);
        uint8_t packet[4 + 16];
        uint8_t* rtcp = packet + 4;
        // Receiver report without blocks, then BYE of our source.
        const uint8_t kinds[2][2] = {{0x80, 201}, {0x81, 203}};
        // Two RTCP packets of 8 bytes each. The length field counts 32-bit words less one, hence
        // 1; the low bits of the first byte say no report blocks and one leaving source.
        for (int i = 0; i < 2; ++i) {
            uint8_t* p = rtcp + 8 * i;
            p[0] = kinds[i][0];
            p[1] = kinds[i][1];
            p[2] = 0;
            p[3] = 1;
            for (int b = 0; b < 4; ++b)
                p[4 + b] = static_cast<uint8_t>(ssrc >> (24 - 8 * b));
        }
        if (m_interleaved) {
            packet[0] = '$';
            packet[1] = static_cast<uint8_t>(t.channel + 1);
            packet[2] = 0;
            packet[3] = 16;
            std::lock_guard lock(m_sendLock);
            tarvo::net::SendAll(m_connection, packet, sizeof packet, kInterleavedStallMs);
        } else if (t.rtcpFd) {
            ::sendto(t.rtcpFd.get(), rtcp, 16, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&t.rtcpDestination),
                     sizeof t.rtcpDestination);
        }
    }
}

bool CStreamer::SendVideo(const std::vector<uint8_t>& frame, uint32_t timestamp)
{
    if (m_stream.videoType == 96 || m_stream.videoType == 98)
        return SendNalUnits(frame, timestamp);
    return SendJpeg(frame, timestamp);
}

bool CStreamer::SendNalUnits(const std::vector<uint8_t>& frame, uint32_t timestamp)
{
    const auto units = SplitNalUnits(frame);
    for (size_t k = 0; k < units.size(); ++k) {
        // Only the frame's last unit may carry the marker bit, which tells the player that the
        // picture is complete.
        if (!SendNalUnit(frame.data() + units[k].first, units[k].second - units[k].first, k + 1 == units.size(),
                         timestamp))
            return false;
    }
    return true;
}

bool CStreamer::SendNalUnit(const uint8_t* nal, size_t size, bool last, uint32_t timestamp)
{
    const uint8_t pt = m_stream.videoPayloadType;
    if (size <= kMaxSlice)
        return SendPacket(kVideoTrack, last, pt, timestamp, nullptr, 0, nal, size);
    const bool h265 = m_stream.videoType == 98;
    const size_t headerSize = h265 ? 2 : 1;
    if (size <= headerSize)
        return true;
    uint8_t head[3];
    size_t headSize;
    uint8_t type;
    if (h265) {
        // The fragments replace the NAL header: its type moves to the FU header and its other bits
        // stay in the first byte. An H.264 header 0x65 becomes 0x7C followed by 0x85, 0x05 or 0x45
        // for the first, a middle and the last fragment.
        type = (nal[0] >> 1) & 0x3F;
        head[0] = static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1));  // FU, RFC 7798
        head[1] = nal[1];
        headSize = 3;
    } else {
        type = nal[0] & 0x1F;
        head[0] = static_cast<uint8_t>((nal[0] & 0xE0) | 28);  // FU-A, RFC 6184
        headSize = 2;
    }
    // Starts behind the NAL header, which the receiver rebuilds from the FU bytes. An H.264 unit
    // of 3000 bytes leaves 2999, sent as 1430, 1430 and 139.
    size_t pos = headerSize;
    while (pos < size) {
        const size_t chunk = std::min(kMaxSlice, size - pos);
        const bool first = pos == headerSize;
        const bool end = pos + chunk == size;
        head[headSize - 1] = static_cast<uint8_t>((first ? 0x80 : 0) | (end ? 0x40 : 0) | type);
        if (!SendPacket(kVideoTrack, last && end, pt, timestamp, head, headSize, nal + pos, chunk))
            return false;
        pos += chunk;
    }
    return true;
}

bool CStreamer::SendJpeg(const std::vector<uint8_t>& frame, uint32_t timestamp)
{
    // The check also keeps both table copies below inside the frame, as they end before the scan
    // data.
    if (frame.size() <= kJpegScan)
        return true;  // no scan data: nothing to send
    const size_t scanSize = frame.size() - kJpegScan;
    size_t offset = 0;
    while (offset < scanSize) {
        uint8_t head[8 + 4 + 4 + 128];
        size_t headSize = 0;
        head[headSize++] = 0;  // type-specific
        head[headSize++] = static_cast<uint8_t>(offset >> 16);
        head[headSize++] = static_cast<uint8_t>(offset >> 8);
        head[headSize++] = static_cast<uint8_t>(offset);
        head[headSize++] = 65;   // type 1 with restart markers
        head[headSize++] = 255;  // Q: tables in the first packet
        // RFC 2435 gives the size in blocks of 8 pixels: 704 x 576 is sent as 88 and 72.
        head[headSize++] = static_cast<uint8_t>(m_stream.width / 8);
        head[headSize++] = static_cast<uint8_t>(m_stream.height / 8);
        head[headSize++] = 0x00;  // restart interval 84
        head[headSize++] = 0x54;
        head[headSize++] = 0xFF;  // F, L and restart count all ones
        head[headSize++] = 0xFF;
        if (offset == 0) {
            head[headSize++] = 0;  // MBZ
            head[headSize++] = 0;  // precision
            // Length of the tables that follow: two of 64 bytes.
            head[headSize++] = 0;
            head[headSize++] = 128;
            std::memcpy(head + headSize, frame.data() + kJpegTable0, 64);
            std::memcpy(head + headSize + 64, frame.data() + kJpegTable1, 64);
            headSize += 128;
        }
        // The table header takes its 132 bytes from the first slice. A scan of 3000 bytes goes out
        // as 1298, 1430 and 272 bytes at offsets 0, 1298 and 2728.
        const size_t room = kMaxSlice - (offset == 0 ? 132 : 0);
        const size_t chunk = std::min(room, scanSize - offset);
        const bool last = offset + chunk == scanSize;
        if (!SendPacket(kVideoTrack, last, m_stream.videoPayloadType, timestamp, head, headSize,
                        frame.data() + kJpegScan + offset, chunk))
            return false;
        offset += chunk;
    }
    return true;
}

bool CStreamer::SendPacket(int track, bool marker, uint8_t payloadType, uint32_t timestamp, const uint8_t* head,
                           size_t headSize, const uint8_t* payload, size_t size)
{
    Track& t = m_tracks[track];
    uint8_t packet[2048];
    // Read once, so that the prefix and the way of sending agree within one packet.
    const bool interleaved = m_interleaved;
    const size_t prefix = interleaved ? 4 : 0;
    const size_t rtpSize = 12 + headSize + size;
    // A packet too large for the buffer is refused, and the false ends the thread body.
    if (prefix + rtpSize > sizeof packet)
        return false;
    if (interleaved) {
        packet[0] = '$';
        packet[1] = t.channel;
        // Interleaved frame length, without the four prefix bytes: 1430 payload bytes with a
        // two-byte FU head make 1444, sent as 0x05 0xA4.
        packet[2] = static_cast<uint8_t>(rtpSize >> 8);
        packet[3] = static_cast<uint8_t>(rtpSize);
    }
    uint8_t* rtp = packet + prefix;
    ++t.sequence;
    const uint32_t ssrc = m_ssrc + static_cast<uint32_t>(track);
    rtp[0] = 0x80;
    rtp[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F));
    rtp[2] = static_cast<uint8_t>(t.sequence >> 8);
    rtp[3] = static_cast<uint8_t>(t.sequence);
    for (int i = 0; i < 4; ++i) {
        rtp[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        rtp[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    }
    if (headSize)
        std::memcpy(rtp + 12, head, headSize);
    std::memcpy(rtp + 12 + headSize, payload, size);
    const size_t total = prefix + rtpSize;
    t.used = true;
    if (interleaved) {
        // Held for the whole packet, so that no RTSP reply lands inside it. A partial write counts
        // as failure, because the receiver could no longer find the next frame.
        std::lock_guard lock(m_sendLock);
        return tarvo::net::SendAll(m_connection, packet, total, kInterleavedStallMs) == total;
    }
    if (!t.rtpFd)
        return false;
    return ::sendto(t.rtpFd.get(), packet, total, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&t.destination),
                    sizeof t.destination) > 0;
}
