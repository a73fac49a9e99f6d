#include "store/FieldValue.h"

#include <cstdio>
#include <cstdlib>

namespace tarvo::store {

std::int64_t FieldValue::AsInt64() const {
    if (auto i = std::get_if<std::int64_t>(&m_value)) return *i;
    if (auto d = std::get_if<double>(&m_value)) return static_cast<std::int64_t>(*d);
    if (auto s = std::get_if<std::string>(&m_value)) return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

std::int32_t FieldValue::AsInt32() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(AsInt64())); }

std::string FieldValue::ToText() const {
    if (auto i = std::get_if<std::int64_t>(&m_value)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&m_value)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return buf;
    }
    if (auto s = std::get_if<std::string>(&m_value)) return *s;
    return {};
}

}  // namespace tarvo::store
