/*
 * Takes device addresses apart and builds the text of HTTP requests. HostPart alone decides where
 * the path begins; SplitHostPort and CopyUrlPath both rely on it, so the host part and the path
 * always meet at the same character.
 */
#include "media/RequestText.h"

#include <charconv>

namespace devlink {
namespace {

constexpr int kDefaultPort = 554;

// Reading stops at the first character that is no digit, so "554abc" gives 554. Without a leading
// number, or with one too large for an int, port stays 0.
int PortNumber(std::string_view text)
{
    int port = 0;
    std::from_chars(text.data(), text.data() + text.size(), port);
    return port;
}

// The part of the address before its path. The '/' that starts the path is
// searched after a bracketed host, so the literal itself is never cut.
std::string_view HostPart(std::string_view address)
{
    size_t searchFrom = 0;
    if (!address.empty() && address.front() == '[') {
        const size_t close = address.find(']');
        if (close != std::string_view::npos)
            searchFrom = close;
    }
    // Without a '/' find returns npos, and substr then yields the whole address.
    return address.substr(0, address.find('/', searchFrom));
}

}  // namespace

// address must not be a view of host itself: host is written before the port is read from the
// view.
void SplitHostPort(std::string& host, int& port, std::string_view address)
{
    const std::string_view hostPort = HostPart(address);
    if (!hostPort.empty() && hostPort.front() == '[') {
        const size_t close = hostPort.find(']');
        if (close != std::string_view::npos) {
            // For "[::1]:554/live" hostPort is "[::1]:554" and close is 4, so the host is the 3
            // characters "::1" and rest is ":554".
            host.assign(hostPort.substr(1, close - 1));
            const std::string_view rest = hostPort.substr(close + 1);
            port = !rest.empty() && rest.front() == ':' ? PortNumber(rest.substr(1)) : kDefaultPort;
            return;
        }
    }
    // An opening bracket that is never closed ends up here too and is split like a plain name. A
    // ':' with no number after it gives port 0, not the default.
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos) {
        host.assign(hostPort);
        port = kDefaultPort;
        return;
    }
    host.assign(hostPort.substr(0, colon));
    port = PortNumber(hostPort.substr(colon + 1));
}

std::string CopyUrlPath(std::string_view address)
{
    const size_t hostEnd = HostPart(address).size();
    return hostEnd < address.size() ? std::string(address.substr(hostEnd)) : std::string();
}

// Fills blank-padded numbers: "2024- 1- 5" becomes "2024-01-05". The text is changed in place and
// a shorter one ends the loop at its zero byte.
void SpacesToZeros(char* text)
{
    for (int i = 0; i < 32 && text[i] != '\0'; ++i) {
        if (text[i] == ' ')
            text[i] = '0';
    }
}

std::string BuildHttpHeader(std::string_view requestLine, std::string_view host,
                            std::string_view userCookie, int contentLength)
{
    std::string out;
    out.reserve(512);
    out.append(requestLine);
    out.append("\r\nAccept: text/plain, */*; q=0.01\r\n"
               "Accept-Language: zh-CN\r\n"
               "Accept-Encoding: gzip, deflate\r\n"
               "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko\r\n"
               "Content-Length: ");
    // The body is not added here, so contentLength has to match the bytes sent after the header.
    out.append(std::to_string(contentLength));
    out.append("\r\nHost: ");
    out.append(host);
    out.append("\r\nDNT: 1\r\nConnection: Keep-Alive\r\nCookie: UserType=admin; usercookie=");
    out.append(userCookie);
    out.append("\r\n\r\n");
    return out;
}

std::string EncodeQueryValue(std::string_view value, QueryValueKind kind)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up would be negative, failing the range test and
        // giving a negative index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool special = byte <= 0x20 || byte >= 0x7F || c == '%' || c == '&' || c == '#' ||
                             c == '?' || (kind == QueryValueKind::Text && (c == '+' || c == '='));
        if (!special) {
            encoded += c;
            continue;
        }
        // One byte becomes three characters: '&' (0x26) turns into "%26".
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
    }
    return encoded;
}

}  // namespace devlink
