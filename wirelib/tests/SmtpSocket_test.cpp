// SmtpSocket against a real SMTP server (aiosmtpd) on loopback: plain,
// STARTTLS and implicit TLS. Python's email parser reads each stored mail
// back and the test compares every part byte for byte.

#include "wirelib/SmtpSocket.h"

#include "wirelib/tests/TestPeers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace wirelib::testing;
namespace fs = std::filesystem;

namespace {

// Starts three local mail servers, one per mode, and checks what SmtpSocket delivers to them and
// how it fails. The fixture makes the certificates, points OpenSSL at them, calls InitSSL and then
// starts the servers, which the tests share. Because their folders keep filling up, a test takes
// Count() before it sends and looks for its mail under the next number. Parse turns such a file
// into fields through a Python tool whose output is hex, and the tests compare these with what was
// sent. Side files next to the mail tell the envelope, the encryption and the logins.
const std::string kUser = "alarm@example.test";
const std::string kPassword = "s3cret pass";

// The plain server takes mail without a login, and a login is never sent in
// the clear; the TLS servers require it.
std::string UserFor(const std::string& mode)
{
    return mode == "plain" ? "" : kUser;
}

// One aiosmtpd server in the given mode with its own mail folder.
struct SmtpServer {
    SmtpServer(const TempDir& dir, const std::string& mode)
        : port(FreePort()), mails(dir.Path() / ("mail-" + mode)), log(dir / ("smtp-" + mode + ".log"))
    {
        // The folder must exist before Count() runs, as directory_iterator throws on a missing
        // one.
        fs::create_directories(mails);
        process = std::make_unique<PeerProcess>(
            std::vector<std::string>{"/usr/bin/python3", TARVO_TEST_DIR "/tests/peers/smtp_peer.py",
                                     std::to_string(port), mode, dir / "good.pem", dir / "good.key", mails.string(),
                                     kUser, kPassword},
            PeerProcess::Options::LogTo(log));
    }
    // Mails stored so far.
    size_t Count() const
    {
        size_t n = 0;
        // The folder also holds .env, .tls and auth.log files. Counting them would break the step
        // from a count to the next mail's file name.
        for (const auto& entry : fs::directory_iterator(mails))
            n += entry.path().extension() == ".eml";
        return n;
    }

    int port;
    fs::path mails;
    std::string log;
    // Declared last, so it is destroyed before the paths and the port it was started with.
    std::unique_ptr<PeerProcess> process;
};

std::string Unhex(const std::string& hex)
{
    std::string out;
    // Takes two digits at a time, so "7171" gives "qq". Writing i + 1 < size rather than i < size
    // - 1 keeps an empty string from wrapping round; an odd last digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// What Python's email parser reads from a stored mail.
struct ParsedMail {
    std::map<std::string, std::string> fields;
    std::vector<std::pair<std::string, std::string>> attachments;  // name, content
    // Stays -1 when the dump has no defects line, so a check for 0 fails instead of passing by
    // default.
    int defects = -1;
};

// Each dump line starts with a key. An attachment has two hex words, name and content; defects and
// date_ok have one plain word; any other key has one hex value, which may be empty.
ParsedMail Parse(const TempDir& dir, const fs::path& eml)
{
    const std::string dump = dir / "dump.txt";
    // Run appends to its log file, so a dump left by an earlier call would be read again in front
    // of the new one.
    fs::remove(dump);
    // An ASSERT does not compile in a function that returns a value, so a failed run is recorded
    // and parsing goes on. Run also sends the tool's error output to the dump, which is why it is
    // printed.
    EXPECT_EQ(Run({"/usr/bin/python3", TARVO_TEST_DIR "/tests/peers/mail_dump.py", eml.string()}, dump), 0)
        << ReadFile(dump);
    ParsedMail mail;
    std::istringstream lines(ReadFile(dump));
    std::string key;
    while (lines >> key) {
        std::string value;
        if (key == "attachment") {
            std::string content;
            lines >> value >> content;
            mail.attachments.emplace_back(Unhex(value), Unhex(content));
        } else if (key == "defects" || key == "date_ok") {
            lines >> value;
            mail.fields[key] = value;
            if (key == "defects")
                mail.defects = std::stoi(value);
        } else {
            // Reads to the end of the line because the value may be empty, as cc is without Cc
            // addresses. Reading with >> would skip the line break and take the next line's key as
            // the value.
            std::getline(lines, value);
            // Drops the space after the key. With nothing but spaces the search gives npos, which
            // min cuts down to the length, leaving an empty value.
            value.erase(0, std::min(value.size(), value.find_first_not_of(' ')));
            mail.fields[key] = Unhex(value);
        }
    }
    return mail;
}

// A failed ASSERT here ends this helper but not the test that called it.
void WriteFile(const std::string& path, const std::string& content)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

class SmtpSocketTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        ASSERT_TRUE(MakeTestPki(s_dir->Path()));
        // OpenSSL finds its default CA file and folder through these variables. They are set
        // before InitSSL and before any connection, so that the test CA, which signed the servers'
        // good.pem, is the one in use.
        setenv("SSL_CERT_FILE", (*s_dir / "ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", s_dir->Path().c_str(), 1);
        ASSERT_EQ(CVQWirelib::InitSSL(), 1);
        // All servers are started before the first wait, so they come up side by side.
        for (const char* mode : {"plain", "starttls", "tls"})
            s_servers[mode] = std::make_unique<SmtpServer>(*s_dir, mode);
        for (auto& [mode, server] : s_servers)
            ASSERT_TRUE(server->process->WaitForLine("READY")) << mode << ": " << server->process->Output();
    }
    static void TearDownTestSuite()
    {
        // The servers go first, since their mail folders and logs lie in the folder that s_dir
        // removes.
        s_servers.clear();
        CVQWirelib::CloseSSL();
        s_dir.reset();
    }

    // An unknown mode throws here; operator[] would add a null server instead.
    static SmtpServer& Server(const std::string& mode) { return *s_servers.at(mode); }

    static std::unique_ptr<TempDir> s_dir;
    static std::map<std::string, std::unique_ptr<SmtpServer>> s_servers;
};

std::unique_ptr<TempDir> SmtpSocketTest::s_dir;
std::map<std::string, std::unique_ptr<SmtpServer>> SmtpSocketTest::s_servers;

}  // namespace

