/*
 * Reassembles video pictures from RTP packets and hands them to the sink. Depacketize checks the
 * packet and its sequence number, settles which picture it belongs to and passes the payload to
 * the codec's Take method. H.264 and H.265 units get a start code in front, JPEG scans a rebuilt
 * header. Everything is gathered by Append in one buffer, and Complete hands it on at the marker
 * bit or when the timestamp changes. m_loss, m_dropUntilStart and m_dropPicture carry the state
 * after a gap or an oversized picture, so packets must be given in the order of arrival.
 */
#include "media/RtpDepacketizer.h"

#include <algorithm>
#include <cstring>

#include "core/DebugLog.h"
#include "media/JpegTables.h"

namespace devlink {

namespace {

constexpr int kMaxCodedPicture = 1048575;
constexpr int kMaxJpegPicture = 4194303;
constexpr int kMaxPrefix = 100;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// The numbers of the "frame too large" log lines: single units, start
// fragments, other fragments.
constexpr int kSingleTooLarge = 137;
constexpr int kStartTooLarge = 195;
constexpr int kFragmentTooLarge = 228;

// The two 64-byte tables of RFC 2435 for quality factor q (1..99).
void MakeQuantTables(int q, uint8_t out[128])
{
    // The clamp also keeps 0 from being a divisor. Quality 25 gives scale 200 (values doubled), 50
    // gives 100 (tables unchanged) and 99 gives 2.
    int factor = std::clamp(q, 1, 99);
    int scale = factor < 50 ? 5000 / factor : 200 - factor * 2;
    for (int i = 0; i < 64; ++i) {
        const int natural = jpeg::kZigZag[i];  // the tables go out in zig-zag order
        // Held to 1..255 because each entry is written as one byte and a quantiser of 0 is not
        // valid.
        out[i] = static_cast<uint8_t>(
            std::clamp((jpeg::kLumaQuant[natural] * scale + 50) / 100, 1, 255));
        out[64 + i] = static_cast<uint8_t>(
            std::clamp((jpeg::kChromaQuant[natural] * scale + 50) / 100, 1, 255));
    }
}

void PutHuffman(std::vector<uint8_t>& out, int tableClass, int id, const jpeg::HuffSpec& huff)
{
    // The segment length counts its own 2 bytes, the class/id byte, the 16 code counts and the
    // values: 12 values give 31.
    int size = 3 + 16 + huff.count;
    out.insert(out.end(), {0xFF, 0xC4, static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size & 0xFF),
                           static_cast<uint8_t>((tableClass << 4) | id)});
    out.insert(out.end(), huff.bits, huff.bits + 16);
    out.insert(out.end(), huff.values, huff.values + huff.count);
}

// The JFIF header of RFC 2435 Appendix A for a picture of the given type
// (0: 4:2:2, 1: 4:2:0), size and restart interval.
std::vector<uint8_t> MakeJpegHeader(int type, int width, int height, const uint8_t tables[128],
                                    int restartInterval)
{
    std::vector<uint8_t> h = {0xFF, 0xD8};
    for (int t = 0; t < 2; ++t) {
        // 0x43 is 67: 2 length bytes, 1 id byte and 64 table entries.
        h.insert(h.end(), {0xFF, 0xDB, 0x00, 0x43, static_cast<uint8_t>(t)});
        h.insert(h.end(), tables + t * 64, tables + t * 64 + 64);
    }
    if (restartInterval) {
        h.insert(h.end(), {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(restartInterval >> 8),
                           static_cast<uint8_t>(restartInterval & 0xFF)});
    }
    // The type only changes the luma sampling byte: 0x21 is two blocks across and one down, 0x22
    // two each way. Both chroma components use quantisation table 1.
    h.insert(h.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8),
                       static_cast<uint8_t>(height & 0xFF), static_cast<uint8_t>(width >> 8),
                       static_cast<uint8_t>(width & 0xFF), 0x03,
                       0x01, static_cast<uint8_t>(type == 0 ? 0x21 : 0x22), 0x00,
                       0x02, 0x11, 0x01,
                       0x03, 0x11, 0x01});
    PutHuffman(h, 0, 0, jpeg::kDcLuma);
    PutHuffman(h, 1, 0, jpeg::kAcLuma);
    PutHuffman(h, 0, 1, jpeg::kDcChroma);
    PutHuffman(h, 1, 1, jpeg::kAcChroma);
    // The header ends with the start-of-scan segment, so the payload bytes of the packets can
    // follow it directly.
    h.insert(h.end(), {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11,
                       0x00, 0x3F, 0x00});
    return h;
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

