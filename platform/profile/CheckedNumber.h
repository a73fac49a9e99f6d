#pragma once
// Numbers that size, index or count something, read from a settings file or
// a table row. Each is checked where it is read: a value outside what the
// reader can use gives the reader's default and one log line that names the
// value and where it came from, so a hand-edited file or a damaged row
// cannot size an allocation, index past a table or loop for ever.
// Any thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tarvo::profile {

// The values a reader accepts: every integer from minimum to maximum, or,
// when `allowed` is not empty, only those of the list (which must outlive
// the range: a static array).
struct IntRange {
    int minimum = 0;
    int maximum = 0;
    std::span<const int> allowed = {};

    bool Contains(std::int64_t value) const;
};

// The values of a non-empty static list.
IntRange OneOf(std::span<const int> allowed);

// `value` when `range` contains it; otherwise `defaultValue`, after logging
// "<where>: <value> is not usable, <default> is used instead".
int CheckNumber(std::int64_t value, const IntRange& range, int defaultValue, std::string_view where);

// [section] key of a profile file (see Profile.h) as a checked number. A
// missing key or an empty value gives `defaultValue` without a log line; a
// value that is not a decimal integer (an optional sign, digits, nothing
// else) or lies outside `range` gives it with one.
int GetProfileNumber(const char* section, const char* key, int defaultValue, const IntRange& range,
                     const std::filesystem::path& file);

}  // namespace tarvo::profile
