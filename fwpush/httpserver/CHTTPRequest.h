#pragma once
// The request text of one connection, as received, and what the server
// reads from it: the method, the decoded path and a byte range.

#include <cstdint>
#include <string>

namespace httpserver {

// Method numbers, from the first word of the request line (exact case).
enum HttpMethod { kGet = 1,
                  kPost = 2,
                  kPut = 3,
                  kHead = 4,
                  kDelete = 5,
                  kTrace = 6,
                  kConnect = 7,
                  kOtherMethod = 8 };

// The first range of a "Range: bytes=..." header. Either first/last
// ("first-last", last -1 for "first-"), or a suffix length ("-N").
struct ByteRange {
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t suffixLength = -1;
};

class CHTTPRequest {
public:
    static constexpr int kMaxLength = 10240;

    CHTTPRequest() = default;
    virtual ~CHTTPRequest() = default;

    std::string clientAddress;
    int clientPort = 0;

    // Appends received bytes; false (nothing appended) when they would pass
    // kMaxLength.
    bool Append(const char* data, int length);
    // True once the text holds the empty line that ends the header.
    bool HasEmptyLine() const;
    const std::string& Text() const { return m_text; }
    int Length() const { return static_cast<int>(m_text.size()); }

    HttpMethod GetMethod() const;
    // The request target of an origin form "/..." with the query dropped and
    // %-escapes decoded, as UTF-8: taken as it stands when valid UTF-8, else
    // converted from the device code page. Empty when the request line has
    // no such target, an escape is malformed, or the text converts to
    // nothing.
    std::string GetUrl() const;
    // The same target as the bytes it names, before any conversion: the
    // name of a file as the folder holds it.
    std::string GetPath() const;
    // True when the header (name in any case) holds a byte range we can read;
    // a malformed range header counts as none (the whole file is served).
    bool GetRange(ByteRange& range) const;

private:
    std::string m_text;
};

}  // namespace httpserver
