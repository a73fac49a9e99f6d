// The RTSP session against scripted loopback peers: exact requests,
// authentication, and malformed or hostile replies.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ClientContext.h"
#include "media/CRTCPInstance.h"
#include "media/CRtspSession.h"
#include "media/Md5.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

// Accepts one connection on loopback and answers each request with what the
// script returns for it: a list of pieces sent with short pauses between.
class ScriptedPeer {
public:
    using Script = std::function<std::vector<std::string>(const std::string& request)>;

    // Port 0 in the zeroed address lets the system choose a free port, which getsockname then
    // reads back. Listening starts before the thread does, so a client can connect as soon as the
    // constructor returns, even if Run has not reached accept yet.
    explicit ScriptedPeer(Script script) : m_script(std::move(script))
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 1);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    // The order matters: m_stop is set first so that a thread woken by the shutdowns sees it, and
    // the shutdowns end a blocking poll or recv. The descriptors are closed after the join, since
    // a number closed earlier could be reused while Run still works with it.
    ~ScriptedPeer()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        if (m_conn >= 0) shutdown(m_conn, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
        if (m_conn >= 0) close(m_conn);
    }
    int Port() const { return m_port; }
    // Gives a copy made under the lock, because Run may append to the list while a test looks at
    // its result.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }

private:
    // Serves one connection until the client closes it or the destructor stops it. Received bytes
    // gather in a buffer that outlives each recv, so a request may come in parts, and several may
    // come at once.
    void Run()
    {
        pollfd p{m_listen, POLLIN, 0};
        // The limit ends the thread when no client ever connects.
        if (poll(&p, 1, tarvo::testsupport::kPeerWaitMs) <= 0 || m_stop) return;
        m_conn = accept(m_listen, nullptr, nullptr);
        if (m_conn < 0) return;
        std::string buffer;
        while (!m_stop) {
            size_t end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t total = end + 4;
                size_t cl = buffer.find("Content-Length: ");
                // A length found beyond the blank line belongs to a body or a later request, hence
                // the comparison with end. The number starts 16 characters on, after the header's
                // name, colon and space; for the keep-alive's 7 it adds the 7 bytes of "alive" and
                // its line end.
                if (cl != std::string::npos && cl < end) total += std::stoul(buffer.substr(cl + 16));
                if (buffer.size() >= total) {
                    std::string request = buffer.substr(0, total);
                    buffer.erase(0, total);
                    {
                        // Recorded before the answer goes out, so a client that has its reply also
                        // finds its request in the list; tests that count requests right after
                        // Connect rely on this. The block frees the lock before the script runs
                        // and the pauses begin.
                        std::lock_guard<std::mutex> lock(m_lock);
                        m_requests.push_back(request);
                    }
                    for (const std::string& piece : m_script(request)) {
                        // Without MSG_NOSIGNAL, sending to a client that has already closed would
                        // raise SIGPIPE and end the whole test process.
                        send(m_conn, piece.data(), piece.size(), MSG_NOSIGNAL);
                        std::this_thread::sleep_for(std::chrono::milliseconds(15));
                    }
                    // Looks at the buffer again before receiving, as the next request may already
                    // be in it and recv would then block for nothing.
                    continue;
                }
            }
            char buf[4096];
            ssize_t n = recv(m_conn, buf, sizeof buf, 0);
            if (n <= 0) return;
            buffer.append(buf, static_cast<size_t>(n));
        }
    }

    Script m_script;
    int m_listen = -1;
    int m_conn = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// The value runs from six characters after the start of the header's name to the end of its line.
// The request must carry the header, as there is no fallback.
std::string CSeqOf(const std::string& request)
{
    size_t at = request.find("CSeq: ");
    return request.substr(at + 6, request.find("\r\n", at) - at - 6);
}

