/*
 * Compresses a planar picture with half-size chroma into a baseline JPEG in the caller's buffer.
 * EncodeJpeg prepares the quantisation and Huffman tables, writes the headers, then gathers 8 x 8
 * blocks that EncodeBlock transforms, quantises and codes. Output goes through ByteSink, whose
 * overflow flag ends the block loops and makes the call fail. Each Component carries its DC
 * predictor from block to block, so blocks must be coded in the order of the scan, and the tables
 * in the headers must be those used for coding.
 */
#include "media/EncodeJpeg.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "media/JpegTables.h"

namespace devlink {
namespace {

using namespace jpeg;

// Scales the base quantisation tables; a lower value quantises more finely and gives larger files.
constexpr int kQuantScalePercent = 30;

struct HuffCode {
    uint16_t code = 0;
    uint8_t length = 0;
};
using HuffTable = std::array<HuffCode, 256>;  // by symbol

// Canonical codes from the counts (T.81 Annex C).
HuffTable BuildCodes(const HuffSpec& huff)
{
    // With no codes of length 1, one of length 2 and five of length 3, the codes are 00, then 010
    // to 110, and length 4 starts at 1110. Symbols not in the table keep length 0.
    HuffTable table{};
    uint16_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < huff.bits[len - 1]; ++i, ++code)
            table[huff.values[k++]] = {code, static_cast<uint8_t>(len)};
        code = static_cast<uint16_t>(code << 1);
    }
    return table;
}

// Writes bytes up to the capacity and remembers when more were due.
class ByteSink {
public:
    ByteSink(uint8_t* out, size_t capacity) : m_out(out), m_capacity(capacity) {}

    void Byte(uint8_t b)
    {
        if (m_pos < m_capacity)
            m_out[m_pos++] = b;
        else
            m_overflow = true;
    }
    void Word(int w)
    {
        Byte(static_cast<uint8_t>(w >> 8));
        Byte(static_cast<uint8_t>(w));
    }
    // Entropy-coded bits, most significant first, with 0xFF stuffing.
    void Bits(uint32_t value, int count)
    {
        // Fewer than 32 bits are pending on entry, so a code of up to 16 bits always fits in the
        // 64-bit accumulator. The mask lets callers pass negative numbers, of which only the low
        // bits count. With 30 bits pending, 5 more make 35: four bytes go out and 3 bits stay.
        m_acc = (m_acc << count) | (value & ((1u << count) - 1));
        m_accBits += count;
        if (m_accBits < 32)
            return;
        while (m_accBits >= 8) {
            const auto b = static_cast<uint8_t>(m_acc >> (m_accBits - 8));
            Byte(b);
            // A bare 0xFF would read as the start of a marker, so a zero byte follows it.
            if (b == 0xFF)
                Byte(0x00);
            m_accBits -= 8;
        }
        m_acc &= (uint64_t(1) << m_accBits) - 1;
    }
    // Pads the last byte with 1-bits.
    void FlushBits()
    {
        // 13 pending bits get 3 bits of padding; a multiple of 8 gets none.
        const int pad = (8 - m_accBits % 8) % 8;
        m_acc = (m_acc << pad) | ((uint64_t(1) << pad) - 1);
        m_accBits += pad;
        while (m_accBits >= 8) {
            const auto b = static_cast<uint8_t>(m_acc >> (m_accBits - 8));
            Byte(b);
            if (b == 0xFF)
                Byte(0x00);
            m_accBits -= 8;
        }
        m_acc = 0;
    }
    size_t Length() const { return m_pos; }
    bool Overflow() const { return m_overflow; }

private:
    uint8_t* m_out;
    size_t m_capacity;
    size_t m_pos = 0;
    bool m_overflow = false;
    uint64_t m_acc = 0;  // pending bits, the oldest highest
    int m_accBits = 0;   // below 32 between calls
};

