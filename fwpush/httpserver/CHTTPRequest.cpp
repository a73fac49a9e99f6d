/*
 * Gathers the bytes of one HTTP request and reads the method, path and byte range out of the raw
 * text. Append fills m_text until HasEmptyLine sees the end of the header; the getters then parse
 * that text afresh on each call and store no result. GetPath cuts out and decodes the target, and
 * GetUrl turns its bytes into UTF-8. What cannot be read comes back as an empty string,
 * kOtherMethod or false.
 */
#include "fwpush/httpserver/CHTTPRequest.h"

#include "store/CommonHelpers.h"

#include <cctype>
#include <strings.h>

namespace httpserver {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The lead byte gives the number of continuation bytes, each of which adds six bits: C3 A9 gives 3
// << 6 | 0x29 = 0xE9. Overlong forms, surrogates and values past 0x10FFFF are refused afterwards;
// leads C0 and C1 are refused at once, since they could only encode ASCII in two bytes.
bool IsValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int follow;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) follow = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) follow = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) follow = 3, cp = c & 0x07;
        else return false;
        if (i + follow >= s.size()) return false;
        for (int k = 1; k <= follow; ++k) {
            unsigned char f = static_cast<unsigned char>(s[i + k]);
            if ((f & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (f & 0x3F);
        }
        if ((follow == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (follow == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += follow + 1;
    }
    return true;
}

// A decimal number of at most 18 digits; -1 for anything else.
std::int64_t ParseNumber(std::string_view text)
{
    // 18 digits stay below 10^18, so the sum cannot overflow 64 bits.
    if (text.empty() || text.size() > 18) return -1;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool CHTTPRequest::Append(const char* data, int length)
{
    if (length < 0 || m_text.size() + static_cast<std::size_t>(length) > kMaxLength) return false;
    m_text.append(data, static_cast<std::size_t>(length));
    return true;
}

bool CHTTPRequest::HasEmptyLine() const { return m_text.find("\r\n\r\n") != std::string::npos; }

HttpMethod CHTTPRequest::GetMethod() const
{
    std::size_t blank = m_text.find(' ');
    // Without a blank the word is empty and matches nothing.
    std::string word = m_text.substr(0, blank == std::string::npos ? 0 : std::min<std::size_t>(blank, 100));
    static const char* const kWords[] = {"GET", "POST", "PUT", "HEAD", "DELETE", "TRACE", "CONNECT"};
    for (int i = 0; i < 7; ++i)
        if (word == kWords[i]) return static_cast<HttpMethod>(i + 1);
    return kOtherMethod;
}

std::string CHTTPRequest::GetUrl() const
{
    std::string bytes = GetPath();
    if (IsValidUtf8(bytes)) return bytes;
    return tarvo::store::AnsiToUtf8(bytes).value_or(std::string());
}

std::string CHTTPRequest::GetPath() const
{
    std::size_t lineEnd = m_text.find("\r\n");
    if (lineEnd == std::string::npos) return {};
    std::size_t start = m_text.find(' ');
    if (start == std::string::npos || start >= lineEnd) return {};
    ++start;
    // The target ends before the last blank of the request line, so a blank
    // inside it stays.
    std::size_t end = m_text.rfind(' ', lineEnd - 1);
    // For "GET /a" without a version both searches find the same blank, so end lies before start.
    if (end == std::string::npos || end <= start) return {};
    std::string_view target(m_text.data() + start, end - start);
    if (target.empty() || target.front() != '/') return {};
    // Cut before decoding, so an escaped question mark stays in the path: "/a%3Fb?x=1" gives
    // "/a?b".
    std::size_t query = target.find('?');
    if (query != std::string_view::npos) target = target.substr(0, query);

    std::string bytes;
    bytes.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            bytes += target[i];
            continue;
        }
        // Both hex digits must lie inside the target: in "/%4" i + 2 is 3, the size, and the path
        // is refused.
        if (i + 2 >= target.size()) return {};
        int hi = HexValue(target[i + 1]), lo = HexValue(target[i + 2]);
        if (hi < 0 || lo < 0) return {};
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return bytes;
}

// Walks the lines after the request line up to the empty line; the first Range line decides the
// result. On false, range may be partly filled and must not be used.
bool CHTTPRequest::GetRange(ByteRange& range) const
{
    range = ByteRange{};
    std::size_t headerEnd = m_text.find("\r\n\r\n");
    std::size_t pos = m_text.find("\r\n");
    while (pos != std::string::npos && pos < headerEnd) {
        std::size_t next = m_text.find("\r\n", pos + 2);
        std::string_view line(m_text.data() + pos + 2, (next == std::string::npos ? m_text.size() : next) - pos - 2);
        pos = next;
        std::size_t colon = line.find(':');
        // A colon at 5 also keeps the comparison inside the line, which has no NUL of its own.
        if (colon == std::string_view::npos || colon != 5 || strncasecmp(line.data(), "range", 5) != 0) continue;
        std::string_view value = Trim(line.substr(colon + 1));
        if (value.size() < 6 || strncasecmp(value.data(), "bytes=", 6) != 0) return false;
        value.remove_prefix(6);
        std::string_view first = Trim(value.substr(0, value.find(',')));
        std::size_t dash = first.find('-');
        if (dash == std::string_view::npos) return false;
        std::string_view a = Trim(first.substr(0, dash)), b = Trim(first.substr(dash + 1));
        if (a.empty()) {
            // "bytes=-500" leaves a empty and sets 500; a lone "-" parses as -1 and is refused.
            range.suffixLength = ParseNumber(b);
            return range.suffixLength >= 0;
        }
        range.first = ParseNumber(a);
        if (range.first < 0) return false;
        if (b.empty()) return true;
        range.last = ParseNumber(b);
        // One comparison refuses both a bad number ("5-x" gives last -1) and a reversed range
        // ("9-3").
        return range.last >= range.first;
    }
    return false;
}

}  // namespace httpserver
