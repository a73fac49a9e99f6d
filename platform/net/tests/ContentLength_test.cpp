// What a request's header says of the body after it, for the servers that
// read several requests from one connection.

#include "net/ContentLength.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarvo::net::ContentLength;
using tarvo::net::ReadContentLength;

// Every head is read with the same limit of 4096 bytes, and a byte count is expected only together
// with kLength; the other kinds come with 0.
TEST(ContentLength, ValuesRepeatsAndNumbersTooLargeForTheReader)
{
    // A head is the request line and its header lines joined by CRLF, without the blank line that
    // ends it. The value 18446744073709551616 is 2 to the 64th, one more than 64 bits hold: a sum
    // that wrapped would give 0 and pass for an empty body.
    const struct {
        std::string head;
        // Two lengths are kRepeated even when they agree, as with 5 and 5, so the reader does not
        // have to choose between them.
        ContentLength::Kind kind;
        std::size_t bytes;
    } cases[] = {
        {"DESCRIBE rtsp://h/1 RTSP/1.0\r\nCSeq: 2", ContentLength::kNone, 0},
        {"DESCRIBE rtsp://h/1 RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 42", ContentLength::kLength, 42},
        {"GET / HTTP/1.1\r\ncontent-length:\t7 \r\nHost: x", ContentLength::kLength, 7},
        {"GET / HTTP/1.1\r\nCONTENT-LENGTH: 0", ContentLength::kLength, 0},
        {"GET / HTTP/1.1\r\nContent-Length: 4096", ContentLength::kLength, 4096},
        {"GET / HTTP/1.1\r\nContent-Length: 4097", ContentLength::kTooLarge, 0},
        {"GET / HTTP/1.1\r\nContent-Length: 18446744073709551616", ContentLength::kTooLarge, 0},
        {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999999", ContentLength::kTooLarge, 0},
        {"GET / HTTP/1.1\r\nContent-Length: -1", ContentLength::kInvalid, 0},
        {"GET / HTTP/1.1\r\nContent-Length: 12abc", ContentLength::kInvalid, 0},
        {"GET / HTTP/1.1\r\nContent-Length: 1 2", ContentLength::kInvalid, 0},
        {"GET / HTTP/1.1\r\nContent-Length: +5", ContentLength::kInvalid, 0},
        {"GET / HTTP/1.1\r\nContent-Length:", ContentLength::kInvalid, 0},
        {"GET / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5", ContentLength::kRepeated, 0},
        {"GET / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 9", ContentLength::kRepeated, 0},
        // Not a header of its own: in the request line, or a longer name.
        {"GET /?Content-Length:5 HTTP/1.1\r\nHost: x", ContentLength::kNone, 0},
        {"GET / HTTP/1.1\r\nX-Content-Length: 5", ContentLength::kNone, 0},
    };
    for (const auto& c : cases) {
        // The limit is inclusive: 4096 is still a length, 4097 is too large.
        const ContentLength read = ReadContentLength(c.head, 4096);
        EXPECT_EQ(read.kind, c.kind) << c.head;
        EXPECT_EQ(read.bytes, c.bytes) << c.head;
    }
    // A limit of 0 admits no body bytes, so 5 is too large; it does not stand for "no limit".
    EXPECT_EQ(ReadContentLength("GET / HTTP/1.1\r\nContent-Length: 5", 0).kind, ContentLength::kTooLarge);
}

}  // namespace