// A full mail with Chinese texts, two Cc addresses and attachments arrives
// whole over each kind of connection; over STARTTLS the server refuses AUTH
// in the clear, so success shows the connection was upgraded first. The
// plain server gets no login.
TEST_F(SmtpSocketTest, MailArrivesWholeOverEachConnection)
{
    // 102 bytes in UTF-8, or 136 characters in Base64. One MIME encoded word may have 75, so the
    // subject cannot travel as a single one.
    const std::string subject = "报警通知：摄像机 1 在仓库东门检测到移动，请尽快查看录像并确认现场情况";
    // A line with a single dot ends the message in SMTP, leading dots are doubled on the way, and
    // bare LF or CR are not proper line ends. The body has to survive all of these unchanged.
    const std::string body = "第一行\r\n.\r\n..两个点\nbare LF\rbare CR\r\n.\r\n最后一行";
    const std::string chineseName = "录像截图 东门.jpg";
    std::string binary(100000, '\0');
    // The cast keeps the low byte: 0 gives 0, 1 gives 131, 7 gives 918 and so 150. The i / 7 term
    // keeps the pattern from repeating every 256 bytes, so a lost or swapped block shows.
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 131 + i / 7);
    const std::string seventyThree(73, 'q');
    WriteFile(*s_dir / chineseName, binary);
    WriteFile(*s_dir / "73.bin", seventyThree);

    for (const char* mode : {"plain", "starttls", "tls"}) {
        SCOPED_TRACE(mode);
        SmtpServer& server = Server(mode);
        const size_t before = server.Count();
        // False for starttls too, where the session begins in the clear. Comparing with a
        // std::string compares the text, not the pointers.
        const bool tls = mode == std::string("tls");
        SmtpSocket mail(tls);
        EXPECT_TRUE(mail.addCcMail("cc1@example.test"));
        EXPECT_TRUE(mail.addCcMail("cc2@example.test"));
        // A duplicate is refused, and the cc and attachment checks below show that it was not
        // added a second time.
        EXPECT_FALSE(mail.addCcMail("cc1@example.test"));
        EXPECT_TRUE(mail.addAttachment(*s_dir / chineseName));
        EXPECT_TRUE(mail.addAttachment(*s_dir / "73.bin"));
        EXPECT_FALSE(mail.addAttachment(*s_dir / "73.bin"));
        // The recipient's name and address come before the sender's. "localhost" is a name in the
        // servers' certificate. The plain round passes a password with an empty user, which must
        // count as no login.
        ASSERT_TRUE(mail.send("localhost", server.port, tls, "值班员 张三", "duty@example.test", "监控中心",
                              "center@example.test", UserFor(mode), kPassword, subject, body))
            << "error " << static_cast<long>(static_cast<int32_t>(mail.getErrorCode())) << "\n"
            << ReadFile(server.log);
        EXPECT_EQ(mail.getErrorCode(), 0u);
        ASSERT_EQ(server.Count(), before + 1);

        const fs::path eml = server.mails / (std::to_string(before + 1) + ".eml");
        const ParsedMail parsed = Parse(*s_dir, eml);
        EXPECT_EQ(parsed.fields.at("subject"), subject);
        EXPECT_EQ(parsed.fields.at("from_name"), "监控中心");
        EXPECT_EQ(parsed.fields.at("from_addr"), "center@example.test");
        EXPECT_EQ(parsed.fields.at("to_name"), "值班员 张三");
        EXPECT_EQ(parsed.fields.at("to_addr"), "duty@example.test");
        EXPECT_EQ(parsed.fields.at("cc"), "cc1@example.test,cc2@example.test");
        EXPECT_EQ(parsed.fields.at("date_ok"), "1");
        EXPECT_EQ(parsed.fields.at("text"), body);
        ASSERT_EQ(parsed.attachments.size(), 2u);
        EXPECT_EQ(parsed.attachments[0].first, chineseName);
        // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 bytes.
        EXPECT_TRUE(parsed.attachments[0].second == binary);
        EXPECT_EQ(parsed.attachments[1].first, "73.bin");
        EXPECT_EQ(parsed.attachments[1].second, seventyThree);
        EXPECT_EQ(parsed.defects, 0);

        const std::string envelope = ReadFile(fs::path(eml).replace_extension(".env").string());
        // Sender first, then the recipients. The Cc addresses must be in the envelope as well as
        // in the header, or they would get no mail.
        EXPECT_EQ(envelope, "center@example.test\nduty@example.test\ncc1@example.test\ncc2@example.test\n");
        EXPECT_EQ(ReadFile(fs::path(eml).replace_extension(".tls").string()), mode == std::string("plain") ? "0" : "1");

        // On the wire: Base64 lines of at most 76 characters, the 73-byte
        // file as one full line and a padded rest.
        std::istringstream lines(ReadFile(eml.string()));
        std::string line;
        size_t longest = 0;
        bool paddedRest = false;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Header lines contain a colon or a space and boundary lines a dash, so they drop out
            // here. Empty lines pass but have length 0.
            if (line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
                std::string::npos)
                longest = std::max(longest, line.size());
            // A full line of 76 characters carries 57 bytes, which leaves 73 - 57 = 16. Those are
            // five groups of three and a single byte, so five times "cXFx" and then "cQ==".
            paddedRest = paddedRest || line == "cXFxcXFxcXFxcXFxcXFxcQ==";
        }
        EXPECT_EQ(longest, 76u);
        EXPECT_TRUE(paddedRest);
    }
}

