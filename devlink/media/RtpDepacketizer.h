#pragma once
// Turns the RTP packets of one video stream into whole coded pictures:
// H.264 (RFC 6184: single NAL units, STAP-A, FU-A), H.265 (RFC 7798: single
// units, aggregation and fragmentation units) and JPEG (RFC 2435, with the
// JPEG header rebuilt in front of the scan data). H.264 and H.265 pictures
// are Annex B byte streams with 4-byte start codes.
//
// A picture ends on the RTP marker bit, or when a packet with another time
// stamp arrives first. Key frames start with the stream's parameter sets:
// in-band ones, or the SDP's put in front of an IDR (H.265 also CRA) picture
// that arrives without them.
//
// One object per stream, used by one thread (the thread that receives the
// stream's packets); the sink runs on that thread inside Depacketize.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace devlink {

// The state of the picture being assembled, as the owner sees it when a
// picture is complete.
struct RtpFrameInfo {
    uint8_t type = 0;               // NAL unit type of the picture; 7 once it starts a key frame
    uint8_t parameterSetsSeen = 0;  // set at the first key frame start; 0: nothing is passed on
    bool frameComplete = false;
    bool firstKeyFrame = false;  // set once, at the first key frame start
    int32_t length = 0;          // bytes assembled so far
    uint32_t timestamp = 0;      // RTP time stamp of the picture (90 kHz)
};

class RtpDepacketizer {
public:
    enum class Codec { H264,
                       H265,
                       Jpeg };

    // Bytes the owner may write in front of a picture handed to the sink
    // (the record frame header).
    static constexpr int kHeadroom = 12;

    // Called for each complete picture once parameter sets have been seen.
    // `picture` stays valid until the sink returns, with kHeadroom writable
    // bytes in front of it. info.type is 7 for key frames.
    using FrameSink = std::function<void(const RtpFrameInfo& info, uint8_t* picture, int length)>;

    // 96 H.264, 98 H.265, anything else JPEG (the context's video type).
    static Codec CodecOfVideoType(uint8_t videoType);

    RtpDepacketizer(Codec codec, FrameSink sink);

    // The SDP's decoded parameter sets in stream order (H.264 SPS, PPS;
    // H.265 VPS, SPS, PPS), put in front of key pictures that lack them.
    // At most 100 bytes of start codes and sets are kept; a set that does
    // not fit is cut.
    void SetParameterSets(const std::vector<std::string>& sets);

    // Where the payload of an RTP packet lies past its CSRC list and header
    // extension and before its padding. False for a packet that is not
    // version 2, is cut short or carries no payload.
    static bool RtpPayload(const uint8_t* packet, int length, int* offset, int* size);

    // Takes one RTP packet (header included). True when its payload was
    // used; false for malformed, late, repeated or unsupported packets.
    bool Depacketize(const uint8_t* packet, int length);

    // After the owner could not take a picture: nothing more is passed on
    // until the next key frame.
    void ClearParameterSetsSeen() { m_info.parameterSetsSeen = 0; }

    // Largest picture kept (bytes); a longer one is abandoned and logged.
    int MaxPicture() const { return m_maxPicture; }

private:
    // One NAL unit of a single-unit or aggregation packet.
    bool TakeNal(const uint8_t* nal, int length);
    bool TakeH264(const uint8_t* payload, int length);
    bool TakeH265(const uint8_t* payload, int length);
    bool TakeJpeg(const uint8_t* payload, int length, bool marker);
    bool IsKeyStartType(int type) const;
    bool IsParameterSetType(int type) const;
    int NalType(const uint8_t* nal) const;
    void StartPicture();
    void MarkKeyStart();
    // Drops the picture until the next unit start.
    void DropUnit();
    // Puts the SDP's sets in front of a key picture when nothing is there.
    void PrefixParameterSets(int type);
    // Appends to the picture; past MaxPicture abandons it and writes the log
    // line numbered tooLargeLine.
    bool Append(const void* data, int length, int tooLargeLine);
    void Complete();

    Codec m_codec;
    FrameSink m_sink;
    std::vector<uint8_t> m_buffer;  // kHeadroom bytes, then the picture
    int m_maxPicture;
    std::string m_prefix;  // start codes and SDP parameter sets

    RtpFrameInfo m_info;
    bool m_started = false;  // a packet has been seen
    uint16_t m_lastSequence = 0;
    bool m_loss = false;              // a packet was lost since the last NAL start
    bool m_dropUntilStart = false;    // the current NAL unit is being dropped
    bool m_inFragment = false;        // a fragmented NAL unit is open
    bool m_keyPicture = false;        // the picture starts a key frame
    bool m_hasParameterSets = false;  // the picture holds parameter sets
    int m_pictureType = 0;            // last slice type of the picture
    bool m_hasSlice = false;          // the picture holds a slice
    int m_jpegScanBytes = 0;          // JPEG: scan bytes taken so far
    bool m_dropPicture = false;       // a picture grew too large: drop its packets
    uint32_t m_dropTimestamp = 0;     // the time stamp of that picture
};

}  // namespace devlink
