/*
 * Converts a column value of whichever type is held to an integer or a text, with a defined result
 * for NULL and out-of-range reals.
 */
#include "store/FieldValue.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>

namespace tarvo::store {

std::int64_t FieldValue::AsInt64() const
{
    if (auto i = std::get_if<std::int64_t>(&m_value)) return *i;
    if (auto d = std::get_if<double>(&m_value)) {
        // A real beyond 64 bits reads as the nearest 64-bit value, NaN as 0.
        if (std::isnan(*d)) return 0;
        // The literal rounds to 2^63, one above the largest 64-bit value, so >= is needed: casting
        // 2^63 itself would be undefined.
        if (*d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*d);
    }
    if (auto s = std::get_if<std::string>(&m_value)) return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

// Keeps the low 32 bits and does not clamp: 4294967301 gives 5, 4294967295 gives -1.
std::int32_t FieldValue::AsInt32() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(AsInt64())); }

std::string FieldValue::ToText() const
{
    if (auto i = std::get_if<std::int64_t>(&m_value)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&m_value)) {
        char buf[32];
        // 15 significant digits hide binary rounding: 0.1 gives "0.1" and 2.0 gives "2".
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return buf;
    }
    if (auto s = std::get_if<std::string>(&m_value)) return *s;
    return {};
}

}  // namespace tarvo::store
