#pragma once
// Field search in device reply texts. Inputs are bounded views: a reply
// without a terminating zero byte is never read past its end. Outputs go to
// caller buffers of the given size and are always zero-terminated. Pure
// functions; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace devlink {

// atoi over a bounded text: leading blanks, an optional sign, digits;
// saturates at INT_MIN/INT_MAX instead of overflowing.
int ParseInt(std::string_view text);

// Finds `key` and the next "\r\n" after it; the decimal number that starts
// right after the key (optional blanks and sign, as atoi reads it, but never
// beyond that line) goes to *out. 1, or 0 when the key or the line end is
// missing (*out is then untouched).
int GetReplyFieldInt(std::string_view reply, std::string_view key, int* out);

// The text between `key` and the next "\r\n", cut to outSize - 1 bytes and
// zero-terminated. 1, or 0 when the key or the line end is missing or
// outSize is 0.
int GetReplyFieldText(std::string_view reply, std::string_view key, char* out, size_t outSize);

// Finds `start`, then the first character after it that is any one of
// `endSet` (e.g. "\r\n" or ";"), and copies the text between into out (cut
// to outSize - 1 bytes, zero-terminated). False when either is missing or
// outSize is 0.
bool GetDelimitedText(std::string_view text, std::string_view start, char* out, size_t outSize,
                      std::string_view endSet);

// Puts the text after the first '@' up to the end of `text` into out and
// returns the end of the text; nullptr (out untouched) when there is no '@'.
const char* ParseAtField(std::string_view text, std::string& out);

}  // namespace devlink