// Echoes the request's sequence number. Each line in headers must bring its own line end, since
// only the closing blank line is added here; an empty body gets no Content-Length at all.
std::string Ok(const std::string& request, const std::string& headers, const std::string& body = {})
{
    std::string r = "RTSP/1.0 200 OK\r\nCSeq: " + CSeqOf(request) + "\r\n" + headers;
    if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// The padding goes before the media section, so the parts the session needs lie behind at least
// padTo bytes and a reader that stops early finds no video. The two sprop parameter sets are what
// the tests expect to count, and they give the 320x240 picture size.
std::string Sdp(size_t padTo)
{
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n";
    while (sdp.size() < padTo) sdp += "a=x-padding:0123456789abcdef0123456789abcdef\r\n";
    sdp += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
           "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHqtAoPy=,aM48gA==\r\n"
           "a=control:trackID=1\r\n";
    return sdp;
}

// A well-behaved server; the SDP is long and sent in pieces.
std::vector<std::string> GoodServer(const std::string& request)
{
    if (request.rfind("DESCRIBE", 0) == 0) {
        // The first cut, at 40 bytes, falls in the Content-Base line, so even the headers arrive
        // split. The second, at 3040, falls inside the SDP, which is at least 6000 bytes long.
        std::string reply = Ok(request, "Content-Base: rtsp://127.0.0.1/live/\r\n", Sdp(6000));
        return {reply.substr(0, 40), reply.substr(40, 3000), reply.substr(3040)};
    }
    if (request.rfind("SETUP", 0) == 0)
        return {Ok(request, "Session: 1a2b3c4d;timeout=30\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n")};
    return {Ok(request, "Session: 1a2b3c4d\r\n")};
}

// Runs Connect on a thread of its own while `meanwhile` runs on this one
// (told whether Connect has returned), and gives Connect's result. A
// Connect that has not returned when a ceiling only a hang reaches has
// passed is aborted, and the test fails.
int ConnectWatched(CRtspSession& session,
                   const std::function<void(const std::atomic<bool>& returned)>& meanwhile = {})
{
    std::atomic<bool> done{false};
    // A plain int is enough: the thread writes it before it sets done, and it is read after the
    // join.
    int result = -1;
    std::thread connect([&] {
        result = session.Connect();
        done = true;
    });
    if (meanwhile) meanwhile(done);
    const bool returned = tarvo::testsupport::WaitFor([&] { return done.load(); }, tarvo::testsupport::kPeerWaitMs);
    // The abort has to come before the join, which would otherwise wait forever on a Connect that
    // hangs.
    if (!returned) session.Abort();
    connect.join();
    EXPECT_TRUE(returned) << "Connect still blocked after " << tarvo::testsupport::kPeerWaitMs << " ms";
    return result;
}

// I/O time-outs that no run of a test reaches: what ends a Connect then is
// the reply or an abort, never a time-out.
constexpr int kUnreachedTimeOutMs = 10 * tarvo::testsupport::kPeerWaitMs;

// Leaves urlPath alone, so the path requested comes from the channel code: 3 gives "/3", as the
// expected DESCRIBE shows. The credentials are cut to fit their arrays and stay terminated.
void Fill(ClientContext& c, int port, const char* user = "", const char* password = "")
{
    c.params.transport = TRANSPORT_RTSP_TCP;
    c.params.deviceKind = DEVICE_OTHER;
    c.params.channelCode = 3;
    c.host = "127.0.0.1";
    c.port = port;
    std::snprintf(c.params.user, sizeof c.params.user, "%s", user);
    std::snprintf(c.params.password, sizeof c.params.password, "%s", password);
}

TEST(CRtspSessionScripted, SendsTheRequestsAndReadsLongSplitReplies)
{
    ScriptedPeer peer(GoodServer);
    ClientContext c;
    Fill(c, peer.Port());
    CRtspSession session(&c);
    ASSERT_EQ(session.Open(), 0);
    ASSERT_EQ(session.Connect(), 1);
    EXPECT_EQ(session.SessionId(), "1a2b3c4d");  // lower case, up to ';'
    EXPECT_EQ(session.SessionTimeoutSeconds(), 30);
    EXPECT_EQ(session.ParameterSets().size(), 2u);
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.height, 240);
    EXPECT_EQ(c.videoPayloadType, 96);
    EXPECT_TRUE(session.KeepAlive());
    EXPECT_TRUE(session.Teardown());

    std::string uri = "rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/3";
    std::vector<std::string> r = peer.Requests();
    // One request for each step: DESCRIBE, SETUP and PLAY from Connect, then the keep-alive and
    // the teardown.
    ASSERT_EQ(r.size(), 5u);
    // The first request goes to the address built from the context, with sequence number 2. It has
    // no Authorization line, and no Session line, as the identifier arrives with the SETUP reply.
    EXPECT_EQ(r[0], "DESCRIBE " + uri + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n"
                                        "User-Agent: Kestrovanel Client\r\n\r\n");
    // From here on the address comes from the reply's Content-Base, which has no port, and not
    // from the context. SETUP joins the track's control name to it, while PLAY and the later
    // requests use the base itself.
    EXPECT_EQ(r[1], "SETUP rtsp://127.0.0.1/live/trackID=1 RTSP/1.0\r\nCSeq: 3\r\n"
                    "User-Agent: Kestrovanel Client\r\n"
                    "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    EXPECT_EQ(r[2], "PLAY rtsp://127.0.0.1/live/ RTSP/1.0\r\nCSeq: 4\r\nSession: 1a2b3c4d\r\n"
                    "Scale: 1.000000\r\nRange: npt=0.000-\r\nUser-Agent: Kestrovanel Client\r\n\r\n");
    // The length of 7 counts the five letters of "alive" and the line end after them.
    EXPECT_EQ(r[3], "GET_PARAMETER rtsp://127.0.0.1/live/ RTSP/1.0\r\nCSeq: 5\r\n"
                    "Session: 1a2b3c4d\r\nContent-Length: 7\r\n\r\nalive\r\n");
    EXPECT_EQ(r[4], "TEARDOWN rtsp://127.0.0.1/live/ RTSP/1.0\r\nCSeq: 6\r\nSession: 1a2b3c4d\r\n\r\n");
}