// One component's quantisation and entropy tables and its DC predictor.
struct Component {
    // Reciprocals, so that quantising is a multiplication.
    float divisors[64];  // natural order
    const HuffTable* dc;
    const HuffTable* ac;
    // No restart intervals are written, so it starts at 0 and runs on through the whole picture.
    int predictor = 0;
};

void ScaleQuant(const uint8_t (&base)[64], uint8_t (&zigzag)[64], float (&divisors)[64])
{
    static constexpr double kAan[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                       1.0, 0.785694958, 0.541196100, 0.275899379};
    for (int k = 0; k < 64; ++k) {
        const int natural = kZigZag[k];
        // Rounds to the nearest: a base of 16 gives (480 + 50) / 100 = 5. A base of 1 would give
        // 0, which cannot be a divisor, hence the lower limit of 1.
        const int q = std::clamp((base[natural] * kQuantScalePercent + 50) / 100, 1, 255);
        zigzag[k] = static_cast<uint8_t>(q);
        // Dct8 leaves its row and column factors and a factor of 8 in the coefficients; they are
        // taken out here together with q. For the DC term with q = 5 this is 1 / 40, so a flat
        // block of value 10, which sums to 640, quantises to 16.
        divisors[natural] = static_cast<float>(1.0 / (q * kAan[natural / 8] * kAan[natural % 8] * 8.0));
    }
}

// One pass of the AAN floating-point forward DCT over 8 values `step` apart.
void Dct8(float* d, int step)
{
    // The inputs are all read before any output is stored, so the pass works in place. The sums
    // lead to the even coefficients, the differences to the odd ones.
    const float t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
    const float t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
    const float t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
    const float t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];

    const float e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    d[0] = e10 + e11;
    d[4 * step] = e10 - e11;
    const float z1 = (e12 + e13) * 0.707106781f;
    d[2 * step] = e13 + z1;
    d[6 * step] = e13 - z1;

    const float o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const float z5 = (o10 - o12) * 0.382683433f;
    const float z2 = 0.541196100f * o10 + z5;
    const float z4 = 1.306562965f * o12 + z5;
    const float z3 = o11 * 0.707106781f;
    const float z11 = t7 + z3, z13 = t7 - z3;
    d[5 * step] = z13 + z2;
    d[3 * step] = z13 - z2;
    d[step] = z11 + z4;
    d[7 * step] = z11 - z4;
}

int Category(int v)
{
    const unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
    // The number of bits in the magnitude: 1 gives 1, -5 gives 3, 8 gives 4. Zero is handled apart
    // because __builtin_clz is undefined for it.
    return a ? 32 - __builtin_clz(a) : 0;
}

void EncodeBlock(float (&block)[64], Component& c, ByteSink& sink)
{
    for (int r = 0; r < 8; ++r)
        Dct8(block + r * 8, 1);
    for (int col = 0; col < 8; ++col)
        Dct8(block + col, 8);

    int coef[64];
    for (int k = 0; k < 64; ++k) {
        const int natural = kZigZag[k];
        // The offset makes the value positive, so that truncation rounds to the nearest for both
        // signs: -2.3 becomes 16382.2, then -2; -2.7 becomes 16381.8, then -3.
        coef[k] = static_cast<int>(block[natural] * c.divisors[natural] + 16384.5f) - 16384;
    }

    const int diff = coef[0] - c.predictor;
    c.predictor = coef[0];
    int cat = Category(diff);
    sink.Bits((*c.dc)[cat].code, (*c.dc)[cat].length);
    // Negative values are sent as the low bits of value - 1: for -5 the category is 3 and the low
    // bits of -6 are 010, the complement of 101.
    if (cat)
        sink.Bits(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff), cat);

    int run = 0;
    for (int k = 1; k < 64; ++k) {
        if (coef[k] == 0) {
            ++run;
            continue;
        }
        // A symbol has room for a run of at most 15, so 0xF0 stands for 16 zeros. After 35 zeros a
        // value of 2 is sent as 0xF0 twice and then 0x32. Waiting for a nonzero value keeps
        // trailing zeros out of this.
        while (run >= 16) {
            sink.Bits((*c.ac)[0xF0].code, (*c.ac)[0xF0].length);
            run -= 16;
        }
        cat = Category(coef[k]);
        const HuffCode& h = (*c.ac)[(run << 4) | cat];
        sink.Bits(h.code, h.length);
        sink.Bits(static_cast<uint32_t>(coef[k] < 0 ? coef[k] - 1 : coef[k]), cat);
        run = 0;
    }
    // Trailing zeros shrink to one end-of-block code. When the last coefficient is nonzero none is
    // written, as the decoder has its 64 values.
    if (run > 0)
        sink.Bits((*c.ac)[0x00].code, (*c.ac)[0x00].length);
}

