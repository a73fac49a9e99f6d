/*
 * Downloads one recorded clip over a socket and stores it as AVI. The clip thread enters at
 * ThreadBody; Download then connects, prepares the output path, runs the opening exchange in Begin
 * and reads blocks until a zero length, a failure or the stop flag. Video frames of a block are
 * written as they came and its audio is turned into PCM first where needed, both through AviParts,
 * which moves on to another file when one is full. The socket is a local of Download; m_socket
 * shows it to Stop, under m_socketLock, so that another thread can break a receive.
 */
#include "media/CAVSourceClip_Remote.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "media/Base64.h"
#include "media/BackupBlock.h"
#include "media/CAudioDec.h"
#include "media/RecordPath.h"
#include "muxkit/AviWriter.h"
#include "voice/VoiceTypes.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {
namespace {

constexpr unsigned long kConnectTimeoutMs = 3000;
constexpr unsigned long kSendTimeoutMs = 1000;
constexpr unsigned long kReceiveTimeoutMs = 3000;
// Room for one block's decoded audio. A-law and mu-law carry one sample per byte, so this takes
// 25600 input bytes, 3.2 s at 8000 Hz.
constexpr size_t kPcmSamples = 25600;  // 51200 bytes

// Little-endian whatever the host's byte order, and p needs no alignment: 10 00 00 05 (hex) gives
// 0x05000010, which Download reads as length 16 at 5 percent.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool SendText(CVQWirelib& socket, const std::string& text)
{
    return socket.SendFull(text.data(), int(text.size()), int(kSendTimeoutMs)) == 1;
}

// Receives until `marker` has arrived, at most 1023 bytes, within the
// receive time-out; what came.
std::string ReceiveUntil(CVQWirelib& socket, const char* marker)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs);
    char buf[1024];
    while (text.size() < 1023 && text.find(marker) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // A wait that brings nothing goes back to the loop condition, so the deadline is checked
        // again.
        if (socket.SelectRead(100) <= 0)
            continue;
        int n = 0;
        // The room shrinks as text grows, which keeps the 1023 limit. The loop searches the whole
        // text each time, so a marker split over two receives is still found.
        if (socket.Recv(buf, int(1023 - text.size()), n) != 1 || n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    return text;
}

// An AVI output of one or more parts.
class AviParts {
public:
    explicit AviParts(std::function<std::string(int)> pathOf) : m_pathOf(std::move(pathOf)) {}
    ~AviParts() { Close(); }

    // Starts the next part, closing the current one first. The picture and sound settings are kept
    // because Write has to open later parts with the same ones.
    bool Open(int width, int height, int fps, int rate)
    {
        Close();
        const std::filesystem::path path = NativeRecordPath(m_pathOf(m_parts));
        m_file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (!m_file)
            return false;
        // Counted after the file has opened, so a failed open uses up no part number.
        ++m_parts;
        m_width = width;
        m_height = height;
        m_fps = fps;
        m_rate = rate;
        m_avi = avi_tag{};
        m_avi.file = m_file;
        AVI_set_video(&m_avi, width, height, fps, "H264");
        AVI_set_audio(&m_avi, 1, rate, 16, 1);
        return AVI_Init(&m_avi) == 0;
    }
    void Close()
    {
        if (!m_file)
            return;
        // The writer works on the same FILE, so it must finish before fclose. The null m_file
        // afterwards turns a second Close into a no-op.
        AVI_close(&m_avi);
        std::fclose(m_file);
        m_file = nullptr;
    }
    // Writes into the current part, or a new one when it is full. False
    // when the file cannot be written.
    bool Write(bool audio, const uint8_t* data, uint32_t length, uint32_t timeMs)
    {
        // A result of -2 means the part is full: Open starts the next one and the same data is
        // tried again there. Two tries are the limit, so data that no part accepts fails instead
        // of opening files without end.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int r = audio ? AVI_write_audio(&m_avi, data, long(length), long(timeMs))
                                : AVI_write_frame(&m_avi, data, long(length), long(timeMs));
            if (r == 0)
                return true;
            if (r != -2 || !Open(m_width, m_height, m_fps, m_rate))
                return false;
        }
        return false;
    }

private:
    std::function<std::string(int)> m_pathOf;
    std::FILE* m_file = nullptr;
    avi_tag m_avi{};
    int m_parts = 0;
    int m_width = 0, m_height = 0, m_fps = 0, m_rate = 0;
};

}  // namespace

