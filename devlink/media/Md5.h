#pragma once
// MD5 (RFC 1321) and the HTTP digest response (RFC 2617 without qop and
// without the session variant) shared by every device protocol of the suite.
// Pure functions over caller buffers; safe from any thread.

#include <cstddef>
#include <cstdint>

namespace devlink {

struct MD5Context {
    uint32_t state[4];
    uint64_t byteCount;  // bytes hashed so far
    uint8_t buffer[64];  // the partial block, byteCount % 64 bytes of it used
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* data, size_t count);
// Writes the 16-byte digest and clears the context.
void MD5Final(uint8_t digest[16], MD5Context* context);

// 32 lower-case hexadecimal digits and a terminating zero byte (33 bytes).
void MD5ToHex(const uint8_t digest[16], char out[33]);

// MD5 of a zero-terminated text as 32 lower-case hexadecimal digits; no
// terminator is written.
void MD5String(const char* text, char out[32]);

// Hex MD5 of "user:realm:password", zero-terminated (33 bytes).
void DigestHA1(const char* user, const char* realm, const char* password, char out[33]);

// Hex MD5 of "HA1:nonce:HA2" with HA2 = hex MD5 of "method:uri",
// zero-terminated (33 bytes).
void DigestResponse(const char* ha1, const char* nonce, const char* method, const char* uri,
                    char out[33]);

// The digest response for the given credentials and challenge, written into
// out (at most 255 characters and a zero byte) and returned; nullptr when any
// input is null, so that the caller sends no authorization.
const char* DigestAuthResponse(char out[256], const char* user, const char* realm,
                               const char* password, const char* nonce, const char* method,
                               const char* uri);

}  // namespace devlink