// Any value other than 96 and 98 counts as JPEG, unknown ones included.
RtpDepacketizer::Codec RtpDepacketizer::CodecOfVideoType(uint8_t videoType)
{
    if (videoType == 96) return Codec::H264;
    if (videoType == 98) return Codec::H265;
    return Codec::Jpeg;
}

RtpDepacketizer::RtpDepacketizer(Codec codec, FrameSink sink)
    : m_codec(codec),
      m_sink(std::move(sink)),
      m_maxPicture(codec == Codec::Jpeg ? kMaxJpegPicture : kMaxCodedPicture)
{
    // Allocated once at full size, so Append never has to grow it. The picture starts after
    // kHeadroom bytes, which are left free in front of it.
    m_buffer.resize(static_cast<size_t>(kHeadroom + m_maxPicture + 1));
}

void RtpDepacketizer::SetParameterSets(const std::vector<std::string>& sets)
{
    m_prefix.clear();
    for (const std::string& set : sets) {
        // Leaves room for a start code and at least one byte of the set, and the cut below keeps
        // the whole prefix within kMaxPrefix. Sets of 30 and 8 bytes give 34 + 12 = 46 bytes.
        if (m_prefix.size() + 4 >= kMaxPrefix) break;
        m_prefix.append(reinterpret_cast<const char*>(kStartCode), 4);
        m_prefix.append(set.substr(0, kMaxPrefix - m_prefix.size()));
    }
}

int RtpDepacketizer::NalType(const uint8_t* nal) const
{
    // H.264 keeps the type in the low five bits (0x65 is 5), H.265 in bits 1 to 6 of its first
    // byte (0x40 is 32).
    return m_codec == Codec::H264 ? (nal[0] & 0x1F) : ((nal[0] >> 1) & 0x3F);
}

bool RtpDepacketizer::IsKeyStartType(int type) const
{
    if (m_codec == Codec::H264) return type == 5;
    return type == 19 || type == 20 || type == 21;  // IDR_W_RADL, IDR_N_LP, CRA
}

bool RtpDepacketizer::IsParameterSetType(int type) const
{
    if (m_codec == Codec::H264) return type == 7 || type == 8;
    return type >= 32 && type <= 34;
}

// Forgets the picture being gathered but keeps its timestamp, parameterSetsSeen and the loss and
// drop flags. Callers that restart after a loss clear those flags themselves.
void RtpDepacketizer::StartPicture()
{
    m_info.length = 0;
    m_info.frameComplete = false;
    m_info.type = 0;
    m_keyPicture = false;
    m_hasParameterSets = false;
    m_pictureType = 0;
    m_hasSlice = false;
    m_jpegScanBytes = 0;
}

// Also discards what the picture already held. Later fragments are then ignored until a new unit
// starts.
void RtpDepacketizer::DropUnit()
{
    StartPicture();
    m_dropUntilStart = true;
    m_inFragment = false;
}

// parameterSetsSeen is set once and stays set; until then Complete hands nothing to the sink, so a
// decoder isn't started in the middle of a group of pictures.
void RtpDepacketizer::MarkKeyStart()
{
    m_keyPicture = true;
    if (!m_info.parameterSetsSeen) {
        m_info.parameterSetsSeen = 1;
        m_info.firstKeyFrame = true;
    }
}

// Supplies the sets from SetParameterSets when a key picture arrives without its own. It must run
// before the slice's start code is appended and before m_hasSlice is set, or the sets would come
// too late or not at all.
void RtpDepacketizer::PrefixParameterSets(int type)
{
    // Only in front of the first slice: delimiters and SEI may come first.
    if (!IsKeyStartType(type) || m_hasParameterSets || m_hasSlice || m_prefix.empty())
        return;
    if (!Append(m_prefix.data(), static_cast<int>(m_prefix.size()), kStartTooLarge)) return;
    m_hasParameterSets = true;
    MarkKeyStart();
}

