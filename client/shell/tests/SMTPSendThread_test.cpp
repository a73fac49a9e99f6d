// The mail sender thread against aiosmtpd on loopback (plain, STARTTLS and
// implicit TLS); each stored mail is read back with Python's email parser.

#include "client/shell/SMTPSendThread.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "client/shell/MailSender.h"
#include "client/shell/tests/ShellTestHome.h"
#include "support/WaitFor.h"
#include "wirelib/SmtpSocket.h"
#include "wirelib/tests/TestPeers.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Runs the sender thread against real SMTP servers in child processes, one for each kind of
// connection, which the whole suite shares. A test puts an account into the settings, pushes mails
// into the queue the thread reads, and waits for the queue to empty. It then waits separately for
// a stored mail or a log line, which show how the exchange ended. Stored mails stay between tests,
// so each test counts from the number it found at its start. The last tests check address
// splitting and the queue alone, without thread or server.
const std::string kUser = "alarm@example.test";
const std::string kPassword = "s3cret pass";

// The port is picked here and handed to the process, so the account settings can name it. The
// constructor does not wait for the server to listen: SetUpTestSuite does that by its READY line.
// The process is declared last and so is destroyed first.
struct SmtpServer {
    SmtpServer(const wirelib::testing::TempDir& dir, const std::string& mode)
        : port(wirelib::testing::FreePort()), mails(dir.Path() / ("mail-" + mode)), log(dir / ("smtp-" + mode + ".log"))
    {
        // The folder must exist before the first Count(), as directory_iterator throws on a
        // missing one.
        fs::create_directories(mails);
        process = std::make_unique<tarvo::testsupport::PeerProcess>(
            Strings{"/usr/bin/python3", TARVO_SOURCE_DIR "/wirelib/tests/peers/smtp_peer.py", std::to_string(port),
                    mode, dir / "good.pem", dir / "good.key", mails.string(), kUser, kPassword},
            tarvo::testsupport::PeerProcess::Options::LogTo(log));
    }
    size_t Count() const
    {
        size_t n = 0;
        // Adds 1 for an .eml file and 0 for others: the .env, .dump and auth.log files in the same
        // folder must not count as mails.
        for (const auto& entry : fs::directory_iterator(mails)) n += entry.path().extension() == ".eml";
        return n;
    }
    int port;
    fs::path mails;
    std::string log;
    std::unique_ptr<tarvo::testsupport::PeerProcess> process;
};

// Two digits make one byte, so "e4b89c" gives the three UTF-8 bytes of "东". An odd last digit is
// dropped; a pair that does not start with a hex digit makes std::stoi throw.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Subject, addresses and text of a stored mail as Python's email reads them.
std::map<std::string, std::string> ReadBack(const fs::path& eml)
{
    const std::string dump = eml.string() + ".dump";
    // EXPECT, because the ASSERT macros return without a value and this function returns a map.
    // After a failed run the missing fields show up as an exception from at() in the caller.
    EXPECT_EQ(wirelib::testing::Run({"/usr/bin/python3", TARVO_SOURCE_DIR "/wirelib/tests/peers/mail_dump.py", eml.string()},
                                    dump),
              0);
    std::map<std::string, std::string> fields;
    std::istringstream lines(wirelib::testing::ReadFile(dump));
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        // Only the fields the tests compare are decoded. A line without a blank is skipped, since
        // it has no value to take; when a key comes twice, the later line wins.
        if (key != "attachment" && key != "defects" && key != "date_ok" && blank != std::string::npos)
            fields[key] = Unhex(line.substr(blank + 1));
    }
    return fields;
}

