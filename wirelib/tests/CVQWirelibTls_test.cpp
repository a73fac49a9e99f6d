// CVQWirelib's TLS against `openssl s_server` on loopback, with certificates
// from a test CA made at test time and trusted through SSL_CERT_FILE.

#include "wirelib/CVQWirelib.h"

#include "wirelib/tests/TestPeers.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace wirelib::testing;

namespace {

// `openssl s_server -rev` (answers each line reversed) with one of the test
// certificates, listening on 127.0.0.1.
class ReverseServer {
public:
    // The port and the log path go into the process's command line and options, so they have to be
    // set before it starts. This holds because members are initialised in the order they are
    // declared, with m_process last.
    ReverseServer(const TempDir& dir, const std::string& cert)
        : m_port(FreePort()), m_log(dir / ("s_server-" + cert + ".log")),
          m_process({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_port), "-cert",
                     dir / (cert + ".pem"), "-key", dir / (cert + ".key"), "-rev"},
                    PeerProcess::Options::LogTo(m_log))
    {
    }
    // s_server prints ACCEPT once it is listening, so a client that connects after this returns
    // true is not refused for coming too early.
    bool Ready() { return m_process.WaitForLine("ACCEPT").has_value(); }
    int Port() const { return m_port; }

private:
    int m_port;
    std::string m_log;
    PeerProcess m_process;
};

class CVQWirelibTls : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        ASSERT_TRUE(MakeTestPki(s_dir->Path())) << "see " << (*s_dir / "pki.log");
        // Only the test CA is trusted: the system's store is never consulted.
        setenv("SSL_CERT_FILE", (*s_dir / "ca.pem").c_str(), 1);
        // Both variables are in the environment before InitSSL runs, because OpenSSL reads them
        // when a context loads its default trust paths.
        setenv("SSL_CERT_DIR", s_dir->Path().c_str(), 1);
        ASSERT_EQ(CVQWirelib::InitSSL(), 1);
        ASSERT_EQ(CVQWirelib::InitSSL(), 1) << "a second call keeps the context";
    }
    static void TearDownTestSuite()
    {
        CVQWirelib::CloseSSL();
        // A static pointer would otherwise keep the folder until the program exits.
        s_dir.reset();
    }

    static std::unique_ptr<TempDir> s_dir;
};

std::unique_ptr<TempDir> CVQWirelibTls::s_dir;

// One line through the reversing server.
std::string Exchange(CVQWirelib& client, const std::string& line)
{
    // Each half has its own failure text, so a failed comparison in the test shows whether sending
    // or receiving broke.
    if (client.SendFull(line.data(), static_cast<int>(line.size()), 3000) != 1)
        return "send failed";
    // Reversing keeps the length: "hello wirelib\n" is 14 bytes and comes back as 13 reversed
    // characters plus the newline. RecvFull can therefore ask for exactly line.size() bytes.
    std::string reply(line.size(), '\0');
    if (client.RecvFull(reply.data(), static_cast<int>(reply.size())) != static_cast<long>(reply.size()))
        return "receive failed";
    return reply;
}

}  // namespace

struct TlsCase {
    const char* name;
    const char* cert;
    const char* host;
    // The expected return of Connect, which also decides whether lines are exchanged afterwards.
    int connects;
};

TEST_F(CVQWirelibTls, ConnectChecksChainAndName)
{
    // "good" has to pass under both the address and the name, "self" fails under both, and "other"
    // fails under both because it was made for a different host.
    const TlsCase cases[] = {
        {"test CA, by address", "good", "127.0.0.1", 1},
        {"test CA, by name", "good", "localhost", 1},
        {"self-signed", "self", "127.0.0.1", 0},
        {"self-signed, by name", "self", "localhost", 0},
        {"another host's certificate, by name", "other", "localhost", 0},
        {"another host's certificate, by address", "other", "127.0.0.1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReverseServer server(*s_dir, c.cert);
        ASSERT_TRUE(server.Ready());
        // The argument 1 makes this a TLS object.
        CVQWirelib client(1);
        ASSERT_EQ(client.Create(c.host, server.Port(), 3000, 3000, 3000), 1);
        ASSERT_EQ(client.Connect(), c.connects);
        if (c.connects) {
            EXPECT_EQ(Exchange(client, "hello wirelib\n"), "bileriw olleh\n");
            EXPECT_EQ(Exchange(client, "second line\n"), "enil dnoces\n");
        }
    }
}

TEST_F(CVQWirelibTls, ConnectWithAddressVerifiesTheChain)
{
    for (const char* cert : {"good", "self"}) {
        SCOPED_TRACE(cert);
        ReverseServer server(*s_dir, cert);
        ASSERT_TRUE(server.Ready());
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(server.Port()));
        CVQWirelib client(1);
        ASSERT_EQ(client.Create(AF_INET, 3000, 3000, 3000), 1);
        // This overload gets an address and no host name, so the cases differ only in who signed
        // the certificate. The comparison yields true for "good" and false for "self", which match
        // the results 1 and 0.
        EXPECT_EQ(client.Connect(reinterpret_cast<sockaddr*>(&addr), sizeof addr), cert == std::string("good"));
    }
}

// SelectRead reports bytes that TLS has already decrypted but not yet
// handed out, which the socket itself no longer shows.
TEST_F(CVQWirelibTls, SelectReadSeesBufferedBytes)
{
    ReverseServer server(*s_dir, "good");
    ASSERT_TRUE(server.Ready());
    CVQWirelib client(1);
    ASSERT_EQ(client.Create("127.0.0.1", server.Port(), 3000, 3000, 3000), 1);
    ASSERT_EQ(client.Connect(), 1);
    const std::string line = "abcdef\n";
    ASSERT_EQ(client.SendFull(line.data(), static_cast<int>(line.size()), 3000), 1);
    ASSERT_GT(client.SelectRead(3000), 0);
    char first = 0;
    // The reply to "abcdef\n" is "fedcba\n". Taking one byte yields 'f' and leaves the six bytes
    // "edcba\n" for the read below.
    ASSERT_EQ(client.RecvFull(&first, 1), 1);
    EXPECT_EQ(first, 'f');
    // With a time-out of 0 there is no waiting, so the positive answer has to come from bytes that
    // have already arrived.
    EXPECT_GT(client.SelectRead(0), 0);
    char rest[6] = {};
    EXPECT_EQ(client.RecvFull(rest, 6), 6);
    EXPECT_EQ(std::string(rest, 6), "edcba\n");
}

// A receive that gets nothing within the receive time-out reports it as a
// time-out (0), also through TLS.
TEST_F(CVQWirelibTls, RecvFullTimeOutThroughTls)
{
    ReverseServer server(*s_dir, "good");
    ASSERT_TRUE(server.Ready());
    CVQWirelib client(1);
    // Only the last argument, the receive time-out, is short. The server answers lines and none is
    // sent, so the receive below can end only through these 200 ms.
    ASSERT_EQ(client.Create("127.0.0.1", server.Port(), kUnreachedTimeOutMs, kUnreachedTimeOutMs, 200), 1);
    ASSERT_EQ(client.Connect(), 1);
    char buf[4];
    const int64_t start = NowMs();
    EXPECT_EQ(client.RecvFull(buf, 4), 0);
    EXPECT_LT(NowMs() - start, kHangMs);
}