TEST(CRtspSessionScripted, DigestAnswersEachRequestWithItsOwnMethodAndUri)
{
    // Any request without credentials is refused, not just the first, so a session that dropped
    // them after DESCRIBE would show up as extra requests.
    ScriptedPeer peer([](const std::string& request) -> std::vector<std::string> {
        if (request.find("Authorization:") == std::string::npos)
            return {"RTSP/1.0 401 Unauthorized\r\nCSeq: " + CSeqOf(request) +
                    "\r\nWWW-Authenticate: Digest realm=\"cams\", nonce=\"abc123\"\r\n\r\n"};
        return GoodServer(request);
    });
    ClientContext c;
    Fill(c, peer.Port(), "admin", "pw");
    CRtspSession session(&c);
    ASSERT_EQ(session.Open(), 0);
    ASSERT_EQ(session.Connect(), 1);
    std::vector<std::string> r = peer.Requests();
    // The bare DESCRIBE, its repeat with credentials, SETUP and PLAY. The last two carry
    // credentials at the first attempt.
    ASSERT_EQ(r.size(), 4u);
    // Starts at 1 because the first request went out before the challenge was known.
    for (size_t i = 1; i < r.size(); ++i) {
        std::string method = r[i].substr(0, r[i].find(' '));
        // Taken from the request line as sent, so the expected response is computed over the very
        // address the peer saw. It differs between DESCRIBE, SETUP and PLAY, and a response reused
        // from an earlier request would not match.
        std::string uri = r[i].substr(method.size() + 1, r[i].find(' ', method.size() + 1) - method.size() - 1);
        char expected[256];
        DigestAuthResponse(expected, "admin", "cams", "pw", "abc123", method.c_str(), uri.c_str());
        std::string line = "Authorization: Digest username=\"admin\", realm=\"cams\", nonce=\"abc123\", uri=\"" +
                           uri + "\", response=\"" + expected + "\"\r\n";
        EXPECT_NE(r[i].find(line), std::string::npos) << r[i];
    }
}