void WriteHuffSegment(ByteSink& sink, int classId, const HuffSpec& huff)
{
    sink.Word(0xFFC4);
    // Segment lengths count their own two bytes but not the marker: 12 symbols give 31.
    sink.Word(2 + 1 + 16 + huff.count);
    // The high half of the byte is 0 for DC and 1 for AC, the low half is the table number.
    sink.Byte(static_cast<uint8_t>(classId));
    for (uint8_t b : huff.bits)
        sink.Byte(b);
    for (int i = 0; i < huff.count; ++i)
        sink.Byte(huff.values[i]);
}

void WriteHeaders(ByteSink& sink, int width, int height, const uint8_t (&lumaQ)[64],
                  const uint8_t (&chromaQ)[64])
{
    sink.Word(0xFFD8);  // SOI
    // APP0: JFIF 1.1, no units, 1:1 density, no thumbnail.
    sink.Word(0xFFE0);
    sink.Word(16);
    for (char ch : {'J', 'F', 'I', 'F', '\0'})
        sink.Byte(static_cast<uint8_t>(ch));
    sink.Byte(1);
    sink.Byte(1);
    sink.Byte(0);
    sink.Word(1);
    sink.Word(1);
    sink.Byte(0);
    sink.Byte(0);
    // DQT: table 0 luma, table 1 chroma, 8-bit values in zig-zag order.
    const uint8_t* tables[2] = {lumaQ, chromaQ};
    for (int id = 0; id < 2; ++id) {
        sink.Word(0xFFDB);
        sink.Word(67);
        sink.Byte(static_cast<uint8_t>(id));
        for (int k = 0; k < 64; ++k)
            sink.Byte(tables[id][k]);
    }
    // SOF0: 8-bit precision, three components, sampling 1x1; Y uses table 0.
    sink.Word(0xFFC0);
    sink.Word(17);
    sink.Byte(8);
    // Height comes before width, and both have 16 bits, which is why EncodeJpeg refuses sizes
    // above 65535.
    sink.Word(height);
    sink.Word(width);
    sink.Byte(3);
    for (int id = 1; id <= 3; ++id) {
        sink.Byte(static_cast<uint8_t>(id));
        // Chroma is declared at full size because EncodeJpeg spreads its samples before coding.
        sink.Byte(0x11);
        sink.Byte(id == 1 ? 0 : 1);
    }
    WriteHuffSegment(sink, 0x00, kDcLuma);
    WriteHuffSegment(sink, 0x01, kDcChroma);
    WriteHuffSegment(sink, 0x10, kAcLuma);
    WriteHuffSegment(sink, 0x11, kAcChroma);
    // SOS: all three components, full spectrum, no successive approximation.
    sink.Word(0xFFDA);
    sink.Word(12);
    sink.Byte(3);
    for (int id = 1; id <= 3; ++id) {
        sink.Byte(static_cast<uint8_t>(id));
        // Selects the Huffman tables, DC in the high half and AC in the low half; this must match
        // the pointers set in EncodeJpeg.
        sink.Byte(id == 1 ? 0x00 : 0x11);
    }
    sink.Byte(0);
    sink.Byte(63);
    sink.Byte(0);
}