bool RtpDepacketizer::Append(const void* data, int length, int tooLargeLine)
{
    if (length < 0) return false;
    // This is the only guard of the buffer, so all writes have to come through here. Too large a
    // picture is emptied and remembered by its timestamp, by which Depacketize refuses its
    // remaining packets.
    if (m_info.length + length > m_maxPicture) {
        WriteLog("__%d__line,the frame length:%d,is larger than 1 M\n", tooLargeLine,
                 m_info.length + length);
        // The rest of this picture is dropped too.
        m_dropPicture = true;
        m_dropTimestamp = m_info.timestamp;
        StartPicture();
        return false;
    }
    std::memcpy(m_buffer.data() + kHeadroom + m_info.length, data, static_cast<size_t>(length));
    m_info.length += length;
    return true;
}

void RtpDepacketizer::Complete()
{
    if (m_info.length > 0) {
        m_info.frameComplete = true;
        // Key pictures are reported as type 7 for every codec, others with the type of their last
        // slice.
        m_info.type = m_keyPicture ? 7 : static_cast<uint8_t>(m_pictureType);
        // The sink gets a pointer into the shared buffer, which the next picture overwrites, so it
        // must use or copy the bytes before it returns.
        if (m_info.parameterSetsSeen && m_sink)
            m_sink(m_info, m_buffer.data() + kHeadroom, m_info.length);
    }
    StartPicture();
}

bool RtpDepacketizer::RtpPayload(const uint8_t* packet, int length, int* offset, int* size)
{
    // Fixed header, CSRC list, extension and padding (RFC 3550 5.1, 5.3.1).
    if (!packet || length < 12 || (packet[0] >> 6) != 2) return false;
    // The low four bits count 4-byte CSRC entries. With first byte 0x92 (extension, two entries)
    // the extension starts at 20; if its length field says 3 words, the payload starts at 20 + 4 +
    // 12 = 36.
    int at = 12 + 4 * (packet[0] & 0x0F);
    if (packet[0] & 0x10) {
        if (at + 4 > length) return false;
        at += 4 + 4 * Be16(packet + at + 2);
    }
    int end = length;
    if (packet[0] & 0x20) {
        // The last byte counts the padding including itself, so 0 can't be right.
        if (packet[length - 1] == 0) return false;
        end -= packet[length - 1];
    }
    // Also catches CSRC entries, an extension or padding that claim more than the packet holds.
    if (at >= end) return false;
    *offset = at;
    *size = end - at;
    return true;
}

bool RtpDepacketizer::Depacketize(const uint8_t* packet, int length)
{
    int offset = 0, size = 0;
    if (!RtpPayload(packet, length, &offset, &size)) return false;
    bool marker = (packet[1] & 0x80) != 0;
    uint16_t sequence = Be16(packet + 2);
    uint32_t timestamp = (static_cast<uint32_t>(packet[4]) << 24) | (packet[5] << 16) |
                         (packet[6] << 8) | packet[7];

    if (m_info.frameComplete) StartPicture();
    if (!m_started) {
        m_started = true;
        // Acts as if the packet before had arrived, so the first one is not taken for a loss. The
        // cast makes 0 follow 65535.
        m_lastSequence = static_cast<uint16_t>(sequence - 1);
    }
    if (sequence != static_cast<uint16_t>(m_lastSequence + 1)) {
        // The backward distance is taken modulo 65536. After 10, packet 8 gives 2 and is late;
        // after 65535, packet 1 gives 65534 and is a gap going forward.
        if (static_cast<uint16_t>(m_lastSequence - sequence) < 32768) return false;  // late or repeated
        m_loss = true;
    }
    m_lastSequence = sequence;

    // Comes after the sequence update, so the refused packets don't look like a loss when the next
    // picture starts.
    if (m_dropPicture) {
        if (timestamp == m_dropTimestamp) return false;
        m_dropPicture = false;
    }
    // A packet of another picture ends the one being assembled.
    if (m_info.length > 0 && timestamp != m_info.timestamp) Complete();
    // Set only after Complete, so the finished picture goes out with its own timestamp.
    if (m_info.length == 0) m_info.timestamp = timestamp;

    const uint8_t* payload = packet + offset;
    bool taken = false;
    switch (m_codec) {
    case Codec::H264: taken = TakeH264(payload, size); break;
    case Codec::H265: taken = TakeH265(payload, size); break;
    // TakeJpeg handles the marker itself, because an end marker may have to be added before
    // Complete.
    case Codec::Jpeg: return TakeJpeg(payload, size, marker);
    }
    if (marker) Complete();
    return taken;
}

