// CVQWirelib against small scripted loopback servers: replies that are
// trickled, cut short, oversized, missing or closed early.

#include "wirelib/CVQWirelib.h"

#include "wirelib/tests/TestPeers.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cstring>
#include <string>

using namespace wirelib::testing;

namespace {

// The three values are passed to Create in this order: connect, send, receive.
constexpr int kConnectMs = 1000;
constexpr int kSendMs = 300;
// Cases in which the peer stays silent wait this long, so it adds directly to the run time of the
// tests.
constexpr int kRecvMs = 200;

// Connects a plain object to the peer with the short test time-outs.
void ConnectTo(CVQWirelib& client, const ScriptedPeer& peer, int recvMs = kRecvMs)
{
    // ASSERT macros need a function that returns void, and they leave only this helper. The
    // calling test carries on after a failure here.
    ASSERT_EQ(client.Create("127.0.0.1", peer.Port(), kConnectMs, kSendMs, recvMs), 1);
    ASSERT_EQ(client.Connect(), 1);
}

// A peer that sends `reply` (in pieces of `piece` bytes, 0: at once) and then
// either closes or keeps the connection open.
ScriptedPeer::Script Reply(std::string reply, bool thenClose, size_t piece = 0)
{
    // The captures are copies because the script runs after Reply has returned and its parameters
    // are gone.
    return [reply, thenClose, piece](int fd) {
        if (piece)
            Trickle(fd, reply, piece, 2);
        else
            SendAll(fd, reply);
        // Holding the connection open makes a client that wants more bytes run into its receive
        // time-out. Without it the script ends and the client sees the end of the stream, which
        // several cases expect to give a different result.
        if (!thenClose)
            HoldOpen(fd);
    };
}

// What the peer still has for the client after the call under test.
std::string Rest(CVQWirelib& client)
{
    // This is a single Recv, so it can return just the first part of what is waiting. Callers
    // therefore compare only a prefix.
    char buf[256];
    int n = 0;
    // A failed receive and a closed connection both give an empty string.
    if (!client.Recv(buf, sizeof buf, n) || n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

const std::string kHeader = "HTTP/1.1 200 OK\r\nServer: t\r\n\r\n";

}  // namespace

struct HeaderCase {
    const char* name;
    std::string reply;
    bool thenClose;
    size_t piece;
    int size;
    int result;
    std::string expected;  // header text and count
    std::string rest;      // still unread afterwards
};

TEST(CVQWirelibHttp, RecvHttpHeaderCases)
{
    // 40 bytes against a buffer of 32: 31 are stored, the last place takes the terminating zero,
    // and nine stay unread. The case checks the first of those nine.
    const std::string noBlank(40, 'x');
    // A close by the peer counts as the end of the header and gives 1 with whatever came, even
    // nothing. Silence until the time-out gives 0. "BODY" has to stay in the socket, so the call
    // may not read past the blank line.
    const HeaderCase cases[] = {
        {"whole header, body untouched", kHeader + "BODY", false, 0, 256, 1, kHeader, "BODY"},
        {"trickled byte by byte", kHeader, false, 1, 256, 1, kHeader, ""},
        {"size - 1 bytes without blank line", noBlank, false, 0, 32, 0, noBlank.substr(0, 31), "x"},
        {"peer closes inside the header", "HTTP/1.1 200", true, 0, 256, 1, "HTTP/1.1 200", ""},
        {"peer closes at once", "", true, 0, 256, 1, "", ""},
        {"peer sends nothing", "", false, 0, 256, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(Reply(c.reply, c.thenClose, c.piece));
        CVQWirelib client;
        ConnectTo(client, peer);
        // The '#' filling makes a missing terminating zero visible, because the text comparison
        // below would then run on into these characters.
        std::vector<char> buf(static_cast<size_t>(c.size), '#');
        // No call can leave -5 as a valid count, so the check below also proves that count is set
        // when nothing was received.
        int count = -5;
        const int64_t start = NowMs();
        EXPECT_EQ(client.RecvHttpHeader(buf.data(), c.size, count), c.result);
        EXPECT_LT(NowMs() - start, kHangMs);
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::string(buf.data()), c.expected);
        // Asking for a rest where none is expected would only wait for the receive time-out.
        if (!c.rest.empty()) {
            EXPECT_EQ(Rest(client).substr(0, c.rest.size()), c.rest);
        }
    }
}

struct HttpCase {
    const char* name;
    std::string reply;
    bool thenClose;
    size_t piece;
    int size;
    int result;
    // Header plus body on success. When the body is refused or incomplete, it is the header length
    // alone.
    int count;         // expected count
    std::string rest;  // still unread afterwards
};

TEST(CVQWirelibHttp, RecvFullHttpCases)
{
    // This header is 38 bytes: 17 for the status line, 19 for the length line and 2 for the blank
    // line. The counts below are given relative to it.
    const std::string h5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string lower5 = "HTTP/1.1 200 OK\r\nContent-length: 5\r\n\r\n";
    // This spelling is not recognised as a length, unlike the two above. The call then succeeds
    // with the header only and leaves the body unread.
    const std::string all5 = "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\n";
    const std::string big = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    const std::string nan = "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n";
    // Twenty digits exceed even an unsigned 64-bit number, so this tests overflow during
    // conversion.
    const std::string huge = "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n";
    // 2147483648 is 2^31, one more than a 32-bit int can hold, though it still fits a 64-bit type.
    // It tests the range check separately from the conversion overflow.
    const std::string intMax = "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n";
    // The value follows the colon directly, so every blank or tab in front of the digits comes
    // from the case itself.
    const auto field = [](const std::string& value) { return "HTTP/1.1 200 OK\r\nContent-Length:" + value + "\r\n\r\n"; };
    const int h5Len = static_cast<int>(h5.size());
    // The exact fit needs 38 + 5 + 1 = 44 bytes. With 43 the call returns 0, reports 38 and leaves
    // "hello" unread, so the size is checked before any of the body is taken. Blanks and tabs
    // before the digits are skipped but counted: "  5" makes the header 39 bytes and the total 44,
    // which is h5Len + 6. A sign or a value without digits is refused. The oversized header stops
    // at 255, one below the buffer size.
    const HttpCase cases[] = {
        {"body by Content-Length", h5 + "hello", false, 0, 256, 1, h5Len + 5, ""},
        {"body by Content-length", lower5 + "hello", false, 0, 256, 1, h5Len + 5, ""},
        {"all lower case: header only", all5 + "hello", false, 0, 256, 1, h5Len, "hello"},
        {"no length: header only", kHeader + "tail", false, 0, 256, 1, static_cast<int>(kHeader.size()), "tail"},
        {"trickled body", h5 + "hello", false, 3, 256, 1, h5Len + 5, ""},
        {"exact fit with the zero", h5 + "hello", false, 0, h5Len + 6, 1, h5Len + 5, ""},
        {"one byte short for the zero", h5 + "hello", false, 0, h5Len + 5, 0, h5Len, "hello"},
        {"body larger than buffer", big + std::string(1000, 'b'), false, 0, 128, 0,
         static_cast<int>(big.size()), "bbbb"},
        {"body cut by close", cut + "abcd", true, 0, 256, 0, static_cast<int>(cut.size()), ""},
        {"body cut by time-out", cut + "abcd", false, 0, 256, 0, static_cast<int>(cut.size()), ""},
        {"length not a number", nan, false, 0, 256, 0, static_cast<int>(nan.size()), ""},
        {"length overflows", huge, false, 0, 256, 0, static_cast<int>(huge.size()), ""},
        {"length above the int range", intMax, false, 0, 256, 0, static_cast<int>(intMax.size()), ""},
        {"two spaces before the length", field("  5") + "hello", false, 0, 256, 1, h5Len + 6, ""},
        {"a tab before the length", field("\t5") + "hello", false, 0, 256, 1, h5Len + 5, ""},
        {"space and tab before the length", field(" \t 5") + "hello", false, 0, 256, 1, h5Len + 7, ""},
        {"no blank before the length", field("5") + "hello", false, 0, 256, 1, h5Len + 4, ""},
        {"plus sign", field(" +5"), false, 0, 256, 0, static_cast<int>(field(" +5").size()), ""},
        {"minus sign", field(" -5"), false, 0, 256, 0, static_cast<int>(field(" -5").size()), ""},
        {"blanks only", field(" \t"), false, 0, 256, 0, static_cast<int>(field(" \t").size()), ""},
        {"header too big", "HTTP/1.1 200 OK\r\n" + std::string(300, 'h'), false, 0, 256, 0, 255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(Reply(c.reply, c.thenClose, c.piece));
        CVQWirelib client;
        ConnectTo(client, peer);
        std::vector<char> buf(static_cast<size_t>(c.size), '#');
        int count = -5;
        const int64_t start = NowMs();
        EXPECT_EQ(client.RecvFullHttp(buf.data(), c.size, count), c.result);
        EXPECT_LT(NowMs() - start, kHangMs);
        EXPECT_EQ(count, c.count);
        // The zero is required after failures too, and it is looked for within the buffer's bounds
        // before the buffer is read as a string.
        EXPECT_NE(memchr(buf.data(), 0, buf.size()), nullptr) << "no terminating zero";
        if (c.result == 1) {
            // Cutting the sent reply at the expected count leaves out bytes such as "tail", which
            // must not show up in the buffer.
            EXPECT_EQ(std::string(buf.data()), c.reply.substr(0, static_cast<size_t>(c.count)));
        }
        if (!c.rest.empty()) {
            EXPECT_EQ(Rest(client).substr(0, c.rest.size()), c.rest);
        }
    }
}

struct XmlCase {
    const char* name;
    std::string reply;
    bool thenClose;
    int size;
    int result;
    std::string expected;  // received text when the result is 1
};

TEST(CVQWirelibXml, RecvFullXMLCases)
{
    // 55 bytes in all, so it fits the buffer of 512 and cannot fit the one of 40. The inner
    // elements, one of them self-closing, must not be taken for the end of the document.
    const std::string doc = "<?xml version=\"1.0\"?>\r\n<root><a>1</a><b><c/></b></root>";
    // 96 and 97 characters lie on either side of the longest name accepted. Both documents are a
    // little over 200 bytes, so the 512-byte buffer plays no part in the refusal.
    const std::string name96(96, 'n');
    const std::string name97(97, 'n');
    const std::string tag97 = "<?xml?><" + name96 + ">x</" + name96 + ">";
    // The closing tag is looked for as the opening tag's whole text, so a root element with
    // attributes finds no match and the call ends with 0. A document without the leading
    // declaration is refused as well.
    const XmlCase cases[] = {
        {"declaration and nested elements", doc + "TRAIL", false, 512, 1, doc},
        {"opening tag of 97 characters", tag97, false, 512, 1, tag97},
        {"opening tag over 97 characters", "<?xml?><" + name97 + ">x</" + name97 + ">", false, 512, 0, ""},
        {"attributes never match", "<?xml?><root a=\"1\">x</root>", false, 512, 0, ""},
        {"peer closes before the closing tag", "<?xml?><root>x</ro", true, 512, 0, ""},
        {"document fills the buffer", doc, false, 40, 0, ""},
        {"no declaration", "<root>x</root>", false, 512, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(Reply(c.reply, c.thenClose));
        CVQWirelib client;
        ConnectTo(client, peer);
        std::vector<char> buf(static_cast<size_t>(c.size), '#');
        int count = 0;
        const int64_t start = NowMs();
        EXPECT_EQ(client.RecvFullXML(buf.data(), c.size, count), c.result);
        EXPECT_LT(NowMs() - start, kHangMs);
        if (c.result == 1) {
            EXPECT_EQ(count, static_cast<int>(c.expected.size()));
            EXPECT_EQ(std::string(buf.data()), c.expected);
        }
        // This is checked for failures too: count stays below the buffer size, which leaves a
        // place for the terminating zero.
        EXPECT_LT(count, c.size);
    }
}

TEST(CVQWirelibXml, EndsRightAfterTheOuterClosingTag)
{
    ScriptedPeer peer(Reply("<?xml version=\"1.0\"?><r><x>1</x></r>NEXT", false));
    CVQWirelib client;
    ConnectTo(client, peer);
    char buf[128];
    int count = 0;
    ASSERT_EQ(client.RecvFullXML(buf, sizeof buf, count), 1);
    // The inner </x> does not end the document, and nothing after </r> may be taken from the
    // socket, so that the next message on the connection starts intact.
    EXPECT_EQ(Rest(client), "NEXT");
}

struct RecvFullCase {
    const char* name;
    std::string reply;
    bool thenClose;
    size_t piece;
    long result;
};

TEST(CVQWirelibRecv, RecvFullCases)
{
    // RecvFull returns either the full 10 or 0. An early close and a time-out after four bytes
    // both give 0, so the result does not tell how much arrived.
    const RecvFullCase cases[] = {
        {"all at once", "0123456789", false, 0, 10},
        {"trickled", "0123456789", false, 2, 10},
        {"peer closed early", "0123", true, 0, 0},
        {"receive time-out", "0123", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(Reply(c.reply, c.thenClose, c.piece));
        CVQWirelib client;
        ConnectTo(client, peer);
        char buf[16] = {};
        EXPECT_EQ(client.RecvFull(buf, 10), c.result);
        // The first four bytes are the same in all the cases, so one check covers the complete and
        // the partial receives.
        EXPECT_EQ(std::string(buf, 4), "0123") << "bytes that arrived stay in the buffer";
    }
}

TEST(CVQWirelibRecv, WithoutSocket)
{
    CVQWirelib client;
    char buf[4];
    int count = 0;
    EXPECT_EQ(client.Recv(buf, sizeof buf, count), 0);
    // The failed receive has to overwrite the 0 set above with -1.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(client.Send("x", 1), 0);
    // -1 marks an error, as opposed to 0 for a wait that ran out.
    EXPECT_EQ(client.SelectRead(0), -1);
    // Without a socket these three setters still report 1, while the send time-out setter below
    // reports 0. Callers cannot read a 1 here as proof that a socket exists.
    EXPECT_EQ(client.SetNoBlock(1), 1);
    EXPECT_EQ(client.SetNoDelay(1), 1);
    EXPECT_EQ(client.SetSendBuff(4096), 1);
    EXPECT_EQ(client.SetSendTimeOut(100), 0);
    EXPECT_EQ(client.Connect(), 0);
}

TEST(CVQWirelibSend, SendFullDeliversEverything)
{
    // 3 MiB is too much for one small write, so SendFull has to cope with the peer draining the
    // data bit by bit.
    std::string data(3 * 1024 * 1024, '\0');
    // The factor 7 alone would repeat every 256 bytes. Adding i / 1000 shifts the pattern, so byte
    // 0 is 0 but byte 1024 is 1, and swapped or repeated blocks show up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 1000);
    std::string got;
    {
        // The script writes to got and reads data by reference, so both are declared outside this
        // block and outlive the peer.
        ScriptedPeer peer([&](int fd) { got = RecvUpTo(fd, data.size()); });
        CVQWirelib client;
        ConnectTo(client, peer);
        // Sending zero bytes succeeds and must add nothing to what the peer collects.
        EXPECT_EQ(client.SendFull(data.data(), 0, 3000), 1);
        EXPECT_EQ(client.SendFull(data.data(), static_cast<int>(data.size()), 3000), 1);
        client.Close();
        peer.Finish();
    }
    // EXPECT_EQ would print both 3 MiB strings on a mismatch.
    EXPECT_TRUE(got == data);
}

TEST(CVQWirelibSend, SendFullFailsWithinTimeOutsWhenPeerStopsReading)
{
    ScriptedPeer peer(Stall);
    CVQWirelib client;
    ConnectTo(client, peer);
    client.SetSendBuff(16 * 1024);
    // 64 MiB is far more than the socket buffers on both sides take, so the send has to block once
    // the peer no longer reads.
    const std::string data(64 * 1024 * 1024, 'x');
    const int64_t start = NowMs();
    EXPECT_EQ(client.SendFull(data.data(), static_cast<int>(data.size()), 200), 0);
    EXPECT_LT(NowMs() - start, kHangMs);
}

TEST(CVQWirelibSend, SendToClosedPeerFailsWithoutSignal)
{
    ScriptedPeer peer([](int) {});
    CVQWirelib client;
    ConnectTo(client, peer);
    char c;
    int n = 1;
    // An orderly close is reported as success with n at 0. Since n starts at 1, the check below
    // proves that the call set it, and that the peer had closed before anything is sent.
    ASSERT_EQ(client.Recv(&c, 1, n), 1);
    ASSERT_EQ(n, 0);  // peer closed
    const std::string data(1024 * 1024, 'x');
    // The first send may still be taken by the kernel; the reset comes back
    // for a later one, which must fail instead of raising SIGPIPE.
    int result = 1;
    // The loop ends at the first failure. Twenty rounds leave time for the reset to arrive.
    for (int i = 0; i < 20 && result == 1; ++i)
        result = client.SendFull(data.data(), static_cast<int>(data.size()), 200);
    EXPECT_EQ(result, 0);
}

struct FileCase {
    const char* name;
    size_t fileBytes;
    // The number of bytes asked for, which may be less or more than the file holds.
    long count;
    int result;
};

TEST(CVQWirelibSend, SendFullFileCases)
{
    // A file that ends before count bytes were read makes the call fail, as 5000 of 9000 does,
    // whereas a count of 0 succeeds without sending.
    const FileCase cases[] = {
        {"count 0", 100, 0, 1},
        {"whole file in pieces", 10000, 10000, 1},
        {"part of the file", 10000, 5000, 1},
        {"file shorter than count", 5000, 9000, 0},
        {"empty file", 0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content(c.fileBytes, '\0');
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>('a' + i % 26);
        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        fwrite(content.data(), 1, content.size(), file);
        // Writing left the position at the end of the file, where SendFullFile would find nothing
        // to read.
        rewind(file);
        std::string got;
        {
            // The peer waits for the whole content, but the case with 5000 of 10000 bytes delivers
            // less. Closing the client below ends that wait.
            ScriptedPeer peer([&](int fd) { got = RecvUpTo(fd, content.size(), 500); });
            CVQWirelib client;
            ConnectTo(client, peer);
            const int64_t start = NowMs();
            EXPECT_EQ(client.SendFullFile(file, c.count, kUnreachedTimeOutMs), c.result);
            EXPECT_LT(NowMs() - start, kHangMs);
            client.Close();
            peer.Finish();
        }
        fclose(file);
        // After a failure some bytes may already have gone out, so what the peer received is
        // compared only on success.
        if (c.result == 1) {
            EXPECT_EQ(got, content.substr(0, static_cast<size_t>(c.count)));
        }
    }
}

TEST(CVQWirelibConnect, RefusedPortFails)
{
    const int port = FreePort();
    CVQWirelib client;
    // Create succeeds although nobody listens on the port. The refusal shows only in Connect.
    ASSERT_EQ(client.Create("127.0.0.1", port, kConnectMs, kSendMs, kRecvMs), 1);
    EXPECT_EQ(client.Connect(), 0);
}

TEST(CVQWirelibConnect, UnresolvableHostFails)
{
    CVQWirelib client;
    // The top-level name "invalid" is reserved and never resolves. The failure comes from Create,
    // which looks up the host, and leaves no address list behind.
    EXPECT_EQ(client.Create("no-such-host.invalid", 80, kConnectMs, kSendMs, kRecvMs), 0);
    EXPECT_EQ(client.getAddrInfo(), nullptr);
}

TEST(CVQWirelibConnect, ConnectWithAddressAfterCreateByFamily)
{
    ScriptedPeer peer(Reply("hi", true));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(peer.Port()));
    CVQWirelib client;
    // Created by family alone, the object knows no host or port, so the address has to be handed
    // to Connect.
    ASSERT_EQ(client.Create(AF_INET, kConnectMs, kSendMs, kRecvMs), 1);
    ASSERT_EQ(client.Connect(reinterpret_cast<sockaddr*>(&addr), sizeof addr), 1);
    char buf[2];
    EXPECT_EQ(client.RecvFull(buf, 2), 2);
}

TEST(CVQWirelibConnect, UnBlockConnectWithSelectWrite)
{
    ScriptedPeer peer(Reply("ok", true));
    CVQWirelib client;
    ASSERT_EQ(client.Create("127.0.0.1", peer.Port(), kConnectMs, kSendMs, kRecvMs), 1);
    ASSERT_EQ(client.SetNoBlock(1), 1);
    // The result 1 means only that the connect was started. The socket turns writable once the
    // attempt has ended, which SelectWrite waits for.
    ASSERT_EQ(client.UnBlockConnect(), 1);
    EXPECT_GT(client.SelectWrite(1000), 0);
    EXPECT_GT(client.SelectRead(1000), 0);
    // Back to blocking mode before the receive, so that RecvFull works under the usual time-outs.
    ASSERT_EQ(client.SetNoBlock(0), 1);
    char buf[2];
    EXPECT_EQ(client.RecvFull(buf, 2), 2);
    EXPECT_EQ(client.Close(), 1);
    // Created again after Close.
    ASSERT_EQ(client.Create("127.0.0.1", peer.Port(), kConnectMs, kSendMs, kRecvMs), 1);
}

// The TLS connect is bounded by the connect time-out, also while the peer
// accepts the TCP connection but never answers the handshake.
TEST(CVQWirelibConnect, TlsHandshakeBoundedByConnectTimeOut)
{
    // A TLS object cannot be created without the shared context. CloseSSL at the end removes it
    // again, because CreateWithoutContextFails needs it to be absent.
    ASSERT_EQ(CVQWirelib::InitSSL(), 1);
    ScriptedPeer peer(HoldOpen);
    {
        CVQWirelib client(1);
        // Only the connect time-out is short. If the handshake waited on the send or receive
        // time-out instead, the upper bound below would be exceeded.
        ASSERT_EQ(client.Create("127.0.0.1", peer.Port(), 300, kUnreachedTimeOutMs, kUnreachedTimeOutMs), 1);
        EXPECT_EQ(client.UnBlockConnect(), 0) << "plain only";
        const int64_t start = NowMs();
        EXPECT_EQ(client.Connect(), 0);
        const int64_t took = NowMs() - start;
        // The lower bound shows that Connect really waited and did not fail at once. It sits 50 ms
        // under the 300 ms limit to allow for timer inaccuracy.
        EXPECT_GE(took, 250);
        EXPECT_LT(took, kHangMs);
    }
    {
        // The same for TLS started later on a connected plain socket.
        CVQWirelib client(0);
        ASSERT_EQ(client.Create("127.0.0.1", peer.Port(), 300, kUnreachedTimeOutMs, kUnreachedTimeOutMs), 1);
        ASSERT_EQ(client.Connect(), 1);
        const int64_t start = NowMs();
        // The TCP connect has already succeeded, so the 300 ms given to Create must also apply to
        // this later handshake.
        EXPECT_EQ(client.StartTls("localhost"), 0);
        EXPECT_LT(NowMs() - start, kHangMs);
        EXPECT_EQ(client.Send("x", 1), 0) << "nothing goes out in the clear after a failed upgrade";
    }
    CVQWirelib::CloseSSL();
}

// The TCP connect of both kinds of objects is bounded by the connect time-out
// when the listener's queue is full and the handshake gets no answer.
TEST(CVQWirelibConnect, TcpConnectBoundedByConnectTimeOut)
{
    ASSERT_EQ(CVQWirelib::InitSSL(), 1);
    int port = 0;
    const int listener = ListenLoopback(0, port);
    ASSERT_GE(listener, 0);
    // Fill the accept queue; the system then leaves further SYNs unanswered.
    std::vector<std::unique_ptr<CVQWirelib>> fillers;
    // The results are ignored, since some of these connects are expected to time out. The objects
    // are kept in the vector because destroying them would free their places in the queue.
    for (int i = 0; i < 4; ++i) {
        auto f = std::make_unique<CVQWirelib>();
        f->Create("127.0.0.1", port, 200, 200, 200);
        f->Connect();
        fillers.push_back(std::move(f));
    }
    bool queueFull = true;
    for (int tls : {0, 1}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        CVQWirelib client(tls);
        EXPECT_EQ(client.Create("127.0.0.1", port, 300, kUnreachedTimeOutMs, kUnreachedTimeOutMs), 1);
        const int64_t start = NowMs();
        // If the plain connect gets through, the queue is not full and the TLS connect is not even
        // tried.
        queueFull = queueFull && client.Connect() == 0;
        EXPECT_LT(NowMs() - start, kHangMs);
    }
    fillers.clear();
    close(listener);
    CVQWirelib::CloseSSL();
    // A system that still accepted a connection gives no chance to observe the time-out, so the
    // test is skipped and not counted as failed.
    if (!queueFull)
        GTEST_SKIP() << "this system accepts every connection into the queue";
}

TEST(CVQWirelibTls, CreateWithoutContextFails)
{
    CVQWirelib client(1);
    // The missing context is reported by Create already, before any connection to the port is
    // attempted.
    EXPECT_EQ(client.Create("127.0.0.1", 1, kConnectMs, kSendMs, kRecvMs), 0);
}
