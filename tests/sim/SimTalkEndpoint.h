#pragma once
// The talk and broadcast end of a simulated device. It answers the opening
// exchange, then reads what the device library sends until the peer or the
// server closes, and decodes it so tests can compare it with the source:
// - MCTP "CMD:TALK" / "CMD:BROADCAST": packets of an 8-byte head (frame
//   length in the low 10 bits, sender's tick) and a voice-engine frame of
//   the codec the answer named (G.722 frames, codec 9, without that head
//   and left undecoded);
// - the recorder's "vq_talk&<token>&end" opener (a 200-byte block): "ok",
//   the channel as text, "1", then bare G.711 mu-law payloads.
// Every member is safe from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devsim {

class SimConnection;

struct SimTalkPacket {
    uint32_t lengthField = 0;  // the head's first word as received
    uint32_t tick = 0;
    std::string frame;  // the voice-engine frame, head included
};


class SimTalkEndpoint {
public:
    // The answer's second line to the next openings ("@0@1@2@": accepted,
    // no replies, G.711 mu-law); the codec decoded is its third value.
    void SetAnswer(const std::string& line);
    // Refuses the recorder opener with this text instead of "ok" (empty: accept).
    void SetRecorderRefusal(const std::string& text);

    // After a "CMD:TALK" or "CMD:BROADCAST" request has been read whole.
    void ServeMctp(SimConnection& connection, const std::string& request);
    // After the first bytes of a recorder opener; `pending` holds those not
    // yet consumed (the opener's text included).
    void ServeRecorder(SimConnection& connection, std::string pending);

    // Openings received (requests, or recorder openers up to "&end").
    std::vector<std::string> Openings() const;
    // Sessions accepted, and those open now.
    int Sessions() const;
    int OpenSessions() const;
    std::vector<SimTalkPacket> Packets() const;
    // All decoded samples, in arrival order (8000 Hz).
    std::vector<int16_t> Decoded() const;
    // The G.711 mu-law payloads as received, for an outside decoder.
    std::string MulawStream() const;
    // The recorder channel texts received.
    std::vector<std::string> RecorderChannels() const;
    void Clear();

private:
    void DecodeMulaw(const std::string& payload);  // caller holds m_lock

    mutable std::mutex m_lock;  // guards every member below
    std::string m_answer = "@0@1@2@";
    std::string m_recorderRefusal;
    std::vector<std::string> m_openings;
    std::vector<std::string> m_channels;
    int m_sessions = 0;
    int m_open = 0;
    std::vector<SimTalkPacket> m_packets;
    std::vector<int16_t> m_decoded;
    std::string m_mulaw;
};

}  // namespace devsim