TEST(CRtspSessionScripted, ConnectFailsCleanlyOnBadReplies)
{
    // Has no blank line after 40000 filler bytes. The session has to give up because of the size,
    // as the header never ends.
    const std::string huge = "RTSP/1.0 200 OK\r\nX-Filler: " + std::string(40000, 'a');
    struct Case {
        const char* name;
        std::vector<std::string> reply;
        bool endedByTimeOut;  // otherwise the reply alone must end the Connect
    };
    const Case cases[] = {
        {"garbage without header end", {"\x01\x02garbage\xff\xfe"}, true},
        {"huge header", {huge}, false},
        {"Content-Length larger than sent", {"RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 5000\r\n\r\nv=0\r\n"}, true},
        {"Content-Length not a number", {"RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: lots\r\n\r\n"}, false},
        {"server error", {"RTSP/1.0 500 Internal Server Error\r\nCSeq: 2\r\n\r\n"}, false},
        {"no reply", {}, true},
        {"401 without challenge", {"RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n\r\n"}, false},
        {"401 with an unknown scheme", {"RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Bearer x\r\n\r\n"}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedPeer peer([&](const std::string&) { return k.reply; });
        ClientContext c;
        Fill(c, peer.Port(), "u", "p");
        CRtspSession session(&c);
        // Replies that leave the session waiting for more get a short time-out. The others get one
        // longer than ConnectWatched allows, so a Connect that ended merely by timing out would be
        // aborted there and fail the test.
        session.SetIoTimeoutMs(k.endedByTimeOut ? 300 : kUnreachedTimeOutMs);
        ASSERT_EQ(session.Open(), 0);
        EXPECT_EQ(ConnectWatched(session), 0);
        // Given up after the one request, not tried again.
        EXPECT_EQ(peer.Requests().size(), 1u);
    }
}

TEST(CRtspSessionScripted, ReadInterleavedRejectsBadItems)
{
    // The expected results are 0 to 3 for an item's channel, 255 for RTSP text that was passed
    // over and -1 for a refusal.
    struct Case {
        const char* name;
        std::string stream;
        std::vector<int> results;        // channel per call
        size_t cut = std::string::npos;  // the stream goes out in two pieces, split here
        std::string firstItem = {};      // the first call's bytes, when given
    };
    // An item is '$', a channel byte, a length of two bytes with the high one first, then the
    // payload: 24 00 00 03 and "abc" is channel 0 with 3 bytes. The strings are built with
    // explicit lengths because a plain literal would end at its first zero byte. In the oversized
    // case 08 00 announces 2048 bytes for a buffer of 1024; in the short one 40 announces 64 and
    // five follow. A cut at 9 leaves '$' and the channel of the second item in the first piece.
    const Case cases[] = {
        {"items and RTSP text between them",
         std::string("$\x00\x00\x03"
                     "abc",
                     7) +
             "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 2\r\n\r\nhi" +
             std::string("$\x02\x00\x01z", 5),
         {0, 255, 2}},
        {"channel above 3", std::string("$\x07\x00\x01z", 5), {-1}},
        {"empty item", std::string("$\x00\x00\x00", 4), {-1}},
        {"item larger than the buffer", std::string("$\x00\x08\x00", 4) + std::string(2048, 'q'), {-1}},
        {"item cut short", std::string("$\x00\x00\x40short", 9), {-1}},
        {"header split between receives",
         std::string("$\x00\x00\x03"
                     "abc",
                     7) +
             std::string("$\x01\x00\x02"
                         "de",
                         6),
         {0, 1},
         9},
        {"reply split between receives, items behind it",
         "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 2\r\n\r\nhi" +
             std::string("$\x00\x00\x01y", 5) + std::string("$\x03\x00\x01z", 5),
         {255, 0, 3},
         20},
        {"payload split between receives, then a bad item",
         std::string("$\x02\x01\x00", 4) + std::string(256, 'p') + std::string("$\x09\x00\x01z", 5),
         {2, -1},
         100,
         std::string(256, 'p')},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedPeer peer([&](const std::string& request) -> std::vector<std::string> {
            if (request.rfind("PLAY", 0) == 0) {
                // Glued to the PLAY reply, so the first items can arrive in the same receive as
                // the reply itself. The session must keep those surplus bytes for ReadInterleaved.
                if (k.cut == std::string::npos) return {GoodServer(request)[0] + k.stream};
                return {GoodServer(request)[0] + k.stream.substr(0, k.cut), k.stream.substr(k.cut)};
            }
            return GoodServer(request);
        });
        ClientContext c;
        Fill(c, peer.Port());
        CRtspSession session(&c);
        // Bounds the wait for the item cut short, whose missing bytes never come.
        session.SetIoTimeoutMs(300);
        ASSERT_EQ(session.Open(), 0);
        ASSERT_EQ(session.Connect(), 1);
        uint8_t buf[1024];
        for (size_t i = 0; i < k.results.size(); ++i) {
            int length = 0;
            EXPECT_EQ(session.ReadInterleaved(buf, sizeof buf, &length), k.results[i]);
            // Checked right after the first call, since the next one may write over the buffer.
            // Comparing whole strings covers the length too: 256 bytes, of which 96 came in the
            // first piece, behind the 4 header bytes.
            if (i == 0 && !k.firstItem.empty()) {
                EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(length)), k.firstItem);
            }
        }
    }
}

