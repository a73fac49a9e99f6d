#pragma once
// Parsers of the list bodies of the recorder web API and the record file
// server: JSON-like arrays read by scanning for a key in double quotes and
// taking the text between the next two double quotes after it. Inputs are
// bounded views of untrusted bytes; outputs never pass the caller's list
// (entries beyond its capacity are dropped, texts cut to their fields with a
// zero byte). Pure functions; safe from any thread.

#include <cstddef>
#include <string_view>

#include "devlink/recorder.h"

namespace devlink {

// Finds the quoted key "key" at or after `from` and stores the text between
// the next two double quotes after it in `value`. Returns the position after
// the closing quote, or npos when the key or a quote is missing.
size_t FindQuotedValue(std::string_view body, size_t from, std::string_view key,
                       std::string_view& value);

// The decimal number at the start of a text as atoi reads it (blanks, sign,
// digits), clamped to the int range; 0 without digits.
int TextToInt(std::string_view text);

// Each element's "chan" and "addr" (a.b.c.d, written d.c.b.a); elements
// whose address does not scan are skipped. Sets list.count. Returns the
// count, or -1 when the body has no quoted key Data.
int ParseNvrChannels(std::string_view body, NVRChannelList& list);

// Each element's "preset" and "name". Sets list.count. Returns the count, or
// -1 when the body has no quoted key Data.
int ParsePresets(std::string_view body, PresetList& list);

// Each element's "chan", "type", "begin", "end", "lock" and "id"; an element
// with a key missing ends the scan. splitTypes: a comma-separated type list
// stores the record once per type, in order. Sets list.count. Returns the
// count, or -1 when the body has no quoted key Records.
int ParseRecords(std::string_view body, RecordList& list, bool splitTypes);

// Each element's "chan", "type" and "name". Sets list.count. Returns the
// count, or -1 when the body has no quoted key Data.
int ParseVaultChannels(std::string_view body, ChannelList& list);

}  // namespace devlink
