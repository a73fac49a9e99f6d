/*
 * Computes MD5 digests and, on top of them, the hex response of HTTP digest authentication. A
 * context goes through MD5Init, any number of MD5Update calls and one MD5Final; between updates it
 * carries the chaining state, the total byte count and the bytes of an unfinished block. The
 * digest helpers join their texts with colons, hash them and feed the hex result of one hash into
 * the next.
 */
#include "media/Md5.h"

#include <cstring>
#include <initializer_list>

namespace devlink {
namespace {

// Needs s from 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: 01 02 03
// 04 gives 0x04030201.
inline uint32_t LoadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The four round functions, in forms with short dependency chains.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// Here z selects: where its bit is 1 the result is x's bit, since y ^ x ^ y is x, and where it is
// 0 the result is y's.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Expands to several statements, so it must not be the body of an unbraced if or loop. Message
// word and constant are added first because they do not depend on b, which the step before has
// just produced.
#define MD5_STEP(f, a, b, c, d, x, k, s) \
    a += (x) + (k); \
    a += f(b, c, d); \
    a = Rotl(a, s) + (b)

// Hashes `blocks` whole 64-byte blocks.
void Transform(uint32_t state[4], const uint8_t* data, size_t blocks)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE32(data + 4 * i);
        // Kept for the additions after the last round, which mix the block's input state back into
        // its result.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // The first round takes the words in order. Instead of moving values between variables,
        // each step names them one place further round, so the pattern repeats after four steps.
        MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

        // Word index grows by 5 modulo 16 from 1: 1, 6, 11, 0 and so on.
        MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // Word index grows by 3 modulo 16 from 5: 5, 8, 11, 14, 1.
        MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

        // Word index grows by 7 modulo 16 from 0: 0, 7, 14, 5, 12.
        MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_STEP

const char kHexDigits[] = "0123456789abcdef";

// Writes exactly 32 characters and no terminator, high half of each byte first: 0xAF becomes "af".
void ToHex(const uint8_t digest[16], char* out)
{
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHexDigits[digest[i] >> 4];
        out[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
}

// Hex MD5 of the texts joined by colons, zero-terminated.
void HexOfJoined(std::initializer_list<const char*> parts, char out[33])
{
    MD5Context ctx;
    MD5Init(&ctx);
    bool first = true;
    for (const char* part : parts) {
        // An empty part still keeps its colon, so "a", "" and "b" hash as "a::b".
        if (!first)
            MD5Update(&ctx, ":", 1);
        MD5Update(&ctx, part, std::strlen(part));
        first = false;
    }
    uint8_t digest[16];
    MD5Final(digest, &ctx);
    MD5ToHex(digest, out);
}

}  // namespace

void MD5Init(MD5Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->byteCount = 0;
}

void MD5Update(MD5Context* context, const void* data, size_t count)
{
    const auto* in = static_cast<const uint8_t*>(data);
    // Must be read before the count is added: it is how many bytes already wait in the buffer.
    size_t used = context->byteCount % 64;
    context->byteCount += count;
    if (used > 0) {
        // Tops up the waiting block first. With 60 bytes waiting and 10 coming, 4 complete the
        // block and the other 6 end up at the buffer's start.
        const size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(context->buffer + used, in, take);
        in += take;
        count -= take;
        used += take;
        if (used < 64)
            return;
        Transform(context->state, context->buffer, 1);
    }
    // Whole blocks are hashed straight from the caller's memory without a copy; with fewer than 64
    // bytes left this does nothing.
    Transform(context->state, in, count / 64);
    in += count / 64 * 64;
    count %= 64;
    if (count > 0)
        std::memcpy(context->buffer, in, count);
}

void MD5Final(uint8_t digest[16], MD5Context* context)
{
    // Taken before padding, because the MD5Update calls below also raise byteCount and the length
    // must cover the message alone.
    const uint64_t bits = context->byteCount * 8;
    static const uint8_t kPadding[64] = {0x80};
    const size_t used = context->byteCount % 64;
    // Pads to 56 bytes modulo 64, leaving room for the 8-byte length. With 55 bytes used it adds
    // 1, with 56 it adds 64 and runs into another block, so the amount stays within kPadding.
    MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    uint8_t length[8];
    StoreLE32(length, uint32_t(bits));
    StoreLE32(length + 4, uint32_t(bits >> 32));
    // Completes the last block, so the state is final once this returns.
    MD5Update(context, length, 8);
    for (int i = 0; i < 4; ++i)
        StoreLE32(digest + 4 * i, context->state[i]);
    // The cleared context holds no valid start state; it needs MD5Init before another use.
    std::memset(context, 0, sizeof(*context));
}

void MD5ToHex(const uint8_t digest[16], char out[33])
{
    ToHex(digest, out);
    out[32] = '\0';
}

// Unlike MD5ToHex, leaves the 32 characters without a terminator, so out cannot be used as a C
// string as it is.
void MD5String(const char* text, char out[32])
{
    MD5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, text, std::strlen(text));
    uint8_t digest[16];
    MD5Final(digest, &ctx);
    ToHex(digest, out);
}

void DigestHA1(const char* user, const char* realm, const char* password, char out[33])
{
    HexOfJoined({user, realm, password}, out);
}

// Takes ha1 as hex text, not as the 16 raw bytes, and hashes ha1:nonce:HA2, where HA2 is the hex
// MD5 of method:uri. No client nonce or nonce count enters the hash.
void DigestResponse(const char* ha1, const char* nonce, const char* method, const char* uri,
                    char out[33])
{
    char ha2[33];
    HexOfJoined({method, uri}, ha2);
    HexOfJoined({ha1, nonce, ha2}, out);
}

const char* DigestAuthResponse(char out[256], const char* user, const char* realm,
                               const char* password, const char* nonce, const char* method,
                               const char* uri)
{
    // The helpers call strlen on each text, so null is refused here, before out is touched.
    if (!out || !user || !realm || !password || !nonce || !method || !uri)
        return nullptr;
    char ha1[33];
    DigestHA1(user, realm, password, ha1);
    char response[33];
    DigestResponse(ha1, nonce, method, uri, response);
    // Copies the 32 digits and their terminator; the rest of out keeps its content. As the result
    // is built in a local array, out is written only after the input texts have been read.
    std::memcpy(out, response, sizeof(response));
    return out;
}

}  // namespace devlink
