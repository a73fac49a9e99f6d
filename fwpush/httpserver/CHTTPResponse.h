#pragma once
// The response of one connection: the header text, built once, followed by
// the content.

#include "fwpush/httpserver/CHTTPContent.h"
#include "fwpush/httpserver/CHTTPRequest.h"

#include <ctime>
#include <string>

namespace httpserver {

class CHTTPResponse {
public:
    // A 503 asks the client to come back after this long.
    static constexpr int kRetryAfterSeconds = 5;

    CHTTPResponse() = default;
    virtual ~CHTTPResponse() = default;

    int method = kGet;
    int status = 200;
    CHTTPContent content;
    // For 416: the size of the file that the range missed.
    std::int64_t unsatisfiedSize = -1;

    // Builds the header for `method` and `status` at time `now`. A HEAD gets
    // the header a GET would get, and its content is dropped.
    void BuildHeader(std::time_t now);
    const std::string& Header() const { return m_header; }
    bool HeaderDone() const { return m_headerOut >= m_header.size(); }
    // Copies header, then content; bytes copied, 0 when all is out, -1 when
    // the file cannot be read.
    int ReadChunk(char* dest, int size);
    // True when the header is out and the body left is the file's: the
    // server may then hand the file to the socket itself.
    bool OnlyFileLeft() const { return HeaderDone() && content.Kind() == kFileContent; }

private:
    std::string m_header;
    std::size_t m_headerOut = 0;
};

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string HttpDate(std::time_t t);

}  // namespace httpserver
