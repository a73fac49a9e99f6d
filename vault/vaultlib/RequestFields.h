#pragma once
// Fields of request texts: the text between a key and the first end marker
// after it. Pure functions; safe from any thread.

#include <string>
#include <string_view>

namespace vault {

// The text between key and the first `end` after it; false when either is
// missing or the text has maxLength characters or more.
bool ExtractTextField(std::string_view text, std::string_view key, std::string& out, std::string_view end,
                      size_t maxLength);

// The same text (below 20 characters) read as a signed decimal number:
// leading blanks, an optional sign, then digits up to the first other
// character; no digits read as 0. Values beyond int are clamped.
bool ExtractNumberField(std::string_view text, std::string_view key, std::string_view end, long& number);

// Reads a decimal number like ExtractNumberField's value.
long ReadDecimal(std::string_view text);

}  // namespace vault