// Limited-range samples widened to the full range: [0] luma (16-235),
// [1] chroma (16-240 about 128).
const std::array<std::array<uint8_t, 256>, 2> kWidened = [] {
    std::array<std::array<uint8_t, 256>, 2> table{};
    for (int v = 0; v < 256; ++v) {
        const auto held = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
        // 16 becomes 0, 126 becomes 128 and 235 becomes 255; samples outside the limited range are
        // clamped.
        table[0][size_t(v)] = held((v - 16) * 255.0 / 219.0);
        table[1][size_t(v)] = held((v - 128) * 255.0 / 224.0 + 128.0);
    }
    return table;
}();

}  // namespace

int EncodeJpeg(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
               int chromaStride, int lumaStride, uint8_t* out, size_t outCapacity,
               size_t* outLength, bool limitedRange)
{
    // Cleared first, so that any failure leaves a length of 0.
    if (outLength)
        *outLength = 0;
    if (!y || !u || !v || !out || !outLength || width < 1 || height < 1 || width > 65535 ||
        height > 65535 || lumaStride < width || chromaStride < (width + 1) / 2)
        return -1;

    uint8_t lumaQ[64], chromaQ[64];
    Component comps[3];
    ScaleQuant(kLumaQuant, lumaQ, comps[0].divisors);
    ScaleQuant(kChromaQuant, chromaQ, comps[1].divisors);
    // Cb and Cr share tables but need separate components, because each has its own predictor.
    std::copy(std::begin(comps[1].divisors), std::end(comps[1].divisors), comps[2].divisors);
    // Built once, at the first call that gets here, and only read afterwards.
    static const HuffTable dcLuma = BuildCodes(kDcLuma), dcChroma = BuildCodes(kDcChroma);
    static const HuffTable acLuma = BuildCodes(kAcLuma), acChroma = BuildCodes(kAcChroma);
    comps[0].dc = &dcLuma;
    comps[0].ac = &acLuma;
    comps[1].dc = comps[2].dc = &dcChroma;
    comps[1].ac = comps[2].ac = &acChroma;

    ByteSink sink(out, outCapacity);
    WriteHeaders(sink, width, height, lumaQ, chromaQ);

    // One unit per 8 x 8 block: Y, Cb, Cr, each chroma sample spread over
    // 2 x 2 pixels; pixels past the edge repeat the last row and column.
    const uint8_t* planes[3] = {y, u, v};
    for (int by = 0; by < height && !sink.Overflow(); by += 8) {
        for (int bx = 0; bx < width && !sink.Overflow(); bx += 8) {
            int lumaCol[8], chromaCol[8];
            for (int col = 0; col < 8; ++col) {
                // At width 10 the second block reads luma columns 8, 9, 9 and so on, and chroma
                // column 4 throughout.
                lumaCol[col] = std::min(bx + col, width - 1);
                chromaCol[col] = lumaCol[col] / 2;
            }
            for (int c = 0; c < 3; ++c) {
                const int* cols = c == 0 ? lumaCol : chromaCol;
                float block[64];
                for (int r = 0; r < 8; ++r) {
                    const int py = std::min(by + r, height - 1);
                    const uint8_t* row = c == 0 ? planes[0] + static_cast<ptrdiff_t>(py) * lumaStride
                                                : planes[c] + static_cast<ptrdiff_t>(py / 2) * chromaStride;
                    for (int col = 0; col < 8; ++col) {
                        const uint8_t sample = row[cols[col]];
                        // Subtracting 128 centres the samples on zero, as the baseline DCT
                        // expects.
                        block[r * 8 + col] = static_cast<float>(limitedRange ? kWidened[c != 0][sample] : sample) - 128.0f;
                    }
                }
                EncodeBlock(block, comps[c], sink);
            }
        }
    }
    // Must come before the end marker, because Word bypasses the pending bits.
    sink.FlushBits();
    sink.Word(0xFFD9);  // EOI
    // Checked after the last byte, as the padding or the end marker may be what does not fit.
    if (sink.Overflow())
        return -1;
    *outLength = sink.Length();
    return 0;
}

}  // namespace devlink