CAVSourceClip_Remote::CAVSourceClip_Remote(const Request& request, std::string destination, intptr_t user)
    : CAVSourceClip(std::move(destination), user), m_request(request)
{
}

// The thread uses members of this class, so it has to end before they are destroyed; the base
// destructor would be too late.
CAVSourceClip_Remote::~CAVSourceClip_Remote()
{
    if (IsRunning())
        Stop();
}

void CAVSourceClip_Remote::Stop()
{
    // Set before the interrupt: Download checks the flag when a receive fails, and would otherwise
    // report kBadSource for a plain stop.
    m_stop = true;
    {
        // A silent recorder would hold the receive for its whole time-out.
        std::lock_guard lock(m_socketLock);
        if (m_socket)
            m_socket->InterruptReceive();
    }
    // Waits with the lock released, because Download takes it on its way out to clear m_socket;
    // holding it here would block both threads.
    Wait(kInfinite);
}

void* CAVSourceClip_Remote::ThreadBody()
{
    ThreadStarted();
    Download();
    return nullptr;
}

int CAVSourceClip_Remote::Begin(CVQWirelib& socket, int& height, int& width, int& rate, int& fps, int& audioForm)
{
    const std::string credentials = m_request.user + ":" + m_request.password;
    if (!SendText(socket, "vq_backup&" + EncodeLoginToken(credentials.data(), credentials.size()) + "&end"))
        return kBadSource;
    // Two bytes are received into three, so the last stays zero and ends the string for strstr.
    char ok[3] = {};
    if (socket.RecvFull(ok, 2) != 2 || std::strstr(ok, "ok") == nullptr)
        return kBadSource;
    if (!SendText(socket, "INIT&" + std::to_string(m_request.channel) + "&0&" + m_request.begin + "&" +
                              m_request.end + "&END"))
        return kBadSource;
    const std::string reply = ReceiveUntil(socket, "END");
    int unused1 = 0, unused2 = 0;
    char tail[4] = {};
    // Height comes before width: "OK&1080&1920&8000&25&16&0&0&END" gives 1920x1080, 8000 Hz, 25
    // fps, A-law. All eight conversions must succeed, so a reply cut short by the time-out is
    // refused; %3s keeps tail within its four bytes.
    if (std::sscanf(reply.c_str(), "OK&%d&%d&%d&%d&%d&%d&%d&%3s", &height, &width, &rate, &fps, &unused1,
                    &audioForm, &unused2, tail) != 8 ||
        std::strcmp(tail, "END") != 0 || width <= 0 || height <= 0)
        return kBadSource;
    // Download divides by fps, so it must not leave here as zero.
    if (fps <= 0 || fps > 60)
        fps = 30;
    if (rate <= 0)
        rate = 8000;
    return SendText(socket, "START&END") ? 0 : kBadSource;
}