bool RtpDepacketizer::TakeNal(const uint8_t* nal, int length)
{
    if (length < (m_codec == Codec::H264 ? 1 : 2)) return false;
    if (m_loss || m_dropUntilStart) {
        // A packet was lost: the picture restarts at this unit.
        StartPicture();
        m_loss = false;
        m_dropUntilStart = false;
    }
    m_inFragment = false;
    int type = NalType(nal);
    if (IsParameterSetType(type)) {
        // The first set of a picture, SPS in H.264 or VPS in H.265, already marks it as a key
        // picture. The two numbers can't be confused, as IsParameterSetType has filtered by codec.
        if (!m_hasParameterSets && (type == 7 || type == 32)) MarkKeyStart();
        m_hasParameterSets = true;
    } else if (IsKeyStartType(type)) {
        PrefixParameterSets(type);
        if (m_hasParameterSets) MarkKeyStart();
    }
    // Only slices set the picture type; parameter sets, SEI and delimiters leave it alone.
    if (m_codec == Codec::H264 ? (type >= 1 && type <= 5) : type <= 31) {
        m_pictureType = type;
        m_hasSlice = true;
    }
    if (!Append(kStartCode, 4, kSingleTooLarge)) return false;
    return Append(nal, length, kSingleTooLarge);
}

bool RtpDepacketizer::TakeH264(const uint8_t* payload, int size)
{
    int type = payload[0] & 0x1F;
    if (type >= 1 && type <= 23) return TakeNal(payload, size);
    if (type == 24) {
        // STAP-A: 16-bit sizes, each followed by one NAL unit.
        bool any = false;
        // Starts behind the one-byte aggregation header. Units of 10 and 4 bytes have their size
        // fields at 1 and 13, and the payload ends at 19. A bad size ends the loop, but units
        // taken before it stay.
        for (int at = 1; at + 2 <= size;) {
            int n = Be16(payload + at);
            at += 2;
            if (n == 0 || at + n > size) break;
            any |= TakeNal(payload + at, n);
            at += n;
        }
        return any;
    }
    if (type != 28 || size < 3) return false;  // FU-A only
    uint8_t fu = payload[1];
    // Rebuilds the unit's own header, which fragments don't carry whole: the top three bits come
    // from the first byte, the type from the second. 0x7C and 0x85 give 0x65, an IDR slice.
    uint8_t header = static_cast<uint8_t>((payload[0] & 0xE0) | (fu & 0x1F));
    // The start bit: a new unit begins, so a loss before it costs only what was gathered so far.
    if (fu & 0x80) {
        if (m_loss || m_dropUntilStart) {
            StartPicture();
            m_loss = false;
            m_dropUntilStart = false;
        }
        int nalType = header & 0x1F;
        PrefixParameterSets(nalType);
        if (IsKeyStartType(nalType) && m_hasParameterSets) MarkKeyStart();
        m_pictureType = nalType;
        m_hasSlice = true;
        if (!Append(kStartCode, 4, kStartTooLarge) || !Append(&header, 1, kStartTooLarge))
            return false;
        m_inFragment = true;
        return Append(payload + 2, size - 2, kStartTooLarge);
    }
    if (m_loss || m_dropUntilStart || !m_inFragment) {
        // The rest of a unit whose start or middle was lost, and the picture
        // that holds it.
        DropUnit();
        return true;
    }
    // The end bit. A further fragment without a new start is then dropped as a stray.
    if (fu & 0x40) m_inFragment = false;
    return Append(payload + 2, size - 2, kFragmentTooLarge);
}

