/*
 * Cuts a field out of a request text by plain substring search and turns its digits into a number;
 * the number form runs the text form with a limit of 20, then ReadDecimal on what it got.
 */
#include "vault/vaultlib/RequestFields.h"

#include <climits>

namespace vault {

bool ExtractTextField(std::string_view text, std::string_view key, std::string& out, std::string_view end,
                      size_t maxLength)
{
    const size_t k = text.find(key);
    if (k == std::string_view::npos)
        return false;
    const size_t from = k + key.size();
    const size_t e = text.find(end, from);
    if (e == std::string_view::npos || e - from >= maxLength)
        return false;
    out.assign(text.substr(from, e - from));
    return true;
}

long ReadDecimal(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Pins an overflowing value one past INT_MAX, so further digits cannot overflow long long
        // and -2147483648 still comes out exact; a positive one is cut to INT_MAX below.
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return static_cast<long>(value);
}

bool ExtractNumberField(std::string_view text, std::string_view key, std::string_view end, long& number)
{
    std::string field;
    // On failure number keeps the caller's value.
    if (!ExtractTextField(text, key, field, end, 20))
        return false;
    number = ReadDecimal(field);
    return true;
}

}  // namespace vault
