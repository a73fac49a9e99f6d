#pragma once
// Base64 in its standard form (RFC 4648 alphabet, '=' padding) and in the
// form of the session-opener token ("vq_tcpview&%s&end", "vq_talk&%s&end",
// "vq_backup&%s&end", "vq_transmit&%s&end"), which is the same scheme over
// the suite's own alphabet. Pure functions; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace devlink {

// The token alphabet: 64 distinct printable characters, none of them '&' or
// '='. Every encoder and decoder of the suite uses this one table.
inline constexpr std::string_view kLoginTokenAlphabet =
    "kumFY3t4RTavbqiwl21QyDsHECX9SOrWM7-NohKZUJVp5ABfcnG6LxgI0ed_zj8P";

// 4 characters per 3 bytes; "==" after one remaining byte, "=" after two.
std::string Base64Encode(const void* data, size_t count);

// Decodes groups of 4 characters until the first '=' or the end; characters
// outside the alphabet (line breaks, blanks) are skipped. The result is
// binary: zero bytes inside the data are kept.
std::string Base64Decode(std::string_view text);

// The token of `count` bytes (normally "user:password").
std::string EncodeLoginToken(const void* data, size_t count);
std::string DecodeLoginToken(std::string_view token);

}  // namespace devlink