// The servers and their certificates are made once for the suite; queue, settings and thread are
// new for each test. The thread works on the fixture's own queue and settings, so it is declared
// after them and goes before them.
class MailThreadTest : public testing::ShellTestHome {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<wirelib::testing::TempDir>();
        ASSERT_TRUE(wirelib::testing::MakeTestPki(s_dir->Path()));
        // OpenSSL takes its default trusted certificates from the file named here, so the servers'
        // test certificates can be verified. It is set before InitSSL and before a sender thread
        // runs, since changing the environment beside running threads is a race.
        setenv("SSL_CERT_FILE", (*s_dir / "ca.pem").c_str(), 1);
        ASSERT_EQ(CVQWirelib::InitSSL(), 1);
        // All three processes are launched before the first wait, so they start up side by side.
        for (const char* mode : {"plain", "starttls", "tls"}) s_servers[mode] = std::make_unique<SmtpServer>(*s_dir, mode);
        for (auto& [mode, server] : s_servers)
            ASSERT_TRUE(server->process->WaitForLine("READY")) << mode << ": " << server->process->Output();
    }
    static void TearDownTestSuite()
    {
        // The servers keep their mails, logs and keys below s_dir, so they go before the folder
        // does.
        s_servers.clear();
        CVQWirelib::CloseSSL();
        s_dir.reset();
    }
    void SetUp() override
    {
        ShellTestHome::SetUp();
        thread = std::make_unique<SMTPSendThread>(mails, settings);
        ASSERT_TRUE(thread->Begin());
    }
    void TearDown() override
    {
        // The thread writes to the log, so it has to end before the base class closes the log and
        // removes the home.
        thread.reset();
        ShellTestHome::TearDown();
    }
    // Builds a whole new record each time, so nothing an earlier call or test set carries over. An
    // unknown mode throws from at().
    void Account(const std::string& mode, const std::u16string& user, const std::u16string& recipients,
                 int enabled = 1)
    {
        LocalCfgRecord cfg;
        cfg.EnableSMTP = enabled;
        cfg.ServerAddress = u"localhost";
        cfg.SMTPPort = s_servers.at(mode)->port;
        // 1 for implicit TLS only. The plain and STARTTLS servers get the same 0, so their
        // accounts differ only in the port.
        cfg.Field27 = mode == "tls";
        cfg.User = user;
        cfg.Password = u"s3cret pass";
        cfg.ToName = u"值班员";
        cfg.FromName = u"监控中心";
        cfg.FromAddress = u"center@example.test";
        cfg.ToAddress = recipients;
        settings.Replace(cfg);
    }
    // Queues a mail and waits until the thread has taken and handled it.
    void Send(const std::string& subject, const std::string& body)
    {
        // A failed ASSERT here leaves only Send(); the test itself goes on and fails at its own
        // checks.
        ASSERT_TRUE(mails.Push({subject, body}));
        ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return mails.Size() == 0; }, 10000));
    }
    static SmtpServer& Server(const std::string& mode) { return *s_servers.at(mode); }

    MailQueue mails;
    LocalSettings settings;
    std::unique_ptr<SMTPSendThread> thread;
    static inline std::unique_ptr<wirelib::testing::TempDir> s_dir;
    static inline std::map<std::string, std::unique_ptr<SmtpServer>> s_servers;
};

// Over each kind of connection a Chinese mail reaches the one recipient of
// "a@x; ;b" that has an at sign, in UTF-8; the plain server gets no login.
TEST_F(MailThreadTest, ChineseMailToEachServer)
{
    const std::string subject = "报警通知：摄像机 1 检测到移动";
    const std::string body = "东门\r\n仓库 2026-05-12 10:00:00";
    struct Case {
        const char* mode;
        std::u16string user;
    } cases[] = {{"plain", u""}, {"starttls", u"alarm@example.test"}, {"tls", u"alarm@example.test"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SmtpServer& server = Server(c.mode);
        const size_t before = server.Count();
        Account(c.mode, c.user, u"duty@example.test; ;night");
        Send(subject, body);
        ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return server.Count() == before + 1; }, 15000))
            << wirelib::testing::ReadFile(server.log) << LogText();
        // The server numbers its mails from 1 without gaps: with two stored before, the new one is
        // 3.eml.
        const fs::path eml = server.mails / (std::to_string(before + 1) + ".eml");
        const auto fields = ReadBack(eml);
        EXPECT_EQ(fields.at("subject"), subject);
        EXPECT_EQ(fields.at("text"), body);
        EXPECT_EQ(fields.at("to_name"), "值班员");
        EXPECT_EQ(fields.at("from_name"), "监控中心");
        // The envelope file has the sender and then one line for each recipient, so the exact
        // match also shows that neither the blank part nor "night" was passed on.
        EXPECT_EQ(wirelib::testing::ReadFile(fs::path(eml).replace_extension(".env").string()),
                  "center@example.test\nduty@example.test\n");
    }
    // Each server has a folder of its own, so the logins at the other two cannot appear here.
    EXPECT_FALSE(fs::exists(Server("plain").mails / "auth.log"));
}

