/*
 * Picks out the packets at which decoding can begin. IsKey strips the interleaved header, the RTP
 * header with its extension, and the padding; StartsPicture then judges the payload by its NAL
 * unit types. The timestamp of the last hit is remembered, so of several qualifying packets in one
 * picture only the first counts, which relies on the packets passing through in stream order.
 */
#include "castlib/KeyPacketDetector.h"

namespace castlib {

namespace {

// 5 is an IDR slice, 7 and 8 are the sequence and picture parameter sets.
bool H264KeyType(unsigned type) { return type == 5 || type == 7 || type == 8; }
// 16 to 21 are the IRAP slices, 32 to 34 the video, sequence and picture parameter sets.
bool H265KeyType(unsigned type) { return (type >= 16 && type <= 21) || (type >= 32 && type <= 34); }

}  // namespace

bool KeyPacketDetector::StartsPicture(const uint8_t* p, size_t size) const
{
    if (m_videoCode == 96) {
        if (size < 1)
            return false;
        unsigned type = p[0] & 0x1Fu;
        if (type >= 1 && type <= 23)
            return H264KeyType(type);
        if (type == 24) {  // STAP-A: 16-bit sizes before each unit
            size_t at = 1;
            while (at + 3 <= size) {
                // For 18 00 02 67 42 the size at offset 1 is 2 and the unit begins with 0x67, type
                // 7, so the packet is a key. An empty or overlong unit ends the walk.
                size_t len = size_t(p[at]) << 8 | p[at + 1];
                if (len == 0 || at + 2 + len > size)
                    break;
                if (H264KeyType(p[at + 2] & 0x1Fu))
                    return true;
                at += 2 + len;
            }
            return false;
        }
        if (type == 28)  // FU-A: start fragment of a key unit
            return size >= 2 && (p[1] & 0x80) && H264KeyType(p[1] & 0x1Fu);
        return false;
    }
    // H.265: two-byte NAL header.
    if (size < 2)
        return false;
    // The type lies in the six bits above the lowest one: 0x40 gives 32.
    unsigned type = (p[0] >> 1) & 0x3Fu;
    if (type == 48) {  // aggregation packet
        size_t at = 2;
        while (at + 4 <= size) {
            size_t len = size_t(p[at]) << 8 | p[at + 1];
            if (len < 2 || at + 2 + len > size)
                break;
            if (H265KeyType((p[at + 2] >> 1) & 0x3Fu))
                return true;
            at += 2 + len;
        }
        return false;
    }
    if (type == 49)
        return size >= 3 && (p[2] & 0x80) && H265KeyType(p[2] & 0x3Fu);
    return H265KeyType(type);
}

bool KeyPacketDetector::IsKey(const uint8_t* frame, size_t size)
{
    if (m_videoCode != 96 && m_videoCode != 98)
        return true;
    // The smallest frame holds the fixed 12-byte RTP header; byte 1 is the interleaved channel,
    // and only channel 0 is examined.
    if (size < 4 + 12 || frame[1] != 0)
        return false;
    const uint8_t* rtp = frame + 4;
    size_t rtpSize = size - 4;
    size_t header = 12 + 4 * size_t(rtp[0] & 0x0F);
    // The extension length counts 32-bit words without its own four bytes: with no CSRC entries
    // and a length of 1, the payload starts at 12 + 4 + 4 = 20.
    if ((rtp[0] & 0x10) && rtpSize >= header + 4)  // header extension
        header += 4 + 4 * (size_t(rtp[header + 2]) << 8 | rtp[header + 3]);
    // Also catches an extension that claims more than the packet holds, before the subtraction
    // below could wrap.
    if (rtpSize <= header)
        return false;
    size_t payloadSize = rtpSize - header;
    if ((rtp[0] & 0x20) && payloadSize > rtp[rtpSize - 1])  // padding
        payloadSize -= rtp[rtpSize - 1];
    if (!StartsPicture(rtp + header, payloadSize))
        return false;
    uint32_t time = uint32_t(rtp[4]) << 24 | uint32_t(rtp[5]) << 16 | uint32_t(rtp[6]) << 8 | rtp[7];
    // m_haveKeyTime lets a first picture with timestamp 0 count.
    if (m_haveKeyTime && time == m_keyTime)
        return false;  // a later unit of the same picture
    m_haveKeyTime = true;
    m_keyTime = time;
    return true;
}

}  // namespace castlib
