/*
 * Receives a device's raw UDP stream and turns it into whole pictures and audio frames. Run checks
 * the sender and header of a datagram, waits for a key frame to synchronise, and then passes
 * datagrams in sequence order to Handle, holding early ones in m_waiting. Handle splits them into
 * video, which is assembled in m_picture, and audio; both go to a conduit and to the records. Too
 * many waiting datagrams or a socket error drop the synchronisation, and the next key frame start
 * restarts display and player. The socket descriptor is atomic because Stop shuts it down from
 * another thread.
 */
#include "media/CAVSource_UDP.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/DebugLog.h"
#include "media/CAVDisplay.h"
#include "media/CAVSound.h"
#include "media/RecordFileFormat.h"
#include "sys/UniqueFd.h"

namespace devlink {
namespace {

// Also bounds how long a quiet stream delays FlushStalledRecords and the check for a stop.
constexpr int kPollMs = 100;
constexpr int kReceiveTimeoutMs = 5000;
constexpr int kReceiveBufferBytes = 262144;
constexpr uint32_t kAudioBacklog = 3072;  // bytes in the audio conduit before it is emptied
constexpr uint8_t kKeyFrame = 7;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

enum Position : uint8_t { kWhole = 0,
                          kFirst = 1,
                          kMiddle = 2,
                          kLast = 3 };

// The bytes 00 00 10 44 (hex) give 4164. The casts come before the shifts so that a top byte of
// 0x80 or more does not shift into the sign of an int.
uint32_t BigU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Any IPv4 address as its IPv4-mapped IPv6 form.
bool MappedAddress(const sockaddr* address, in6_addr& out)
{
    // An IPv4 address becomes ten zero bytes, two bytes of 0xFF and then its own four bytes, so
    // both families can be compared as 16 bytes. Other families are refused.
    if (address->sa_family == AF_INET6) {
        out = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        return true;
    }
    if (address->sa_family == AF_INET) {
        std::memset(&out, 0, sizeof out);
        out.s6_addr[10] = 0xFF;
        out.s6_addr[11] = 0xFF;
        std::memcpy(&out.s6_addr[12], &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        return true;
    }
    return false;
}

}  // namespace

// A view of one datagram: payload points into the parsed bytes, which must stay alive and
// unchanged while the view is used.
struct CAVSource_UDP::Datagram {
    uint32_t streamId = 0;
    uint32_t sequence = 0;
    uint8_t media = 0;
    uint8_t videoType = 0;
    uint8_t frameType = 0;
    uint8_t position = 0;
    uint8_t sourceKind = 0;
    uint8_t audioType = 0;
    uint32_t width = 0, height = 0, frameRate = 0, bitRate = 0;
    const uint8_t* payload = nullptr;
    uint32_t payloadLength = 0;

    // False for a datagram whose length does not match its header.
    bool Parse(const uint8_t* bytes, size_t length)
    {
        // A bare header is refused too, so a parsed datagram has at least one payload byte.
        if (length <= kHeaderSize)
            return false;
        payloadLength = BigU32(bytes + 24);
        // A payload length of 100 needs a datagram of exactly 168 bytes. The 64-bit sum keeps a
        // huge length from wrapping where size_t is 32 bits: 0xFFFFFFFF + 68 would come out as 67.
        if (uint64_t(payloadLength) + kHeaderSize != length)
            return false;
        streamId = BigU32(bytes + 4);
        sequence = BigU32(bytes + 12);
        media = bytes[16];
        videoType = bytes[17];
        frameType = bytes[18];
        position = bytes[19];
        sourceKind = bytes[21];
        audioType = bytes[22];
        width = BigU32(bytes + 28);
        height = BigU32(bytes + 32);
        frameRate = BigU32(bytes + 36);
        bitRate = BigU32(bytes + 40);
        payload = bytes + kHeaderSize;
        return true;
    }

