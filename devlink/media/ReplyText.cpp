/*
 * Looks up fields in a reply by plain substring search and hands back the text or number that
 * follows. FieldLine bounds a value to its own line for the two GetReplyField functions, while
 * GetDelimitedText searches for itself with a set of end characters. Both text getters finish in
 * CopyCut, so cutting and termination are decided in one place.
 */
#include "media/ReplyText.h"

#include <climits>
#include <cstring>

namespace devlink {
namespace {

// The text after `key` up to (not including) the next "\r\n"; false when
// either is missing.
bool FieldLine(std::string_view reply, std::string_view key, std::string_view* value)
{
    // The first match counts, even inside a longer name: "Port=" is also found in "RtpPort=".
    const size_t at = reply.find(key);
    if (at == std::string_view::npos)
        return false;
    const size_t from = at + key.size();
    const size_t end = reply.find("\r\n", from);
    if (end == std::string_view::npos)
        return false;
    *value = reply.substr(from, end - from);
    return true;
}

// outSize must be at least 1. With 0, outSize - 1 would wrap round and nothing would be cut, so
// both callers return early.
void CopyCut(std::string_view text, char* out, size_t outSize)
{
    const size_t n = text.size() < outSize - 1 ? text.size() : outSize - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

int ParseInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so value can't outgrow the long long. "-2147483648" also stops
        // here and gets its exact value, INT_MIN.
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

int GetReplyFieldInt(std::string_view reply, std::string_view key, int* out)
{
    std::string_view value;
    if (!FieldLine(reply, key, &value))
        return 0;
    *out = ParseInt(value);
    return 1;
}

int GetReplyFieldText(std::string_view reply, std::string_view key, char* out, size_t outSize)
{
    std::string_view value;
    if (outSize == 0 || !FieldLine(reply, key, &value))
        return 0;
    CopyCut(value, out, outSize);
    return 1;
}

bool GetDelimitedText(std::string_view text, std::string_view start, char* out, size_t outSize,
                      std::string_view endSet)
{
    if (outSize == 0)
        return false;
    const size_t at = text.find(start);
    if (at == std::string_view::npos)
        return false;
    const size_t from = at + start.size();
    // Unlike FieldLine, one character of the set is enough: with "\r\n" a lone '\n' ends the text.
    const size_t end = text.find_first_of(endSet, from);
    if (end == std::string_view::npos)
        return false;
    CopyCut(text.substr(from, end - from), out, outSize);
    return true;
}

const char* ParseAtField(std::string_view text, std::string& out)
{
    const size_t at = text.find('@');
    if (at == std::string_view::npos)
        return nullptr;
    out.assign(text.substr(at + 1));
    return text.data() + text.size();
}

}  // namespace devlink