TEST_F(SmtpSocketTest, PlainAsciiMail)
{
    SmtpServer& server = Server("plain");
    const size_t before = server.Count();
    SmtpSocket mail(false);
    ASSERT_TRUE(mail.send("127.0.0.1", server.port, false, "Duty", "duty@example.test", "Center",
                          "center@example.test", "", "", "Alarm", "line 1\r\nline 2"));
    const ParsedMail parsed = Parse(*s_dir, server.mails / (std::to_string(before + 1) + ".eml"));
    EXPECT_EQ(parsed.fields.at("subject"), "Alarm");
    EXPECT_EQ(parsed.fields.at("from_name"), "Center");
    // at() throws on a missing key, so the dump must list cc even when there is none.
    EXPECT_EQ(parsed.fields.at("cc"), "");
    EXPECT_EQ(parsed.fields.at("text"), "line 1\r\nline 2");
    EXPECT_TRUE(parsed.attachments.empty());
    EXPECT_EQ(parsed.defects, 0);
}

TEST_F(SmtpSocketTest, DateCarriesTheRealOffset)
{
    SmtpServer& server = Server("plain");
    // POSIX zone strings give what is added to local time to reach UTC, so the sign is the reverse
    // of the mail header's: CST-8 is +0800 and EST+5 is -0500.
    for (const char* zone : {"UTC0", "CST-8", "EST+5"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        const size_t before = server.Count();
        SmtpSocket mail(false);
        ASSERT_TRUE(mail.send("127.0.0.1", server.port, false, "D", "duty@example.test", "C", "center@example.test",
                              "", "", "Date", "x"));
        const std::string eml = ReadFile((server.mails / (std::to_string(before + 1) + ".eml")).string());
        const std::string offset = zone == std::string("UTC0") ? "+0000" : zone == std::string("CST-8") ? "+0800"
                                                                                                        : "-0500";
        const size_t date = eml.find("Date: ");
        ASSERT_NE(date, std::string::npos);
        const std::string line = eml.substr(date, eml.find("\r\n", date) - date);
        EXPECT_NE(line.find(" " + offset), std::string::npos) << line;
        EXPECT_NE(line.find_first_of("MTWFS"), std::string::npos) << line;
    }
    // The zone belongs to the whole process, so later tests would otherwise run with the last one
    // set here.
    unsetenv("TZ");
    tzset();
}

// An empty attachment means none is added. The error is signed, as some expected codes are
// negative.
struct FailureCase {
    const char* name;
    std::string mode;
    bool tls;
    std::string user;
    std::string password;
    std::string subject;
    std::string attachment;
    long error;
};

TEST_F(SmtpSocketTest, FailuresLeaveTheirCode)
{
    // The file really exists, so the expected -16 comes from its name and not from a failed read,
    // which gives -14.
    WriteFile(*s_dir / "quote\"name.txt", "x");
    const FailureCase cases[] = {
        {"wrong password", "starttls", false, kUser, "wrong", "s", "", 535},
        {"login to a server without encryption", "plain", false, kUser, kPassword, "s", "",
         SmtpSocket::kLoginNeedsTls},
        {"no login to a server that requires one", "starttls", false, "", "", "s", "", 553},
        {"line break in subject", "plain", false, "", "", "s\r\nBcc: victim@example.test", "", -16},
        {"bare LF in subject", "plain", false, "", "", "s\nX: y", "", -16},
        {"quote in attachment name", "plain", false, "", "", "s", *s_dir / "quote\"name.txt", -16},
        {"missing attachment", "plain", false, "", "", "s", *s_dir / "missing.bin", -14},
        {"implicit TLS to a plain server", "plain", true, kUser, kPassword, "s", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer& server = Server(c.mode);
        const size_t before = server.Count();
        SmtpSocket mail(c.tls);
        // The result is not checked: what counts is that send fails and leaves the code.
        if (!c.attachment.empty())
            mail.addAttachment(c.attachment);
        const int64_t start = NowMs();
        EXPECT_FALSE(mail.send("localhost", server.port, c.tls, "D", "duty@example.test", "C", "center@example.test",
                               c.user, c.password, c.subject, "body"));
        EXPECT_LT(NowMs() - start, 8000);
        // Going through int32_t brings the sign back: 0xFFFFFFF0 becomes -16, while a direct cast
        // to a 64-bit long would give 4294967280.
        EXPECT_EQ(static_cast<long>(static_cast<int32_t>(mail.getErrorCode())), c.error);
        EXPECT_EQ(server.Count(), before);
    }
}

// The plain server accepts AUTH in the clear and writes down every attempt:
// none ever arrives, with or without a user.
TEST_F(SmtpSocketTest, NoLoginReachesAServerWithoutEncryption)
{
    SmtpServer& server = Server("plain");
    const size_t before = server.Count();
    SmtpSocket refused(false);
    EXPECT_FALSE(refused.send("127.0.0.1", server.port, false, "D", "duty@example.test", "C", "center@example.test",
                              kUser, kPassword, "s", "b"));
    EXPECT_EQ(static_cast<int32_t>(refused.getErrorCode()), SmtpSocket::kLoginNeedsTls);
    SmtpSocket anonymous(false);
    EXPECT_TRUE(anonymous.send("127.0.0.1", server.port, false, "D", "duty@example.test", "C", "center@example.test",
                               "", "", "s", "b"));
    EXPECT_EQ(server.Count(), before + 1);
    // The log lives as long as the suite's server, so a login attempt from an earlier test would
    // show up here too.
    EXPECT_FALSE(fs::exists(server.mails / "auth.log")) << ReadFile((server.mails / "auth.log").string());

    // The TLS servers see the login.
    SmtpServer& secured = Server("starttls");
    const std::string authLog = (secured.mails / "auth.log").string();
    // Taken before the send, since other tests may have logged in already; it is empty when the
    // file does not exist yet. Exactly one line may be added.
    const std::string logged = ReadFile(authLog);
    SmtpSocket login(false);
    EXPECT_TRUE(login.send("localhost", secured.port, false, "D", "duty@example.test", "C", "center@example.test",
                           kUser, kPassword, "s", "b"));
    EXPECT_EQ(ReadFile(authLog), logged + "AUTH " + kUser + "\n");
}

TEST_F(SmtpSocketTest, UnreachableServerKeepsTheCode)
{
    SmtpSocket mail(false);
    // The connection itself fails, before the server can offer encryption or refuse a login, so
    // the code stays 0 although a user is given without TLS.
    EXPECT_FALSE(mail.send("127.0.0.1", FreePort(), false, "D", "d@example.test", "C", "c@example.test", kUser,
                           kPassword, "s", "b"));
    EXPECT_EQ(mail.getErrorCode(), 0u);
}