// A login that only a plain connection would carry is not sent; the failure
// is logged and the mail not tried again.
TEST_F(MailThreadTest, NoLoginInTheClearAndFailuresLogged)
{
    SmtpServer& server = Server("plain");
    const size_t before = server.Count();
    Account("plain", u"alarm@example.test", u"duty@example.test");
    Send("s", "b");
    // The failure line comes at the end of the attempt; only after it does an unchanged mail count
    // prove something.
    ASSERT_TRUE(tarvo::testsupport::WaitFor(
        [&] { return LogText().find("Failed sending email to \"duty@example.test\"") != std::string::npos; }, 15000));
    EXPECT_NE(LogText().find("offers no encryption: the login was not sent"), std::string::npos);
    EXPECT_EQ(server.Count(), before);
    EXPECT_FALSE(fs::exists(server.mails / "auth.log"));
    EXPECT_EQ(LogText().find(kPassword), std::string::npos);

    // Another recipient than above, because LogText() returns the whole log and the first
    // failure's line would match at once.
    Account("starttls", u"alarm@example.test", u"x@example.test");
    LocalCfgRecord cfg = settings.Snapshot();
    cfg.Password = u"wrong";
    settings.Replace(cfg);
    Send("s", "b");
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] { return LogText().find("Failed sending email to \"x@example.test\"") != std::string::npos; }, 15000));
}

// Mail switched off drops what it takes; switched on, the next one goes.
TEST_F(MailThreadTest, DisabledMailIsDropped)
{
    SmtpServer& server = Server("plain");
    const size_t before = server.Count();
    Account("plain", u"", u"duty@example.test", 0);
    // Returns only after the queue is empty, so this mail is taken while mail is still off, before
    // the next account switches it on.
    Send("dropped", "b");
    Account("plain", u"", u"duty@example.test", 1);
    Send("sent", "b");
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return server.Count() == before + 1; }, 15000));
    // Had the first mail gone out after all, it would hold this number and its subject would be
    // "dropped".
    EXPECT_EQ(ReadBack(server.mails / (std::to_string(before + 1) + ".eml")).at("subject"), "sent");
}

// Destroying the sender while a server keeps the exchange hanging returns:
// the mail sender's time-out ends the exchange.
TEST_F(MailThreadTest, DestroyingDuringAStalledSendReturns)
{
    // Declared before the peer, whose handler writes to it, so that it outlives the peer.
    std::atomic<bool> connected{false};
    wirelib::testing::ScriptedPeer silent([&](int fd) {
        connected = true;
        wirelib::testing::Stall(fd);
    });
    LocalCfgRecord cfg;
    cfg.ServerAddress = u"127.0.0.1";
    cfg.SMTPPort = silent.Port();
    cfg.Field27 = 0;
    cfg.ToAddress = u"duty@example.test";
    settings.Replace(cfg);
    ASSERT_TRUE(mails.Push({"s", "b"}));
    // Without this wait the thread could be destroyed before it took the mail, and no exchange
    // would be under way to interrupt.
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return connected.load(); }, 10000));
    const int64_t start = wirelib::testing::NowMs();
    // TearDown resets the pointer again, which does nothing once it is empty.
    thread.reset();
    // A ceiling only a hang reaches: the time-out is 5 s.
    EXPECT_LT(wirelib::testing::NowMs() - start, tarvo::testsupport::kPeerWaitMs);
}

TEST(MailRecipients, SplitAndChecked)
{
    EXPECT_EQ(SplitRecipients("a@x; ;b"), (Strings{"a@x", "", "b"}));
    // An empty text still gives one part, an empty one; splitting drops nothing, and the address
    // check is what rejects blanks.
    EXPECT_EQ(SplitRecipients(""), Strings{""});
    EXPECT_EQ(SplitRecipients(" a@x ;\tb@y\t;"), (Strings{"a@x", "b@y", ""}));
    EXPECT_TRUE(IsMailAddress("a@x"));
    EXPECT_FALSE(IsMailAddress("b"));
}

TEST(MailQueue, BoundedFirstInFirstOut)
{
    MailQueue queue(2);
    EXPECT_TRUE(queue.Push({"1", ""}));
    EXPECT_TRUE(queue.Push({"2", ""}));
    // The refused mail leaves the queue as it was: "3" never comes out, and one Pop makes room for
    // "4".
    EXPECT_FALSE(queue.Push({"3", ""}));
    EXPECT_EQ(queue.Pop()->subject, "1");
    EXPECT_TRUE(queue.Push({"4", ""}));
    EXPECT_EQ(queue.Pop()->subject, "2");
    EXPECT_EQ(queue.Pop()->subject, "4");
    // An empty queue answers at once with no mail instead of waiting for one.
    EXPECT_FALSE(queue.Pop());
}

}  // namespace
}  // namespace client