TEST(CRtspSessionScripted, AbortEndsABlockedConnectBeforeItsTimeOut)
{
    // An empty list of pieces: the request is taken in and recorded, and no answer follows.
    ScriptedPeer peer([](const std::string&) { return std::vector<std::string>{}; });
    ClientContext c;
    Fill(c, peer.Port());
    CRtspSession session(&c);
    session.SetIoTimeoutMs(kUnreachedTimeOutMs);
    ASSERT_EQ(session.Open(), 0);
    // Aborted once the peer holds the request: Connect is then waiting for
    // a reply that never comes.
    auto abortWhenAsked = [&](const std::atomic<bool>& returned) {
        EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return !peer.Requests().empty(); },
                                                tarvo::testsupport::kPeerWaitMs));
        EXPECT_FALSE(returned.load()) << "Connect ended before the abort";
        session.Abort();
    };
    EXPECT_EQ(ConnectWatched(session, abortWhenAsked), 0);
    // The abort outlasts the Connect it ended: the session refuses to open until ClearAbort.
    EXPECT_EQ(session.Open(), -1);
    session.ClearAbort();
    EXPECT_EQ(session.Open(), 0);
}

TEST(CRtspSessionScripted, KeepAlivesRepeatUntilStopped)
{
    // A time-out of one second gives an interval of 500 ms, so three keep-alives take about a
    // second.
    ScriptedPeer peer([](const std::string& request) -> std::vector<std::string> {
        if (request.rfind("SETUP", 0) == 0)
            return {Ok(request, "Session: 77;timeout=1\r\n")};
        return GoodServer(request);
    });
    ClientContext c;
    Fill(c, peer.Port());
    // Has to follow Fill, which sets the TCP transport.
    c.params.transport = TRANSPORT_RTSP_UDP;
    CRtspSession session(&c);
    ASSERT_EQ(session.Open(), 0);
    ASSERT_EQ(session.Connect(), 1);
    // Counts on a fresh copy of the requests at each call, so it can be polled while the peer is
    // still receiving.
    auto keepAlives = [&] {
        int n = 0;
        for (const std::string& r : peer.Requests())
            n += r.rfind("GET_PARAMETER", 0) == 0 ? 1 : 0;
        return n;
    };
    // One at once, then one each interval (IntervalMs, tested apart): the
    // test waits for them rather than timing them.
    CRTCPInstance keeper(&session);
    ASSERT_EQ(keeper.Start(), 0);
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return keepAlives() >= 3; },
                                            tarvo::testsupport::kPeerWaitMs));
    // The keeper works on the session through a pointer, so it is stopped while the session is
    // still alive.
    keeper.Stop();
}

}  // namespace
}  // namespace devlink
