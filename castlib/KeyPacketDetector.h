#pragma once
// Decides which interleaved RTP frames of a source's video start a picture a
// new viewer can decode from. One object per source, used by its thread.
//
// A key packet is the first packet of an access unit (RTP timestamp) that
// carries a parameter set or the start of an IDR/IRAP picture, in a single
// NAL unit packet, an aggregation packet (STAP-A, H.265 AP) or a
// fragmentation unit (FU-A, H.265 FU) with its start bit set. Motion JPEG
// and video codes without a rule: every packet.

#include <cstddef>
#include <cstdint>

namespace castlib {

class KeyPacketDetector {
public:
    // videoCode: 96 H.264, 98 H.265, 26 JPEG, anything else: no rule.
    explicit KeyPacketDetector(int videoCode) : m_videoCode(videoCode) {}

    // frame: the 4-byte "$" header followed by the RTP packet.
    bool IsKey(const uint8_t* frame, size_t size);

private:
    bool StartsPicture(const uint8_t* payload, size_t size) const;

    int m_videoCode;
    bool m_haveKeyTime = false;
    uint32_t m_keyTime = 0;  // RTP timestamp of the last key packet
};

}  // namespace castlib