    bool StartsKeyFrame() const
    {
        return media == 0 && frameType == kKeyFrame && (position == kWhole || position == kFirst);
    }
};

CAVSource_UDP::CAVSource_UDP(ClientContext& context) : CAVSource_UDP(context, Options()) {}

CAVSource_UDP::CAVSource_UDP(ClientContext& context, const Options& options)
    : CAVSource(context), m_options(options)
{
    // Raw streams begin records on any video frame and index key frames only.
    SetFrameRules({true, false});
}

std::unique_ptr<IClientSource> CAVSource_UDP::Make(ClientContext& context)
{
    return std::make_unique<CAVSource_UDP>(context);
}

CAVSource_UDP::~CAVSource_UDP()
{
    if (IsRunning())
        Stop();
    Close();
}

int CAVSource_UDP::Open()
{
    // Opening again first releases the earlier socket, display and player.
    Close();
    if (SetUpSocket() != 0) {
        WriteLog("raw UDP source: no socket for port %d\n", m_context.port);
        return 0;
    }
    if (m_options.display) {
        m_display = std::make_unique<CAVDisplay>();
        m_display->Attach(&m_context);
    }
    if (m_context.recorderReplay)
        m_audioPlayer = std::make_unique<CAVSound>(m_context);
    return 1;
}

void CAVSource_UDP::Close()
{
    m_audioPlayer.reset();
    if (m_display) {
        m_display->Stop();
        m_display->CloseDecoder();
        m_display.reset();
    }
    CloseSocket();
}

int CAVSource_UDP::Stop()
{
    m_stop = 1;
    // m_stop is already set here, so the woken loop sees the stop request before it looks at the
    // result of recvfrom.
    if (const int fd = m_socket.load(); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);  // wakes the poll at once
    const int result = StopSource();
    StopStream();
    return result;
}

// This source sends nothing to the device, so the step is ignored and success reported.
int CAVSource_UDP::SetSpeed(int) { return 1; }

int CAVSource_UDP::SetUpSocket()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_context.port);
    if (getaddrinfo(m_context.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        WriteLog("InitalUDPSocket error\n");
        return -1;
    }
    const bool resolved = MappedAddress(found->ai_addr, m_sender);
    // Read before freeaddrinfo, which releases the list that found points to. The first address
    // found is the one used.
    const bool senderIsV4 = found->ai_family == AF_INET;
    freeaddrinfo(found);
    if (!resolved)
        return -1;

    // One dual-stack socket takes IPv4 and IPv6 senders; an IPv4-only host
    // falls back to an IPv4 socket for IPv4 senders.
    tarvo::sys::UniqueFd owner(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (owner) {
        const int fd = owner.get();
        const int off = 0;
        // With V6ONLY off, IPv4 senders show up as IPv4-mapped addresses, the form m_sender is
        // kept in.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr = in6addr_any;
        local.sin6_port = htons(uint16_t(m_context.port));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return -3;
    } else if (senderIsV4) {
        owner.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!owner)
            return -2;
        const int fd = owner.get();
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(uint16_t(m_context.port));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return -3;
    } else {
        return -2;
    }
    const int fd = owner.get();
    timeval timeout{kReceiveTimeoutMs / 1000, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return -5;
    const int size = kReceiveBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        return -6;
    m_socket = owner.release();
    return 0;
}

void CAVSource_UDP::CloseSocket()
{
    // The exchange gives the descriptor to one caller, so it is not closed twice.
    if (const int fd = m_socket.exchange(-1); fd >= 0)
        ::close(fd);
}

// Compares the address and ignores the port, so the device may send from whichever port it likes.
bool CAVSource_UDP::FromSender(const sockaddr_storage& from) const
{
    in6_addr address;
    return MappedAddress(reinterpret_cast<const sockaddr*>(&from), address) &&
           std::memcmp(&address, &m_sender, sizeof address) == 0;
}

// The stream id and the running players are kept, so the same stream can resume at a key frame
// without a new BeginSession.
void CAVSource_UDP::Desynchronise()
{
    m_synchronised = false;
    m_waiting.clear();
    m_assembling = false;
}

bool CAVSource_UDP::StartStream(const Datagram& d)
{
    m_context.bitRate = int32_t(d.bitRate);
    m_context.frameRate = int32_t(d.frameRate);
    m_context.width = int32_t(d.width);
    m_context.height = int32_t(d.height);
    m_context.sourceKind = d.sourceKind;
    m_context.videoPayloadType = d.videoType;
    m_context.audioType = d.audioType;
    // Does nothing on a first start; on a restart it stops display and player before they are
    // started again.
    StopStream();
    if (m_display) {
        if (!m_display->OpenDecoder() || m_display->Start() != 0) {
            WriteLog("error!!!!!!!!!! create display failed\n");
            // m_streaming is still false here, so Run skips this datagram and tries again at the
            // next key frame start.
            m_display->CloseDecoder();
            return false;
        }
    }
    if (m_audioPlayer && d.audioType != recordfile::kNoAudio)
        m_audioPlayer->Start();
    m_streaming = true;
    m_waiting.clear();
    m_assembling = false;
    m_context.SetStreamState(STREAM_RUNNING);
    return true;
}

void CAVSource_UDP::StopStream()
{
    if (!m_streaming)
        return;
    m_streaming = false;
    if (m_display) {
        m_display->Stop();
        m_display->CloseDecoder();
    }
    if (m_audioPlayer)
        m_audioPlayer->Stop();
}

void CAVSource_UDP::Handle(const Datagram& d)
{
    // Set before the media type is looked at, so a datagram of another type is ignored without
    // leaving a gap in the sequence.
    m_lastSequence = d.sequence;
    if (d.media == 0)
        HandleVideo(d);
    else if (d.media == 1)
        HandleAudio(d);
}

void CAVSource_UDP::HandleVideo(const Datagram& d)
{
    // A new start replaces an unfinished picture. Fragments of 1000, 1000 and 500 bytes marked
    // first, middle and last give a picture of 2504 bytes, start code included.
    if (d.position == kWhole || d.position == kFirst) {
        m_picture.assign(std::begin(kStartCode), std::end(kStartCode));
        m_pictureType = d.frameType;
        m_assembling = true;
    } else if (!m_assembling || d.position > kLast) {
        return;  // its first fragment is missing: the picture is dropped whole
    }
    m_picture.insert(m_picture.end(), d.payload, d.payload + d.payloadLength);
    if (d.position != kWhole && d.position != kLast)
        return;
    m_assembling = false;
    m_videoConduit->PutData(m_picture.data(), uint32_t(m_picture.size()), 1, 0, 0);
    // The frame type is the one of the first fragment, cut to its low four bits.
    RecordVideoFrame(uint8_t(m_pictureType & 0x0F), uint16_t(m_context.width.load()),
                     uint16_t(m_context.height.load()), IRecord::SystemTicks(), m_picture);
}

void CAVSource_UDP::HandleAudio(const Datagram& d)
{
    if (m_context.audioOn.load() && m_audioConduit) {
        // A player that falls behind loses the queued audio rather than adding delay: with 3073
        // bytes waiting, the conduit is emptied before the new frame goes in. The records below
        // get the frame even when audio is off.
        if (m_audioConduit->GetDataSize() > kAudioBacklog)
            m_audioConduit->Reset();
        m_audioConduit->PutData(d.payload, d.payloadLength, 1, 0, 0);
    }
    // The voice engine's head: 256, then the payload in 16-bit words.
    std::vector<uint8_t> block(4 + d.payloadLength);
    block[0] = 0x00;
    block[1] = 0x01;
    // Low byte first: 320 payload bytes are 160 words, so the head is 00 01 A0 00 (hex). A payload
    // is at most 4028 bytes, so the count fits 16 bits.
    block[2] = uint8_t((d.payloadLength / 2) & 0xFF);
    block[3] = uint8_t((d.payloadLength / 2) >> 8);
    std::memcpy(block.data() + 4, d.payload, d.payloadLength);
    RecordAudioFrame(d.audioType, block);
}

void* CAVSource_UDP::Run()
{
    std::vector<uint8_t> buffer(kMaxDatagram);
    while (!StopRequested()) {
        FlushStalledRecords();
        pollfd p{m_socket, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC: the result is the datagram's real length.
        const ssize_t n = ::recvfrom(m_socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (StopRequested())
            break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            WriteLog("recvfrom <=0\n");
            CloseSocket();
            Desynchronise();
            if (SetUpSocket() != 0) {
                if (!StopRequested())
                    m_context.SetStreamState(STREAM_GAVE_UP);
                break;
            }
            continue;
        }
        Datagram d;
        // A datagram of 5000 bytes reports n = 5000 although the buffer holds 4096, so the size
        // test drops it before Parse could read past the buffer.
        if (!FromSender(from) || size_t(n) > buffer.size() || !d.Parse(buffer.data(), size_t(n)))
            continue;

        if (!m_synchronised || d.streamId != m_streamId) {
            if (!d.StartsKeyFrame() || !StartStream(d))
                continue;
            if (d.streamId != m_streamId)
                BeginSession();  // another stream of the device
            m_streamId = d.streamId;
            m_synchronised = true;
            Handle(d);
        } else {
            // The signed difference survives the wrap of the counter: after 0xFFFFFFFF, sequence 0
            // is 1 ahead. After 10, a 10 or lower is dropped, 11 is handled and 13 waits.
            const int32_t ahead = int32_t(d.sequence - m_lastSequence);
            if (ahead <= 0)
                continue;  // older, or handled already
            if (ahead > 1) {
                // A second copy of a waiting datagram changes nothing, as emplace keeps the first.
                // The 128th waiting datagram gives up on the missing one.
                if (m_waiting.size() < kReorderSlots)
                    m_waiting.emplace(d.sequence, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
                if (m_waiting.size() >= kReorderLimit)
                    Desynchronise();  // the next key frame starts again
                continue;
            }
            Handle(d);
        }
        // Handle advances m_lastSequence, so the search moves on: with 12 and 13 waiting, the
        // arrival of 11 releases both, and the loop ends at the next gap.
        for (auto it = m_waiting.find(m_lastSequence + 1); it != m_waiting.end();
             it = m_waiting.find(m_lastSequence + 1)) {
            // Moved out before the erase because next points into these bytes. They passed Parse
            // before they were stored.
            const std::vector<uint8_t> bytes = std::move(it->second);
            m_waiting.erase(it);
            Datagram next;
            next.Parse(bytes.data(), bytes.size());
            Handle(next);
        }
    }
    return nullptr;
}

}  // namespace devlink
