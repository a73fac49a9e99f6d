#pragma once
// Device addresses and the recorder API's request header. Pure functions;
// safe from any thread.

#include <string>
#include <string_view>

namespace devlink {

// Splits "host[:port][/path]" into host and port. The scan ends at the
// first '/'; the port is the number after the last ':' before it, or 554
// when there is no ':'; the host is the text before that ':'. A bracketed
// IPv6 literal ("[::1]:554/live") gives the address inside the brackets as
// host (put the brackets back when writing a URL).
void SplitHostPort(std::string& host, int& port, std::string_view address);

// The text from the first '/' after the host part to the end; empty when the
// address has no path.
std::string CopyUrlPath(std::string_view address);

// Turns the spaces among the first 32 characters of a zero-terminated text
// into '0'.
void SpacesToZeros(char* text);

// The browser-like request header of the recorder API: the request line,
// fixed Accept, language, encoding and agent lines, Content-Length, Host,
// and "Cookie: UserType=admin; usercookie=<cookie>", ending in an empty line.
std::string BuildHttpHeader(std::string_view requestLine, std::string_view host,
                            std::string_view userCookie, int contentLength);

// How a value goes into a query string.
enum class QueryValueKind {
    Text,    // any text: '+' and '=' are encoded too
    Base64,  // Base64 text: its '+', '/' and '=' go as they are
};

// Percent-encodes (upper-case hex) every byte of the value that could end
// the parameter, the query or the request line: '%', '&', '#', '?', space,
// control bytes (CR and LF among them) and bytes from 0x7F up, and for Text
// also '+' and '='. Letters, digits and the other printable bytes ('-', ':',
// '.', '/' ...) go as they are, so a value is encoded exactly once.
std::string EncodeQueryValue(std::string_view value, QueryValueKind kind = QueryValueKind::Text);

}  // namespace devlink
