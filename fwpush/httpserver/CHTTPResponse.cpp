/*
 * Writes the header of an HTTP/1.1 answer from the status and the content, then hands header and
 * body out as one stream of chunks. Status, method and content must be set before BuildHeader,
 * which reads them once into m_header; ReadChunk then moves m_headerOut through that text before
 * it turns to the content. The header announces Connection: close, so the client expects no second
 * response.
 */
#include "fwpush/httpserver/CHTTPResponse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace httpserver {
namespace {

const char* StatusLine(int status)
{
    switch (status) {
    case 200: return "200 OK";
    case 204: return "204 No Content";
    case 206: return "206 Partial Content";
    case 400: return "400 Bad Request";
    case 403: return "403 Forbidden";
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    case 416: return "416 Range Not Satisfiable";
    case 503: return "503 Service Unavailable";
    default: return "500 Internal Server Error";
    }
}

// A validator from the modification time and the size for a file, from
// five sample bytes and the length for a text.
std::string ETag(const CHTTPContent& content)
{
    char tag[96];
    if (content.Kind() == kFileContent) {
        // The low 32 bits of the time go out lowest byte first: time 0x01020304 and size 10 give
        // "04030201:10".
        auto t = static_cast<std::uint32_t>(content.Modified());
        std::snprintf(tag, sizeof tag, "\"%02x%02x%02x%02x:%lld\"", t & 0xff, (t >> 8) & 0xff, (t >> 16) & 0xff,
                      t >> 24, static_cast<long long>(content.FileSize()));
        return tag;
    }
    const std::string& text = content.Text();
    std::size_t step = text.size() / 5;
    std::string hex = "\"";
    for (int i = 0; i < 5; ++i) {
        // The last index, 4 * step, stays inside the text: 98 bytes give step 19 and positions 0,
        // 19, 38, 57 and 76. Under five bytes step is 0 and the first byte is taken five times.
        unsigned char c = text.empty() ? 0 : static_cast<unsigned char>(text[i * step]);
        std::snprintf(tag, sizeof tag, "%02x", c);
        hex += tag;
    }
    return hex + ":" + std::to_string(text.size()) + "\"";
}

}  // namespace

std::string HttpDate(std::time_t t)
{
    // Fixed English names, as HTTP requires; those of strftime follow the locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm u{};
    gmtime_r(&t, &u);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[u.tm_wday], u.tm_mday,
                  kMonths[u.tm_mon], u.tm_year + 1900, u.tm_hour, u.tm_min, u.tm_sec);
    return text;
}

void CHTTPResponse::BuildHeader(std::time_t now)
{
    std::string h = std::string("HTTP/1.1 ") + StatusLine(status) + "\r\n";
    h += "Date: " + HttpDate(now) + "\r\n";
    if (content.Kind() != kNoContent) {
        bool file = content.Kind() == kFileContent;
        // A text has no time of its own and counts as changed now.
        h += "Last-Modified: " + HttpDate(file ? content.Modified() : now) + "\r\n";
        h += "ETag: " + ETag(content) + "\r\n";
        h += std::string("Content-Type: ") + content.ContentType() + "\r\n";
        h += "Content-Length: " + std::to_string(content.Length()) + "\r\n";
        if (status == 206) {
            char range[96];
            std::snprintf(range, sizeof range, "Content-Range: bytes %lld-%lld/%lld\r\n",
                          static_cast<long long>(content.RangeFirst()), static_cast<long long>(content.RangeLast()),
                          static_cast<long long>(content.FileSize()));
            h += range;
        }
    } else {
        h += "Content-Length: 0\r\n";
    }
    if (status == 416) h += "Content-Range: bytes */" + std::to_string(unsatisfiedSize) + "\r\n";
    h += "Accept-Ranges: bytes\r\n";
    if (status == 405) h += "Allow: GET, HEAD\r\n";
    if (status == 503) h += "Retry-After: " + std::to_string(kRetryAfterSeconds) + "\r\n";
    h += "Server: VQ HTTP Server/1.5\r\n";
    h += "Connection: close\r\n\r\n";
    m_header = std::move(h);
    m_headerOut = 0;
    // Dropped last, because the lines above need the content for its type and length.
    if (method == kHead) content.Reset();
}

int CHTTPResponse::ReadChunk(char* dest, int size)
{
    int copied = 0;
    if (!HeaderDone()) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m_header.size() - m_headerOut);
        std::memcpy(dest, m_header.data() + m_headerOut, n);
        m_headerOut += n;
        copied = static_cast<int>(n);
    }
    // The body starts in the room the header left, so a short answer fits in one chunk.
    if (copied < size && content.Kind() != kNoContent && !content.Finished()) {
        int n = content.Read(dest + copied, size - copied);
        // Header bytes already copied must still go out; -1 is left to a later call that copies
        // nothing.
        if (n < 0) return copied > 0 ? copied : -1;
        copied += n;
    }
    return copied;
}

}  // namespace httpserver