void CAVSourceClip_Remote::Download()
{
    CVQWirelib socket(0);
    {
        std::lock_guard lock(m_socketLock);
        m_socket = &socket;
    }
    // Declared after the socket and so destroyed before it: on each return m_socket is null before
    // the socket goes away, and Stop never reaches a dead one.
    struct Forget {
        CAVSourceClip_Remote& clip;
        ~Forget()
        {
            std::lock_guard lock(clip.m_socketLock);
            clip.m_socket = nullptr;
        }
    } forget{*this};
    if (socket.Create(m_request.host.c_str(), m_request.port, kConnectTimeoutMs, kSendTimeoutMs,
                      kReceiveTimeoutMs) != 1) {
        Report(kBadSource, 0);
        return;
    }
    if (socket.Connect() != 1) {
        Report(kConnectFailed, 0);
        return;
    }
    // Checked before Begin, so the recorder is not asked for a clip that has nowhere to go.
    if (NativeRecordPath(m_destination).empty() || !PrepareRecordPath(m_destination)) {
        Report(kBadOutput, 0);
        return;
    }
    int height = 0, width = 0, rate = 0, fps = 0, audioForm = 0;
    if (const int failed = Begin(socket, height, width, rate, fps, audioForm)) {
        Report(failed, 0);
        return;
    }
    // Its destructor closes the current part on the early returns below.
    AviParts output([this](int part) { return PartPath(part, ".avi"); });
    if (!output.Open(width, height, fps, rate)) {
        Report(kBadOutput, 0);
        return;
    }
    // Audio form 0 A-law and 1 mu-law are decoded, 3 is PCM already.
    CAudioDec decoder;
    const int audioType = audioForm == 0   ? tarvo::voice::kAudioAlaw
                          : audioForm == 1 ? tarvo::voice::kAudioUlaw
                          : audioForm == 3 ? tarvo::voice::kAudioPcm
                                           : -1;
    // An unknown form (-1) or a decoder that does not open only loses the sound; the video is
    // still written.
    const bool audio = audioType == tarvo::voice::kAudioPcm || (audioType > 0 && decoder.Open(audioType));

    std::vector<uint8_t> block(kMaxBlock);
    std::vector<int16_t> pcm(kPcmSamples);
    BackupBlock parsed;
    int reported = 0;
    uint32_t frames = 0;
    uint32_t lastTimeMs = 0;
    // The sender's frame times: 32-bit microseconds, which wrap every 71.6
    // minutes; counted on across the wrap from the first one.
    bool haveSenderTime = false;
    uint32_t lastSenderUs = 0;
    int64_t senderClockUs = 0;
    while (!m_stop) {
        uint8_t head[4];
        if (socket.RecvFull(reinterpret_cast<char*>(head), 4) != 4) {
            if (m_stop)
                break;              // the receive Stop ended
            Report(kBadSource, 0);  // closed or silent before the end marker
            return;
        }
        const uint32_t word = U32(head);
        const uint32_t length = word & 0xFFFFFF;
        if (length == 0)
            break;
        // The header can announce up to 16777215 bytes, more than the buffer holds, so the length
        // is checked before the receive.
        if (length > block.size() || socket.RecvFull(reinterpret_cast<char*>(block.data()), int(length)) != long(length) ||
            !parsed.Parse(block.data(), length)) {
            if (m_stop)
                break;
            Report(kBadSource, 0);
            return;
        }
        const int percent = int(word >> 24);
        if (percent > reported) {
            reported = percent;
            Report(kProgress, percent);
        }
        for (const BackupBlock::Frame& f : parsed.Frames()) {
            // The sender's frame time, else the announced frame rate.
            if (f.timeUs != 0) {
                // The signed 32-bit difference carries the clock over the wrap: from 4294967000 to
                // 704 it is +1000 us. A small step back comes out negative in the same way, hence
                // the floor at 0 below.
                senderClockUs = haveSenderTime ? senderClockUs + int32_t(f.timeUs - lastSenderUs) : f.timeUs;
                haveSenderTime = true;
                lastSenderUs = f.timeUs;
                lastTimeMs = uint32_t(std::max<int64_t>(senderClockUs, 0) / 1000);
            } else {
                // Frame 50 at 25 fps gets 2000 ms; the product is 64-bit so that long clips do not
                // overflow it.
                lastTimeMs = uint32_t(uint64_t(frames) * 1000 / uint32_t(fps));
            }
            ++frames;
            if (!output.Write(false, f.data, f.length, lastTimeMs)) {
                Report(kBadOutput, 0);
                return;
            }
        }
        // Audio has no time of its own here and takes that of the latest video frame, or 0 before
        // the first.
        if (audio && parsed.AudioLength() != 0) {
            const uint8_t* samples = parsed.Audio();
            int bytes = int(parsed.AudioLength());
            if (audioType != tarvo::voice::kAudioPcm) {
                // Goes in as the buffer size in bytes and is read back as the number of bytes
                // decoded.
                int room = int(pcm.size() * 2);
                if (decoder.Decode(audioType, parsed.Audio(), bytes, pcm.data(), &room) != 0)
                    continue;  // skipped
                samples = reinterpret_cast<const uint8_t*>(pcm.data());
                bytes = room;
            }
            if (!output.Write(true, samples, uint32_t(bytes), lastTimeMs)) {
                Report(kBadOutput, 0);
                return;
            }
        }
    }
    // Closed before kDone is reported, so whoever gets that report finds the file complete. The
    // result of the STOP text is ignored, as the clip is already stored.
    output.Close();
    SendText(socket, "STOP&END");
    Report(kDone, 0);
}

}  // namespace devlink
