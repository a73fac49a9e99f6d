#pragma once
// The length of the body that a request's header announces, as the RTSP
// and HTTP servers read it before they take the next request from the same
// connection: a server that guesses wrong takes a body for a request, or a
// request for a body. Pure function; any thread.

#include <cstddef>
#include <string_view>

namespace tarvo::net {

struct ContentLength {
    enum Kind {
        kNone,      // no Content-Length header: no body
        kLength,    // `bytes` of body follow the blank line
        kInvalid,   // a value that is not a decimal number
        kRepeated,  // more than one Content-Length header, equal or not
        kTooLarge,  // a number above the most the caller takes (2^64 and beyond too)
    };
    Kind kind = kNone;
    std::size_t bytes = 0;
};

// Reads the Content-Length headers (name in any case, at the start of a
// header line, spaces and tabs allowed around the value) of `head`: the
// request line and header lines, without the blank line that ends them.
ContentLength ReadContentLength(std::string_view head, std::size_t most);

}  // namespace tarvo::net
