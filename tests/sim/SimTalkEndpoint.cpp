/*
 * Plays the receiving end of talk sessions for tests, storing and decoding the audio until a read
 * fails or times out. ServeMctp and ServeRecorder each run a whole session on the calling thread
 * and block in socket reads, so they hold m_lock only between reads. Both add to the same decoded
 * and mu-law buffers, so sessions running at once mix their audio there. The scripted answer or
 * refusal is copied when an opening arrives, so a change affects later openings only.
 */
#include "sim/SimTalkEndpoint.h"

#include <cstdio>
#include <cstring>

#include "sim/SimConnection.h"
#include "voice/AvcodecVoice.h"
#include "voice/HiVoiceDecoder.h"

namespace devsim {
namespace {

constexpr int kIdleTimeoutMs = 10000;
constexpr size_t kOpenerBytes = 200;
constexpr size_t kRecorderFrame = 160;  // mu-law bytes of one 160-sample block
constexpr int kMulaw = 2;
constexpr int kG722 = 9;

// The casts through uint8_t keep a byte of 0x80 or more from being sign-extended over the higher
// bits: A4 00 00 00 gives 164. Four bytes must exist from `at` on.
uint32_t Le32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

}  // namespace

void SimTalkEndpoint::SetAnswer(const std::string& line)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_answer = line;
}

void SimTalkEndpoint::SetRecorderRefusal(const std::string& text)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_recorderRefusal = text;
}

// A payload that fails to decode goes into neither buffer, which keeps m_mulaw and m_decoded in
// step. m_lock is not recursive, so it must not be taken again here.
void SimTalkEndpoint::DecodeMulaw(const std::string& payload)
{
    int16_t pcm[kRecorderFrame];
    int samples = 0;
    if (avcodec_Voice_Dec("u", reinterpret_cast<const uint8_t*>(payload.data()), static_cast<int>(payload.size()),
                          pcm, static_cast<int>(kRecorderFrame), &samples) != 0)
        return;
    m_decoded.insert(m_decoded.end(), pcm, pcm + samples);
    m_mulaw += payload;
}

void SimTalkEndpoint::ServeMctp(SimConnection& connection, const std::string& request)
{
    const std::string command = request.substr(0, request.find(' '));
    std::string answer;
    int codec = kMulaw;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_openings.push_back(request);
        answer = m_answer;
    }
    int first = 0, accepted = 0;
    // "@0@1@2@" gives accepted 1 and codec 2. An answer that does not fit the pattern leaves
    // accepted at 0, so the session ends once the answer is written; one that stops after the
    // second value keeps the mu-law default.
    std::sscanf(answer.c_str(), "@%d@%d@%d@", &first, &accepted, &codec);
    if (!connection.Write(command + " MCTP/1.0 OK\n" + answer + "\n") || accepted != 1)
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_sessions;
        ++m_open;
    }
    // G.726 frames carry state from frame to frame: one decoder per session.
    tarvo::voice::HiVoiceDecoder decoder;
    // G.722 frames (codec 9) come without the engine's head; tests decode
    // them from Packets().
    const bool decodable = codec != kG722 && decoder.Reset(codec) == 0;
    for (;;) {
        std::string head;
        if (!connection.ReadExactly(8, kIdleTimeoutMs, head))
            break;
        SimTalkPacket packet;
        packet.lengthField = Le32(head, 0);
        packet.tick = Le32(head, 4);
        // The mask limits a frame to 1023 bytes, while lengthField keeps the whole word for the
        // tests.
        if (!connection.ReadExactly(packet.lengthField & 0x3FF, kIdleTimeoutMs, packet.frame))
            break;
        int16_t pcm[4096];
        int samples = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(packet.frame.data());
        std::lock_guard<std::mutex> g(m_lock);
        if (decodable &&
            decoder.Decode(bytes, static_cast<int>(packet.frame.size()), pcm, 4096, &samples) == 0) {
            m_decoded.insert(m_decoded.end(), pcm, pcm + samples);
            // A 164-byte frame adds 160 bytes here, as the engine's 4-byte head is skipped.
            if (codec == kMulaw && packet.frame.size() > 4)
                m_mulaw.append(packet.frame, 4);
        }
        // The move has to follow the decoding because bytes points into packet.frame. Frames that
        // were not decoded are stored too.
        m_packets.push_back(std::move(packet));
    }
    std::lock_guard<std::mutex> g(m_lock);
    --m_open;
}

void SimTalkEndpoint::ServeRecorder(SimConnection& connection, std::string pending)
{
    // The opener is a zero-filled 200-byte block.
    if (pending.size() < kOpenerBytes &&
        !connection.ReadExactly(kOpenerBytes - pending.size(), kIdleTimeoutMs, pending))
        return;
    const std::string opener = pending.substr(0, std::strlen(pending.c_str()));
    // Whatever was read beyond the block is already channel text: 203 pending bytes leave 3, and
    // the waits for the channel below are then skipped.
    pending.erase(0, kOpenerBytes);
    std::string refusal;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_openings.push_back(opener);
        refusal = m_recorderRefusal;
    }
    if (!refusal.empty()) {
        connection.Write(refusal);
        return;
    }
    std::string channel = pending;
    if (!connection.Write("ok") || (channel.empty() && connection.WaitReadable(kIdleTimeoutMs) <= 0))
        return;
    // The channel text arrives as one short write.
    if (channel.empty() && !connection.ReadExactly(1, kIdleTimeoutMs, channel))
        return;
    while (connection.WaitReadable(20) > 0 && channel.size() < 16)
        connection.ReadExactly(1, kIdleTimeoutMs, channel);
    // The peer should hold its audio back until this reply, since earlier bytes can be taken into
    // the channel text.
    if (!connection.Write("1"))
        return;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_channels.push_back(channel);
        ++m_sessions;
        ++m_open;
    }
    for (;;) {
        std::string frame;
        // A last block shorter than 160 bytes is dropped, not decoded.
        if (!connection.ReadExactly(kRecorderFrame, kIdleTimeoutMs, frame))
            break;
        std::lock_guard<std::mutex> g(m_lock);
        DecodeMulaw(frame);
    }
    std::lock_guard<std::mutex> g(m_lock);
    --m_open;
}

std::vector<std::string> SimTalkEndpoint::Openings() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_openings;
}

int SimTalkEndpoint::Sessions() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_sessions;
}

int SimTalkEndpoint::OpenSessions() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_open;
}

std::vector<SimTalkPacket> SimTalkEndpoint::Packets() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_packets;
}

std::vector<int16_t> SimTalkEndpoint::Decoded() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_decoded;
}

std::string SimTalkEndpoint::MulawStream() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_mulaw;
}

std::vector<std::string> SimTalkEndpoint::RecorderChannels() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_channels;
}

void SimTalkEndpoint::Clear()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_openings.clear();
    m_channels.clear();
    m_packets.clear();
    m_decoded.clear();
    m_mulaw.clear();
    // m_open is left alone because running sessions still decrement it when they end; zeroing it
    // would drive it negative.
    m_sessions = 0;
}

}  // namespace devsim