bool RtpDepacketizer::TakeH265(const uint8_t* payload, int size)
{
    if (size < 2) return false;
    int type = (payload[0] >> 1) & 0x3F;
    if (type <= 47) return TakeNal(payload, size);
    if (type == 48) {
        // Aggregation packet without DONL: 16-bit sizes, each followed by one unit.
        bool any = false;
        for (int at = 2; at + 2 <= size;) {
            int n = Be16(payload + at);
            at += 2;
            if (n == 0 || at + n > size) break;
            any |= TakeNal(payload + at, n);
            at += n;
        }
        return any;
    }
    if (type != 49 || size < 4) return false;
    uint8_t fu = payload[2];
    int nalType = fu & 0x3F;
    // The type is put back into bits 1 to 6, and the bits around it are kept. 0x62 0x01 with
    // fragment byte 0x93 gives type 19 and the header 0x26 0x01.
    uint8_t header[2] = {static_cast<uint8_t>((payload[0] & 0x81) | (nalType << 1)), payload[1]};
    if (fu & 0x80) {
        if (m_loss || m_dropUntilStart) {
            StartPicture();
            m_loss = false;
            m_dropUntilStart = false;
        }
        PrefixParameterSets(nalType);
        if (IsKeyStartType(nalType) && m_hasParameterSets) MarkKeyStart();
        // Units above 31, such as a fragmented SEI, are no slices, so parameter sets may still be
        // put in after them.
        if (nalType <= 31) {
            m_pictureType = nalType;
            m_hasSlice = true;
        }
        if (!Append(kStartCode, 4, kStartTooLarge) || !Append(header, 2, kStartTooLarge))
            return false;
        m_inFragment = true;
        return Append(payload + 3, size - 3, kStartTooLarge);
    }
    if (m_loss || m_dropUntilStart || !m_inFragment) {
        DropUnit();
        return true;
    }
    if (fu & 0x40) m_inFragment = false;
    return Append(payload + 3, size - 3, kFragmentTooLarge);
}

bool RtpDepacketizer::TakeJpeg(const uint8_t* payload, int size, bool marker)
{
    if (size < 8) return false;
    int fragmentOffset = (payload[1] << 16) | (payload[2] << 8) | payload[3];
    int type = payload[4];
    int q = payload[5];
    // Sizes come in units of 8 pixels: 240 is 1920. 0 is read as 2048, and a width of 64 as 2560
    // instead of 512.
    int width = payload[6] == 0 ? 2048 : payload[6] == 64 ? 2560
                                                          : payload[6] * 8;
    int height = payload[7] == 0 ? 2048 : payload[7] * 8;
    int at = 8;
    int restartInterval = 0;
    // These types have a 4-byte restart header after the main one. Taking off 64 leaves the basic
    // type, so 65 is handled as 1.
    if (type >= 64 && type <= 127) {
        if (size < at + 4) return false;
        restartInterval = Be16(payload + at);
        at += 4;
        type -= 64;
    }
    if (type != 0 && type != 1) return false;

    if (fragmentOffset == 0) {
        uint8_t tables[128];
        if (q >= 128) {
            // In-band tables: MBZ, precision, 16-bit length, then the tables.
            if (size < at + 4) return false;
            int tableLength = Be16(payload + at + 2);
            at += 4;
            // at has already moved on, so at - 3 is the precision byte; anything but 0 means
            // 16-bit entries, which are refused. Two 8-bit tables need 128 bytes, and bytes beyond
            // those are skipped.
            if (tableLength < 128 || payload[at - 3] != 0 || size < at + tableLength) return false;
            std::memcpy(tables, payload + at, 128);
            at += tableLength;
        } else {
            MakeQuantTables(q, tables);
        }
        // Offset 0 starts a picture afresh, so an earlier loss no longer matters.
        StartPicture();
        m_loss = false;
        m_dropUntilStart = false;
        std::vector<uint8_t> header = MakeJpegHeader(type, width, height, tables, restartInterval);
        if (!Append(header.data(), static_cast<int>(header.size()), kStartTooLarge)) return false;
    } else if (m_loss || m_dropUntilStart || m_info.length == 0 ||
               fragmentOffset != m_jpegScanBytes) {
        // A fragment of a picture whose earlier part was lost.
        m_dropUntilStart = true;
        StartPicture();
        return true;
    }
    if (!Append(payload + at, size - at, kFragmentTooLarge)) return false;
    // Leaves out the rebuilt header, so the sum is the offset the next fragment must carry: after
    // two fragments of 1400 bytes, 2800.
    m_jpegScanBytes += size - at;
    if (marker) {
        static constexpr uint8_t kEoi[2] = {0xFF, 0xD9};
        const uint8_t* last = m_buffer.data() + kHeadroom + m_info.length - 2;
        // The end marker is added only if the sender left it out. If it no longer fits, Append has
        // already dropped the picture.
        if ((last[0] != 0xFF || last[1] != 0xD9) && !Append(kEoi, 2, kFragmentTooLarge))
            return true;
        // Each JPEG picture can be decoded alone, so each counts as a key picture and the first
        // finished one opens the way to the sink.
        m_keyPicture = true;
        MarkKeyStart();
        Complete();
    }
    return true;
}

}  // namespace devlink
