#pragma once
// The value of one column of the current record of a Recordset.

#include <cstdint>
#include <string>
#include <variant>

namespace tarvo::store {

class FieldValue {
public:
    FieldValue() = default;  // SQL NULL
    explicit FieldValue(std::int64_t v) : m_value(v) {}
    explicit FieldValue(double v) : m_value(v) {}
    explicit FieldValue(std::string v) : m_value(std::move(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(m_value); }
    // The value as a signed 32-bit integer (the low 32 bits of an integer; a
    // text is read as a leading decimal number; NULL gives 0).
    std::int32_t AsInt32() const;
    std::int64_t AsInt64() const;
    // The value as text; NULL gives the empty text.
    std::string ToText() const;

private:
    std::variant<std::monostate, std::int64_t, double, std::string> m_value;
};

}  // namespace tarvo::store
