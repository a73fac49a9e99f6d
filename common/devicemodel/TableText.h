#pragma once
// Text conversions of the Client's tables: the database holds UTF-8, the
// records hold UTF-16 with the field limits of the Client's dialogs. Any
// thread may call them.

#include <cstddef>
#include <string>
#include <string_view>

namespace devicemodel {

// The UTF-16 form of UTF-8 text from the database; empty when the text is
// not valid UTF-8.
std::u16string WideFromUtf8(std::string_view utf8);
// The UTF-8 form of wide text; false when the text holds a lone surrogate.
bool Utf8FromWide(std::u16string_view wide, std::string& utf8);
// The text cut to at most `maxUnits` UTF-16 units, never inside a
// surrogate pair.
std::u16string CutWide(std::u16string text, size_t maxUnits);
// The text of a device's fixed field in the device code page: up to its
// first zero byte, or the whole field when it has none; a double-byte
// character cut by the end of the field is dropped. Empty when the text has
// no wide form.
std::u16string DeviceText(const char* field, size_t size);

}  // namespace devicemodel
