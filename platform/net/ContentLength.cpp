/*
 * Scans the header lines once and turns the digits of a matching one into a bounded byte count, or
 * into the reason there is none. A repeat or a malformed value ends the scan at once, while a
 * number that is too large is only remembered, so a second header further down still outranks it.
 */
#include "net/ContentLength.h"

#include <strings.h>

namespace tarvo::net {

namespace {

constexpr std::string_view kName = "Content-Length:";

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

ContentLength ReadContentLength(std::string_view head, std::size_t most)
{
    ContentLength found;
    bool seen = false;
    // Header lines follow the request line, each after a line feed.
    for (std::size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
        // On a last line without a line feed, find gives npos and the huge count is cut to the end
        // of the text by substr.
        const std::string_view line = head.substr(at + 1, head.find('\n', at + 1) - (at + 1));
        if (line.size() < kName.size() || strncasecmp(line.data(), kName.data(), kName.size()) != 0)
            continue;
        if (seen)
            return {ContentLength::kRepeated, 0};
        seen = true;
        const std::string_view value = Trimmed(line.substr(kName.size()));
        if (value.empty())
            return {ContentLength::kInvalid, 0};
        std::size_t bytes = 0;
        bool tooLarge = false;
        for (const char c : value) {
            if (c < '0' || c > '9')
                return {ContentLength::kInvalid, 0};
            const auto digit = static_cast<std::size_t>(c - '0');
            // Tests before multiplying, so bytes cannot overflow: with most 100, "100" passes as
            // 10 <= (100 - 0) / 10, but "101" fails as 10 > 99 / 10. Scanning goes on so that a
            // later non-digit still gives kInvalid.
            if (tooLarge || digit > most || bytes > (most - digit) / 10)
                tooLarge = true;
            else
                bytes = bytes * 10 + digit;
        }
        found = tooLarge ? ContentLength{ContentLength::kTooLarge, 0} : ContentLength{ContentLength::kLength, bytes};
    }
    return found;
}

}  // namespace tarvo::net
