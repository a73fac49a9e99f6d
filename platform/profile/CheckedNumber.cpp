/*
 * Turns text from a profile file, or a number already read from a table, into an int that lies
 * within a given range, or into the caller's default. Both entry points test with the same range
 * check and send a refused value through one function that logs it and hands back the default.
 * Values travel as 64-bit integers until the range has accepted them, so narrowing to int loses
 * nothing.
 */
#include "profile/CheckedNumber.h"

#include "log/Log.h"
#include "profile/Profile.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace tarvo::profile {

namespace {

int Refuse(std::string_view where, std::string_view value, int defaultValue)
{
    value = value.substr(0, 64);  // a long hostile text stays one short line
    Log("%.*s: \"%.*s\" is not usable, %d is used instead", int(where.size()), where.data(), int(value.size()),
        value.data(), defaultValue);
    return defaultValue;
}

// An optional sign and decimal digits, nothing else; a number beyond 64 bits
// reads as the nearest 64-bit value (still outside every range).
std::optional<std::int64_t> ParseDecimal(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    // Rejects a bare sign and a second one: "+-5" leaves "-5" here, which from_chars would
    // otherwise read as -5.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // With digits only, the sole possible failure is overflow. Saturating at the maximum lets the
    // negation below stay within 64 bits.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{})
        value = std::numeric_limits<std::int64_t>::max();
    return negative ? -value : value;
}

}  // namespace

bool IntRange::Contains(std::int64_t value) const
{
    if (value < minimum || value > maximum)
        return false;
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

IntRange OneOf(std::span<const int> allowed)
{
    // An empty list would make both iterators the end and dereferencing them undefined.
    const auto [low, high] = std::minmax_element(allowed.begin(), allowed.end());
    return {*low, *high, allowed};
}

int CheckNumber(std::int64_t value, const IntRange& range, int defaultValue, std::string_view where)
{
    if (range.Contains(value))
        return int(value);
    return Refuse(where, std::to_string(value), defaultValue);
}

int GetProfileNumber(const char* section, const char* key, int defaultValue, const IntRange& range,
                     const std::filesystem::path& file)
{
    const std::string text = GetPrivateProfileString(section, key, std::string_view{}, file);
    if (text.empty())
        return defaultValue;
    const std::optional<std::int64_t> value = ParseDecimal(text);
    if (value && range.Contains(*value))
        return int(*value);
    return Refuse("[" + std::string(section) + "] " + key + " in " + file.string(), text, defaultValue);
}

}  // namespace tarvo::profile
