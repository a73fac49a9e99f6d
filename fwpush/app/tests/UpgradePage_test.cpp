// The upgrade page offscreen: which search replies each device family lists
// (against simulated devices answering from their own loopback addresses),
// the device list's sorting and in-place editing, and what the page says to
// the devices' web interfaces.
#include "fwpush/app/CSettingDlg.h"
#include "fwpush/app/CWebServerApp.h"
#include "fwpush/app/DeviceListing.h"
#include "fwpush/app/UpgradeRequests.h"
#include "fwpush/app/UpgradeWorkers.h"
#include "toolkit/Translate.h"

#include "control/RecorderExports.h"
#include "fwpush/slogger/Appender.h"
#include "fwpush/slogger/Logger.h"
#include "lang/CLanguage2.h"
#include "media/Md5.h"
#include "sim/SimRecorder.h"
#include "sim/SimSearchResponder.h"
#include "sim/SimServer.h"
#include "sim/SimWebUpgrade.h"
#include "store/CommonHelpers.h"
#include "textids/Fwpush.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/ProfileBinary.h"
#include "ui/controls/ComboBox.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Declared here by hand, as the suite calls them itself. SetUpTestSuite runs both before any page
// is created.
void registerFwpushDialogs();
void registerFwpushResources();

namespace fs = std::filesystem;
using devsim::SimSearchDevice;
using fwpush::CSettingDlg;
using tarvo::discovery::SearchReply;
using ui::testing::pumpUntil;

namespace {

// The longest a wait may take, in milliseconds. A wait ends as soon as its condition holds, so the
// large value costs time only when a test is about to fail. Waits that must run their full length
// use a condition that stays false and a short time of their own.
constexpr int kWaitMs = 60000;

// The log lines, kept for the test.
class MemoryLog : public slogger::Appender {
public:
    // The lock lets a line arrive on one thread while the test counts on another. The line is
    // copied, so nothing depends on the caller's string afterwards.
    int Append(const std::string& line) override
    {
        std::lock_guard lock(m_lock);
        m_lines.push_back(line);
        return int(line.size());
    }
    bool Open() override { return true; }
    void Close() override {}
    // Counts lines, not occurrences: a line that holds the text twice adds one. The tests rely on
    // this when they ask for exactly 1, meaning that one line said it and no second line repeated
    // it.
    int Count(const std::string& part) const
    {
        std::lock_guard lock(m_lock);
        int n = 0;
        for (const auto& line : m_lines)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    // Mutable so that Count, which is const, can take the lock too.
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Builds a reply with just the fields that decide the family and the flag, from a fixed address.
// Fields not set here stay as MakeSearchReply left them, so a test that needs a name, a port or a
// MAC sets it afterwards.
SearchReply Reply(const char* kind, const char* model, std::uint8_t connectionFlag = 0, std::uint8_t https = 0)
{
    SearchReply reply = tarvo::discovery::MakeSearchReply(tarvo::discovery::kSearchReplyKind);
    tarvo::discovery::SetFieldText(reply.deviceKind, kind);
    tarvo::discovery::SetFieldText(reply.model, model);
    tarvo::discovery::SetFieldText(reply.address, "127.0.0.2");
    reply.connectionFlag = connectionFlag;
    reply.httpsFlag = https;
    return reply;
}

TEST(DeviceListing, EachFamilyListsItsDevices)
{
    const struct {
        const char* kind;
        const char* model;
        std::uint8_t connectionFlag, https;
        int family;  // the one family that lists it, 99: none
        // What ClassifyReply must return for the listing family. The DVS row gets its
        // connectionFlag 3 back, the camera and NVR rows get 1 when https is 1, and the decoder
        // row gets 0 although its https is 1.
        int flag;
    } cases[] = {
        {"DVS", "D1", 3, 0, 1, 3},
        {"IPCAMERA", "IPC-200", 0, 1, 1, 1},
        {"IPCAMERA", "QVK4812", 0, 0, 0, 0},
        {"IPCAMERA", "QVK4812", 0, 1, 0, 1},
        {"DECODER", "DEC", 0, 1, 1, 0},
        {"NVR", "N8", 0, 1, 3, 1},
        {"DOORCAM", "X", 0, 0, 2, 0},
        {"DOORDEV", "X", 0, 1, 2, 1},
        {"SENSOR", "IPCAMERA-like", 0, 0, 2, 0},  // the model names the kind
        {"INTERCOM", "DSR5100", 0, 2, 2, 0},      // only 1 counts as HTTPS
        {"SENSOR", "S1", 0, 0, 99, 0},
    };
    for (const auto& c : cases) {
        const SearchReply reply = Reply(c.kind, c.model, c.connectionFlag, c.https);
        // Every row is tried against -1, 0, 1, 2 and 3, so a device listed under one family too
        // many fails as surely as one listed under none. No row names -1, so nothing may be listed
        // there; the loop never reaches 99, so the S1 row must be refused five times.
        for (int family = -1; family <= 3; ++family) {
            const auto flag = fwpush::ClassifyReply(reply, family);
            EXPECT_EQ(flag.has_value(), family == c.family) << c.kind << " " << c.model << " family " << family;
            if (flag) {
                EXPECT_EQ(*flag, c.flag) << c.kind << " " << c.model;
            }
        }
    }
    // A camera whose model is a door station's is listed under both.
    const SearchReply both = Reply("IPCAMERA", "DSR5120");
    EXPECT_TRUE(fwpush::ClassifyReply(both, 1));
    EXPECT_TRUE(fwpush::ClassifyReply(both, 2));
}

TEST(DeviceListing, RowTextsFollowTheFamilysColumns)
{
    SearchReply reply = Reply("IPCAMERA", "QVK4812");
    tarvo::discovery::SetFieldText(reply.name, "Gate");
    tarvo::discovery::SetFieldText(reply.firmware, "V2.1.0");
    // The reply carries its ports as 32-bit big-endian numbers. Writing 8080 in the machine's own
    // order would give a different port text on a little-endian computer.
    tarvo::discovery::SetBigEndian32(reply.webPort, 8080);
    tarvo::discovery::SetBigEndian32(reply.rtspPort, 554);
    // The zero byte and the letters in 0xab check the format: two digits for every byte and
    // capital letters, so 0 becomes 00 and 0xab becomes AB.
    const std::uint8_t mac[6] = {0x02, 0xab, 0, 0x12, 0x34, 0x56};
    std::copy(std::begin(mac), std::end(mac), reply.mac);
    const auto twelve = fwpush::RowTexts(reply, 0, 3, "CP936");
    // Family 0 has twelve columns. Kind and model share the second one, the stars stand in column
    // 10, and columns 9 and 11 start empty because the results of the checks are written there
    // later.
    const std::vector<QString> expected = {"3", "IPCAMERA QVK4812", "V2.1.0", "Gate", "127.0.0.2", "8080",
                                           "554", "02:AB:00:12:34:56", "admin", "", "*****", ""};
    EXPECT_EQ(twelve, expected);
    // Family 1 has no check columns, so its rows have ten texts and the stars move from column 10
    // to column 9. Code that looks for the password column must take the family into account.
    const auto ten = fwpush::RowTexts(reply, 1, 1, "CP936");
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten[9], "*****");
}

TEST(UpgradeRequests, DigestIsLowerCaseOverTheChallengeAsReceived)
{
    // The challenge has a blank on both sides and a carriage return on purpose. The digest is the
    // MD5 of challenge, colon, name with salt, colon, password, and those outer characters are
    // part of it.
    const std::string digest = fwpush::LoginDigest(" abc \r", "QVK48XX", "SaltSaltSa", "pw");
    // 32 hexadecimal digits and the closing zero byte.
    char expected[33] = {};
    devlink::MD5String(" abc \r:QVK48XXSaltSaltSa:pw", expected);
    EXPECT_EQ(digest, std::string(expected, 32));
    EXPECT_EQ(digest.find_first_of("ABCDEF"), std::string::npos);
    // The same challenge trimmed gives another digest. Tidying the text before hashing would
    // therefore make a device refuse the login.
    EXPECT_NE(digest, fwpush::LoginDigest("abc", "QVK48XX", "SaltSaltSa", "pw"));
}

TEST(UpgradeRequests, ReplyFields)
{
    // A code that is empty, not a number or without its closing tag gives no value at all. The
    // caller can then tell a broken reply from the real code 0.
    EXPECT_EQ(fwpush::ReplyResCode("<x><ResCode>0</ResCode></x>"), 0);
    EXPECT_EQ(fwpush::ReplyResCode("<ResCode>1</ResCode>"), 1);
    EXPECT_EQ(fwpush::ReplyResCode("<ResCode></ResCode>"), std::nullopt);
    EXPECT_EQ(fwpush::ReplyResCode("<ResCode>x</ResCode>"), std::nullopt);
    EXPECT_EQ(fwpush::ReplyResCode("<ResCode>0"), std::nullopt);
    EXPECT_EQ(fwpush::ReplyChallenge("<ChallengeCode> c1 </ChallengeCode>"), " c1 ");
    EXPECT_EQ(fwpush::ReplyChallenge("no challenge"), std::nullopt);
    // The values are joined as they stand, with nothing put between them: the semicolon in the
    // result is the one that ended the first value. The second value has none, so none follows it.
    EXPECT_EQ(fwpush::ReplyCookies("HTTP/1.1 200 OK\r\nSet-Cookie: a=1;\r\nX: y\r\nSet-Cookie: b=2\r\n\r\n"), "a=1;b=2");
    EXPECT_EQ(fwpush::ReplyCookies("Set-Cookie: cut"), "cut");
    // A value that names the header again is taken once, as it stands, and
    // only lines that start with the name count.
    EXPECT_EQ(fwpush::ReplyCookies("Set-Cookie: a=Set-Cookie: b\r\nX-Set-Cookie: c\r\n\r\n"), "a=Set-Cookie: b");
    // A hostile device's 96 KB line of the name repeated is not multiplied,
    // and what is kept stays bounded.
    std::string hostile = "HTTP/1.1 200 OK\r\nSet-Cookie: ok=1;\r\n";
    // The name with its colon and blank is 12 bytes, so 96 * 1024 / 12 = 8192 repeats make one
    // line of 98304 bytes. Collecting the rest of the line anew at each of the 8192 names would
    // add up to hundreds of megabytes.
    for (int i = 0; i < 96 * 1024 / 12; ++i)
        hostile += "Set-Cookie: ";
    hostile += "\r\nSet-Cookie: late=2\r\n\r\n";
    const std::string kept = fwpush::ReplyCookies(hostile);
    // The long line leaves nothing behind, but it does not end the reading either: the cookie on
    // the line after it is still taken.
    EXPECT_EQ(kept, "ok=1;late=2");
    std::string many = "HTTP/1.1 200 OK\r\n";
    // The values are 24 to 26 bytes long and come to 10 * 24 + 90 * 25 + 900 * 26 = 25890 bytes
    // together, which the result must cut down to kMostCookieBytes.
    for (int i = 0; i < 1000; ++i)
        many += "Set-Cookie: c" + std::to_string(i) + "=" + std::string(20, 'v') + ";\r\n";
    EXPECT_LE(fwpush::ReplyCookies(many).size(), fwpush::kMostCookieBytes);
    // A search backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the first cookie. When the limit is reached, the early cookies stay and the
    // later ones are dropped.
    EXPECT_EQ(fwpush::ReplyCookies(many).rfind("c0=", 0), 0u);
    // A line ended by a lone CR runs on to the next CRLF: taken once.
    EXPECT_EQ(fwpush::ReplyCookies("Set-Cookie: a\rSet-Cookie: b\r\nX: y\r\n"), "a\rSet-Cookie: b");
}

TEST(UpgradeRequests, DoorAndMaintenanceRequests)
{
    const std::string login = fwpush::DoorLoginRequest("127.0.0.3", "cmd=login&user=admin&type=0");
    EXPECT_EQ(login.rfind("POST /goform/login HTTP/1.1\r\nHost: 127.0.0.3\r\n", 0), 0u);
    // The body is 27 bytes: 9 for the command, 10 for the user, 6 for the type and 2 ampersands. A
    // wrong length would leave the device waiting for more or make it cut the body short.
    EXPECT_NE(login.find("Content-Length: 27\r\nConnection: Keep-Alive\r\n\r\ncmd=login&user=admin&type=0"),
              std::string::npos);
    // Base64 of user, colon and password. The 11 bytes make four groups of three, the last one a
    // byte short, hence 16 characters with one equals sign at the end.
    const std::string credentials = fwpush::BasicCredentials("admin", "tvkor");
    EXPECT_EQ(credentials, "YWKqwN62xFZom7D=");
    const std::string config = fwpush::DoorConfigRequest("h", credentials, "ABCDEFGHIJKLMNOPQRS", "cmd=reboot");
    EXPECT_NE(config.find("User-Agent: VQ_ABCDEFGHIJKLMNOPQRS\r\nDNT: 1\r\nAuthorization: Basic YWKqwN62xFZom7D=\r\n"
                          "Content-Length: 10\r\nConnection: Keep-Alive\r\nCookie: UserType=admin;\r\n\r\ncmd=reboot"),
              std::string::npos);
    const std::string set = fwpush::MaintenanceSetRequest(1, "10.0.0.5", 8080, "10.0.0.9", credentials);
    EXPECT_EQ(set.rfind("GET /goform/maintenance?cmd=set&update.viatype=2&upgrade.automatic=1&upgrade.serverpath="
                        "10.0.0.5:8080/ HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n",
                        0),
              0u);
    EXPECT_NE(set.find("Host: 10.0.0.9\r\nConnection: Keep-Alive\r\nAuthorization: Basic YWKqwN62xFZom7D=\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(fwpush::MaintenanceRestartRequest("h", "c").rfind("POST /goform/maintenance?cmd=set&restart=yes HTTP/1.1", 0),
              0u);
}

TEST(UpgradePagePaths, StoredAddressOrTheLastLocalOne)
{
    const std::vector<tarvo::net::LocalIPv4Address> local = {{"lo", 0x7F000001, true}, {"eth0", 0x0A000005, false}};
    // A well-formed stored address is kept even though this computer does not have it. Text that
    // is no full IPv4 address, such as a part of 256 or three parts, gives way to the last local
    // one. Port 80 is written out behind a stored address but left out behind the fallback; 8080
    // is written there.
    const struct {
        const char* stored;
        int port;
        const char* address;
        const char* path;
    } cases[] = {
        {"192.168.1.20", 80, "192.168.1.20", "http://192.168.1.20:80/"},
        {"192.168.1.256", 80, "10.0.0.5", "http://10.0.0.5/"},
        {"192.168.1", 8080, "10.0.0.5", "http://10.0.0.5:8080/"},
        {"a.b.c.d", 80, "10.0.0.5", "http://10.0.0.5/"},
        {"", 80, "10.0.0.5", "http://10.0.0.5/"},
    };
    for (const auto& c : cases) {
        std::string address;
        QString path;
        CSettingDlg::ResolveServerPath(c.stored, c.port, local, address, path);
        EXPECT_EQ(address, c.address) << c.stored;
        EXPECT_EQ(path.toStdString(), c.path) << c.stored;
    }
}

// The page in a home of its own, searching on loopback only.
class UpgradePageTest : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite, and DeviceListTest inherits it. In a run of both
    // suites the calls below happen twice in one process, so they have to bear being repeated.
    static void SetUpTestSuite()
    {
        fwpush::TheLXApp().InitInstance(nullptr, nullptr, u"", 0);
        CLanguage2::instance()->SetInitLang(10);
        registerFwpushDialogs();
        registerFwpushResources();
    }
    void SetUp() override
    {
        // The process number keeps two runs at the same time out of each other's folder. Removing
        // the folder first clears what an earlier run with the same number may have left.
        home = fs::temp_directory_path() / ("fwpush_upgrade_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "Data");
        fs::create_directories(home / "Firmware");
        ::setenv("TARVO_HOME", home.c_str(), 1);
        // The responder has to run before config.ini is written, because the port that goes into
        // the file is known only then.
        ASSERT_TRUE(responder.Start());
        std::ofstream(home / "Data" / "config.ini")
            << "[Discovery]\nport=" << responder.Port() << "\ninterfaces=127.0.0.1\n";
    }
    void TearDown() override
    {
        // The page goes first, while the responder, the log and the home it works with still
        // exist. Shutdown also follows tests that never called Init.
        page.reset();
        responder.Stop();
        slogger::Shutdown();
        fs::remove_all(home);
    }
    // Writes the settings and then builds the page, which reads them as it is made. The text in
    // more lands behind the last key, so its keys belong to [SETTING] unless it opens a section
    // itself. A failed assertion in here leaves this function only, and the test goes on after the
    // call.
    void Open(int family, const std::string& more = "")
    {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the page is constructed. Opening it also empties it: nothing of an
        // earlier Open remains.
        std::ofstream(home / "settings.ini") << "[SETTING]\nServerAddr=127.0.0.1\nPort=8080\nUpgradeDeviceType="
                                             << family << "\n"
                                             << more;
        page = std::make_unique<CSettingDlg>();
        ASSERT_TRUE(page->createModeless());
    }
    // The texts of one column from top to bottom, in the order the list shows at that moment.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < page->List().getItemCount(); ++row)
            texts << page->List().getItemText(row, column);
        return texts;
    }

    fs::path home;
    devsim::SimSearchResponder responder;
    std::unique_ptr<CSettingDlg> page;
};

SimSearchDevice Device(const char* address, const char* kind, const char* model)
{
    SimSearchDevice device;
    device.address = address;
    device.deviceKind = kind;
    device.model = model;
    return device;
}

TEST_F(UpgradePageTest, SearchListsTheFamilysDevicesOnce)
{
    responder.AddDevice(Device("127.0.0.2", "IPCAMERA", "SIM-IPC"));
    responder.AddDevice(Device("127.0.0.3", "IPCAMERA", "QVK4812"));
    responder.AddDevice(Device("127.0.0.4", "DOORCAM", "DSR5120"));
    responder.AddDevice(Device("127.0.0.5", "DVS", "D1"));
    SimSearchDevice twice = Device("127.0.0.6", "DECODER", "DEC");
    // Answers the same request twice, to show that a repeated reply does not make a second row.
    twice.repeat = 2;
    responder.AddDevice(twice);
    SimSearchDevice request = Device("127.0.0.7", "IPCAMERA", "SIM-IPC");
    request.kind = 2;  // another tool's request
    responder.AddDevice(request);
    SimSearchDevice elsewhere = Device("127.0.0.8", "IPCAMERA", "SIM-IPC");
    elsewhere.claimedAddress = "127.0.0.9";  // speaks for another address
    responder.AddDevice(elsewhere);
    SimSearchDevice shortReply = Device("127.0.0.10", "IPCAMERA", "SIM-IPC");
    shortReply.fault = devsim::SimSearchFault::Short;
    responder.AddDevice(shortReply);

    // The devices had to be added before this, as opening the page already starts a search without
    // a call to StartSearch.
    Open(1);
    EXPECT_EQ(page->List().getColumnCount(), 10);
    ASSERT_TRUE(pumpUntil([&] { return page->List().getItemCount() >= 3; }, kWaitMs));
    // The sentinel of the round: a second search lists the same again.
    page->StartSearch();
    ASSERT_TRUE(pumpUntil([&] { return page->List().getItemCount() >= 3; }, kWaitMs));
    pumpUntil([] { return false; }, 1500);  // late duplicates would show now
    QStringList addresses = Column(4);
    addresses.sort();
    // Three of the eight devices remain for family 1: the plain camera, the DVS and the decoder.
    // The QVK4812 belongs to family 0 and the DOORCAM to family 2; the last three are turned down
    // for their kind, their address or their length. Replies come in any order, so the addresses
    // are sorted before they are compared.
    EXPECT_EQ(addresses, (QStringList{"127.0.0.2", "127.0.0.5", "127.0.0.6"}));
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(8), (QStringList{"admin", "admin", "admin"}));
    // The record behind the row holds the password a new row starts with, while the cell shows
    // stars. Reading the password from the cell would send the stars to the device.
    EXPECT_EQ(page->List().Row(0)->password, "tvkor");

    // Another family: the list empties and lists that family's devices.
    ui::ComboBox(page->getDlgItem(CSettingDlg::kFamilySelector)).setCurSel(2);
    page->OnFamilyChange();
    EXPECT_EQ(page->List().getColumnCount(), 12);
    ASSERT_TRUE(pumpUntil([&] { return page->List().getItemCount() >= 1; }, kWaitMs));
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(Column(4), (QStringList{"127.0.0.4"}));
    EXPECT_EQ(page->Family(), 2);
}

// A reply of the previous family's round that comes in after the family
// changed is judged by the family shown: it is not listed.
TEST_F(UpgradePageTest, LateRepliesOfThePreviousFamilyAreNotListed)
{
    const SimSearchDevice camera = Device("127.0.0.2", "IPCAMERA", "SIM-IPC");
    responder.AddDevice(camera);
    responder.AddDevice(Device("127.0.0.4", "DOORCAM", "DSR5120"));
    Open(1);
    // Seeing the camera listed under family 1 first proves that its reply is a good one. Otherwise
    // its absence at the end would say nothing about the change of family.
    ASSERT_TRUE(pumpUntil([&] { return page->List().getItemCount() >= 1; }, kWaitMs));

    ui::ComboBox(page->getDlgItem(CSettingDlg::kFamilySelector)).setCurSel(2);
    page->OnFamilyChange();
    ASSERT_TRUE(pumpUntil([&] { return page->List().getItemCount() >= 1; }, kWaitMs));
    // The camera's reply once more, late, from its own address to the port
    // the latest request came from.
    const auto requests = responder.Requests();
    ASSERT_FALSE(requests.empty());
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(requests.back().sourcePort);
    ::inet_pton(AF_INET, requests.back().source.c_str(), &to.sin_addr);
    const std::vector<std::uint8_t> late = devsim::SimSearchResponder::ReplyBytes(camera);
    EXPECT_EQ(::sendto(fd, late.data(), late.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(late.size()));
    ::close(fd);
    pumpUntil([] { return false; }, 1500);  // a listed late reply would show now
    EXPECT_EQ(Column(4), (QStringList{"127.0.0.4"}));
}

// With two local addresses each sends its own request, naming itself; the
// devices answer both, and each is listed once.
TEST_F(UpgradePageTest, EachLocalAddressSendsItsOwnRequest)
{
    // Both made-up addresses carry the name lo, so the one interface named in config.ini selects
    // both. The source replaced here is shared by the whole process, which is why it is kept and
    // put back at the end.
    const auto previous = tarvo::net::SetLocalIPv4AddressSource([] {
        return std::vector<tarvo::net::LocalIPv4Address>{{"lo", 0x7F000001, true}, {"lo", 0x7F000002, true}};
    });
    std::ofstream(home / "Data" / "config.ini") << "[Discovery]\nport=" << responder.Port() << "\ninterfaces=lo\n";
    responder.AddDevice(Device("127.0.0.5", "IPCAMERA", "SIM-IPC"));
    responder.AddDevice(Device("127.0.0.6", "DVS", "D1"));
    Open(1);
    ASSERT_TRUE(pumpUntil([&] { return responder.Requests().size() >= 2; }, kWaitMs));
    ASSERT_TRUE(pumpUntil([&] { return page->List().getItemCount() >= 2; }, kWaitMs));
    pumpUntil([] { return false; }, 1500);  // the second round of replies
    // Multisets keep duplicates: two requests from the same address would show here as a
    // difference, where a plain set would hide them.
    std::multiset<std::string> sources, senders;
    for (const auto& request : responder.Requests()) {
        sources.insert(request.source);
        senders.insert(request.sender);
    }
    EXPECT_EQ(sources, (std::multiset<std::string>{"127.0.0.1", "127.0.0.2"}));
    // The source is where the packet came from, the sender is the address written inside it. They
    // must agree, or a device would answer to the wrong address.
    EXPECT_EQ(senders, sources);
    QStringList addresses = Column(4);
    addresses.sort();
    EXPECT_EQ(addresses, (QStringList{"127.0.0.5", "127.0.0.6"}));
    tarvo::net::SetLocalIPv4AddressSource(previous);
}

TEST_F(UpgradePageTest, ServerPathAndSavedWidths)
{
    // Saved widths of another column count change nothing; of the same count
    // they apply.
    QByteArray widths;
    // Appends the four bytes of a number in the machine's own order.
    auto add = [&](std::int32_t v) { widths.append(reinterpret_cast<const char*>(&v), 4); };
    // The column count comes first, then one width per column: 33 for column 0 up to 33 + 11 = 44
    // for column 11.
    add(12);
    for (int i = 0; i < 12; ++i)
        add(33 + i);
    Open(1, "[ListCtrls]\n1018=" + ui::profileBinaryText(widths) + "\n");
    EXPECT_EQ(page->getDlgItemText(CSettingDlg::kServerPath), "http://127.0.0.1:8080/");
    // Family 1 has ten columns and the saved count is 12, so the page's own widths stand. Applying
    // the saved ones would have given 33 here.
    EXPECT_EQ(page->List().getColumnWidth(0), 45);
    EXPECT_EQ(page->List().getColumnWidth(9), 80);
    ui::ComboBox(page->getDlgItem(CSettingDlg::kFamilySelector)).setCurSel(0);
    page->OnFamilyChange();
    // Family 0 has twelve columns, the saved count fits, and the widths are applied as the family
    // changes.
    EXPECT_EQ(page->List().getColumnWidth(0), 33);
    EXPECT_EQ(page->List().getColumnWidth(11), 44);
    EXPECT_EQ(page->List().getColumnText(9), tr(textids::fwpush::kUserCheck));
}

// The family, the firmware folder and the server path stand in one column,
// their labels beside them, in both languages.
TEST_F(UpgradePageTest, TheBoxesStandInOneColumn)
{
    // 2052 is Simplified Chinese and 1033 is US English. The language is set before the page is
    // built, and the page is closed before the next change, so each page lives in one language.
    for (const std::uint32_t lang : {2052u, 1033u}) {
        ASSERT_TRUE(CLanguage2::instance()->SetLang(lang));
        Open(1);
        const auto left = [&](int id) { return page->control(id)->geometry().left(); };
        EXPECT_EQ(left(CSettingDlg::kRootEdit), left(CSettingDlg::kFamilySelector)) << lang;
        EXPECT_EQ(left(CSettingDlg::kServerPath), left(CSettingDlg::kFamilySelector)) << lang;
        EXPECT_EQ(page->control(CSettingDlg::kRootEdit)->geometry().right(),
                  page->control(CSettingDlg::kServerPath)->geometry().right())
            << lang;
        page.reset();
    }
    // The language belongs to the whole process, so the tests after this one find 2052 again.
    ASSERT_TRUE(CLanguage2::instance()->SetLang(2052));
}

TEST_F(UpgradePageTest, UpgradeWithNothingTickedOrCancelledStartsNothing)
{
    Open(1);
    ui::testing::MessageBoxScript boxes;
    // A box has to be announced before the call that raises it, since OnUpgrade does not return
    // until the box is answered.
    boxes.expect(tr(textids::fwpush::kTickDevicesToUpgrade));
    page->OnUpgrade();
    EXPECT_EQ(boxes.shown().size(), 1u);
    page->List().AddRow({"1", "IPCAMERA M", "V1", "n", "127.0.0.2", "1", "554", "02:00:00:00:00:01", "admin", "*****"});
    page->List().setCheck(0, true);
    // With a row ticked the page goes on to its question, which the script answers with Cancel.
    // The same question without a given answer lets the upgrade go ahead in the tests below.
    boxes.expect(tr(textids::fwpush::kAfterSavingEveryDeviceTakesCurrent), ui::IDCANCEL);
    page->OnUpgrade();
    EXPECT_FALSE(page->WorkerRunning(1));
}

TEST_F(UpgradePageTest, CheckResultsFillTheirCells)
{
    Open(0);
    page->List().AddRow({"1", "IPCAMERA QVK48", "V1", "n", "127.0.0.2", "1", "554", "02:00:00:00:00:01", "admin", "",
                         "*****", ""});
    // The result packs two facts into one number: bit 16 says whether the check succeeded, the low
    // bits which check it was. 0x10001 is thus a success of check 1 and puts text 156 into column
    // 11, while 0 is a failure of check 0 and puts 157 into column 9.
    const struct {
        ui::LParam result;
        int column;
        int text;
    } cases[] = {{0x10000, 9, 156}, {0, 9, 157}, {0x10001, 11, 156}, {1, 11, 157}};
    for (const auto& c : cases) {
        page->sendMessage(CSettingDlg::kCheckResult, 0, c.result);
        EXPECT_EQ(page->List().getItemText(0, c.column), tr(c.text)) << c.result;
        // The record must follow the cell. One updated without the other would let the list show
        // something else than the page works with.
        EXPECT_EQ(page->List().Row(0)->texts[std::size_t(c.column)], tr(c.text));
    }
}

// A camera that refuses the credentials gets the page's box naming its row;
// the camera ticked beside it is still told to upgrade.
TEST_F(UpgradePageTest, RefusedCameraShowsItsBox)
{
    devsim::SimWebUpgrade::Script script;
    devsim::SimWebUpgrade refusing(devsim::SimWebUpgrade::Family::Camera, script);
    devsim::SimWebUpgrade good(devsim::SimWebUpgrade::Family::Camera, script);
    devsim::SimServer refusingServer(refusing), goodServer(good);
    // 0x7F000000 | 41 is 127.0.0.41. Port 0 lets the system choose a free port, which the row
    // below reads back from the server.
    ASSERT_TRUE(refusingServer.Start(0, 0x7F000000u | 41));
    ASSERT_TRUE(goodServer.Start(0, 0x7F000000u | 42));

    Open(1);
    page->List().DeleteAllRows();
    const struct {
        const char* address;
        const devsim::SimServer& server;
        const char* password;
    } rows[] = {{"127.0.0.41", refusingServer, "wrong"}, {"127.0.0.42", goodServer, "tvkor"}};
    for (const auto& r : rows) {
        const int row = page->List().AddRow({QString::number(page->List().getItemCount() + 1), "IPCAMERA M", "V1",
                                             "cam", r.address, QString::number(r.server.Port()), "554",
                                             "02:00:00:00:00:01", "admin", "*****"});
        // This is where the two cameras differ; both simulators run the same script. The password
        // goes into the record, as the cell holds stars.
        page->List().Row(row)->password = r.password;
        page->List().setCheck(row, true);
    }
    ui::testing::MessageBoxScript boxes;
    boxes.expect(tr(textids::fwpush::kAfterSavingEveryDeviceTakesCurrent));
    boxes.expect(QStringLiteral("%1 \"1\" %2").arg(tr(textids::fwpush::kNo), tr(textids::fwpush::kInvalidAuth)));
    page->OnUpgrade();
    // Waits for the second box and for the end of the worker, so that the checks below see a
    // finished run and not one still between two cameras.
    ASSERT_TRUE(pumpUntil([&] { return boxes.shown().size() == 2 && !page->WorkerRunning(1); }, kWaitMs));
    EXPECT_EQ(refusing.Restarts(), 0);
    EXPECT_EQ(refusing.ServerPath(), "");
    EXPECT_EQ(good.ServerPath(), "127.0.0.1:8080/");
    // The restart is waited for on its own, since the simulator may count it a little after the
    // page's worker has ended.
    EXPECT_TRUE(pumpUntil([&] { return good.Restarts() == 1; }, kWaitMs));
}

// A check that hangs on a silent device keeps the page from searching or
// upgrading; after the wait the page says the server is busy.
TEST_F(UpgradePageTest, BusyLoginCheckStopsTheSearch)
{
    slogger::Init("%H:%M:%S");
    // The test keeps the pointer to count lines and does not delete the object, which the logger
    // goes on using.
    auto* log = new MemoryLog;
    slogger::AddAppender(log);
    slogger::SetLevel(slogger::kInfo);
    // Accepts connections (the backlog does) and never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 at this point, so the system picks one; getsockname below reads it back
    // for the row's port cell.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);

    Open(2, "DigestSalt=QrStUvWxYz\n");
    page->List().AddRow({"1", "DOORCAM D", "V1", "door", "127.0.0.1", QString::number(ntohs(addr.sin_port)), "554",
                         "02:00:00:00:00:01", "admin", "", "*****", ""});
    page->sendMessage(CSortListCtrl::kCellEdited, 0, 8);  // queues a check
    // The check is under way once the device sees its connection.
    pollfd pending{silent, POLLIN, 0};
    // A listening socket becomes readable when a connection is waiting. Without this step the next
    // call might come before the check has begun and find nothing to wait for.
    ASSERT_EQ(::poll(&pending, 1, kWaitMs), 1);
    // 50 ms is far below the 3000 ms the check waits for its answer, so this must give up and log
    // that the server is busy.
    EXPECT_FALSE(page->QuiesceLoginCheck(50));
    EXPECT_GE(log->Count(tr(textids::fwpush::kServerIsBusy).toStdString()), 1);
    // The device's silence ends the check (its 3000 ms receive time-out).
    EXPECT_TRUE(page->QuiesceLoginCheck(CSettingDlg::kQuiesceMs * 3));
    ::close(silent);
}

class DeviceListTest : public UpgradePageTest {
protected:
    void Fill()
    {
        Open(1);
        page->List().DeleteAllRows();
        const std::vector<std::vector<QString>> rows = {
            {"1", "IPCAMERA B", "1.0.0.10", "Beta", "127.0.0.10", "80", "554", "02:00:00:00:00:01", "admin", "*****"},
            {"2", "IPCAMERA A", "1.0.0.9", "alpha", "127.0.0.9", "81", "554", "02:00:00:00:00:02", "admin", "*****"},
            {"3", "IPCAMERA C", "2.0.0.1", "Gamma", "127.0.0.11", "82", "554", "02:00:00:00:00:03", "admin", "*****"},
        };
        for (const auto& r : rows)
            page->List().AddRow(r);
        page->List().Row(1)->password = "secret";
        page->showWindow(ui::SW_SHOW);
        pumpUntil([] { return false; }, 100);
    }
    QStringList Names() const { return Column(3); }
};

TEST_F(DeviceListTest, SortsNumbersAsNumbersAndRenumbers)
{
    Fill();
    auto& list = page->List();
    // The steps build on each other, each starting from the order the one before left. The second
    // step needs the first to turn the direction round, and column 0 has to leave that descending
    // order alone.
    const struct {
        int column;
        QStringList names;
    } steps[] = {
        {4, {"alpha", "Beta", "Gamma"}},  // ...9 before ...10
        {4, {"Gamma", "Beta", "alpha"}},  // the same header again: descending
        {0, {"Gamma", "Beta", "alpha"}},  // the row number sorts nothing
        {2, {"alpha", "Beta", "Gamma"}},  // versions as dotted numbers
        {1, {"alpha", "Beta", "Gamma"}},  // text
    };
    for (const auto& step : steps) {
        list.SortByColumn(step.column);
        EXPECT_EQ(Names(), step.names) << "column " << step.column;
        // The numbers are given out anew after each sort, so they count the rows as shown and do
        // not travel with the devices. Cell and record must both have the new number.
        EXPECT_EQ(Column(0), (QStringList{"1", "2", "3"}));
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(list.Row(row)->texts[0], QString::number(row + 1));
    }
    // The addresses as text put ...10 before ...9.
    EXPECT_LT(QString::localeAwareCompare("127.0.0.10", "127.0.0.9"), 0);
    EXPECT_GT(CSortListCtrl::Compare("127.0.0.10", "127.0.0.9", CSortListCtrl::SortKind::Dotted), 0);
    // Column 1 was sorted last, so it alone carries the arrow; column 4, sorted twice before, has
    // lost its own.
    EXPECT_EQ(list.Header().SortedColumn(), 1);
    EXPECT_EQ(list.getColumnFormat(1) & ui::HDF_SORTUP, ui::HDF_SORTUP);
    EXPECT_EQ(list.getColumnFormat(4) & (ui::HDF_SORTUP | ui::HDF_SORTDOWN), 0u);
}

// Counts the edits the list reports to the page.
struct EditCounter {
    // Puts a window procedure in front of the page's own. The lambda holds this and reads previous
    // when a message arrives, so the object must stay where it is and must not be copied or moved.
    explicit EditCounter(ui::WindowHandle page)
        : handle(page),
          proc(std::make_shared<const ui::WndProc>([this](ui::WindowHandle h, ui::MsgId m, ui::WParam w, ui::LParam l) {
              if (m == CSortListCtrl::kCellEdited)
                  edits.push_back({int(w), int(l)});
              // Handing the message on keeps the page working: it still reacts to an edit that has
              // been counted.
              return ui::callWindowProc(previous, h, m, w, l);
          })),
          previous(ui::subclassWindow(page, proc))
    {
    }
    // Restores the earlier procedure while the page still exists: the counter is a local of the
    // test, and the page is closed afterwards in TearDown.
    ~EditCounter() { ui::subclassWindow(handle, previous); }
    // The order of these members matters, as they are initialised in the order they are declared:
    // proc has to be ready before the initialiser of previous hands it to subclassWindow.
    ui::WindowHandle handle;
    ui::WndProcPtr proc;
    ui::WndProcPtr previous;
    std::vector<std::pair<int, int>> edits;
};

// Adds the widths of the columns to the left to the row's left edge, then half the column's own
// width. In column 0 with a width of 45 that is 22 pixels into the row.
QPoint CellCentre(const CSortListCtrl& list, int row, int column)
{
    ui::Rect r;
    list.getItemRect(row, r, ui::LVIR_BOUNDS);
    int x = r.left;
    for (int c = 0; c < column; ++c)
        x += list.getColumnWidth(c);
    return QPoint(x + list.getColumnWidth(column) / 2, (r.top + r.bottom) / 2);
}

TEST_F(DeviceListTest, EditsInPlaceCommitOnceAndMaskThePassword)
{
    Fill();
    auto& list = page->List();
    EditCounter counter(page->handle());
    // Opens the editor the way a user does, by a double click on the cell, and returns the Qt
    // widget behind it, or null when that is not a line edit.
    const auto edit = [&](int row, int column) -> QLineEdit* {
        const QPoint at = CellCentre(list, row, column);
        list.OnDoubleClick(ui::Point{at.x(), at.y()});
        return qobject_cast<QLineEdit*>(ui::controlWidget(list.Editor().handle()));
    };

    // The password: the editor shows the record's password masked; the
    // cell keeps its stars.
    QLineEdit* editor = edit(1, 9);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "secret");
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    editor->setText("n3w");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return !counter.edits.empty(); }, kWaitMs));
    // Leaving the field is another way to finish an edit. After Return it must not report the same
    // edit again, and the 300 ms give a late second report time to arrive.
    editor->clearFocus();
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(counter.edits, (std::vector<std::pair<int, int>>{{1, 9}}));
    EXPECT_EQ(list.Row(1)->password, "n3w");
    EXPECT_EQ(list.getItemText(1, 9), "*****");

    // The user name in plain text; Escape discards it.
    editor = edit(0, 8);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(editor->text(), "admin");
    editor->setText("zed");
    QTest::keyClick(editor, Qt::Key_Escape);
    pumpUntil([] { return false; }, 300);
    // Still the single edit of the password: Escape has reported nothing.
    EXPECT_EQ(counter.edits.size(), 1u);
    EXPECT_EQ(list.getItemText(0, 8), "admin");

    // A committed user name is what the column sorts by.
    editor = edit(2, 8);
    editor->setText("aaa");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return counter.edits.size() == 2; }, kWaitMs));
    list.SortByColumn(8);
    // The row edited as number 2 comes first now, since aaa sorts before admin. Had the sort used
    // the old text, the three names would have been equal.
    EXPECT_EQ(list.getItemText(0, 8), "aaa");
    EXPECT_EQ(list.Row(0)->texts[8], "aaa");

    // Cells outside the two columns are not edited.
    const ui::WindowHandle before = list.Editor().handle();
    // Column 3 holds the name. The editor keeps its window and stays hidden, so the click neither
    // made a new editor nor reopened the old one.
    list.OnDoubleClick(ui::Point{CellCentre(list, 0, 3).x(), CellCentre(list, 0, 3).y()});
    EXPECT_EQ(list.Editor().handle(), before);
    EXPECT_FALSE(ui::controlWidget(before)->isVisible());
}


// Two recorders upgraded at once, each logging its own progress; a refused
// login; one that never reports the end of its upgrade; a second start while
// they run.
TEST_F(UpgradePageTest, RecordersUploadAndUpgradeInParallel)
{
    slogger::Init("%H:%M:%S");
    auto* log = new MemoryLog;
    slogger::AddAppender(log);
    slogger::SetLevel(slogger::kInfo);
    // The device library's waits, shortened: 100 polls 50 ms apart.
    devlink::UpgradeTimings timings;
    // A recorder that never reports its end is given up after about 100 * 50 ms = 5 s. The timings
    // hold for the whole process and are set back at the end.
    timings.pollIntervalMs = 50;
    timings.maxPolls = 100;
    timings.rebootDelayMs = 10;
    timings.afterRebootMs = 10;
    devlink::SetUpgradeTimings(timings);

    devsim::SimRecorder recorders[4];
    std::unique_ptr<devsim::SimServer> servers[4];
    for (int i = 0; i < 4; ++i) {
        devsim::SimRecorderState state = recorders[i].State();
        state.upgradeResults = {"start:", "1:decend", "end:0"};
        if (i == 3)
            state.upgradeResults = {"start:"};  // and then no result at all
        // The state is a copy, so it has to be handed back, and that happens before the server
        // starts and the first request can come in.
        recorders[i].SetState(state);
        servers[i] = std::make_unique<devsim::SimServer>(recorders[i]);
        ASSERT_TRUE(servers[i]->Start());
    }
    const fs::path firmware = home / "nvr.bin";
    std::ofstream(firmware, std::ios::binary) << std::string(50000, 'n');
    Open(3, "RecorderFirmware=" + firmware.string() + "\n");
    // For recorders this field shows a single firmware file, where the other families have a
    // folder to serve from.
    EXPECT_EQ(page->getDlgItemText(CSettingDlg::kRootEdit).toStdString(), firmware.string());
    // The page is never shown in this test, so a plain visibility question would be answered no in
    // any case. isVisibleTo asks whether the field would show together with the page.
    EXPECT_FALSE(ui::controlWidget(page->getDlgItem(CSettingDlg::kServerPath))->isVisibleTo(page->widget()));
    const char* passwords[4] = {"12345", "12345", "wrong", "12345"};
    for (int i = 0; i < 4; ++i) {
        const int row = page->List().AddRow({QString::number(i + 1), "NVR N8", "V1", "nvr", "127.0.0.1",
                                             QString::number(servers[i]->Port()), "554", "02:00:00:00:00:0" + QString::number(i), "admin", "*****"});
        page->List().Row(row)->password = passwords[i];
        page->List().setCheck(row, true);
    }
    ui::testing::MessageBoxScript boxes;
    boxes.expect(tr(textids::fwpush::kAfterSavingEveryDeviceTakesCurrent));
    page->OnUpgrade();
    const std::string row = tr(textids::fwpush::kNo).toStdString();
    // The refusal of the third recorder is logged under its row number and does not hold up the
    // others, which carry on in parallel.
    EXPECT_TRUE(pumpUntil(
        [&] { return log->Count(row + " \"3\" " + tr(textids::fwpush::kInvalidAuth).toStdString()) == 1; }, kWaitMs));
    // While they run, nothing new starts.
    boxes.expect(tr(textids::fwpush::kAfterSavingEveryDeviceTakesCurrent));
    // The question comes up again, but the log then says that the service cannot be stopped now.
    // Recorder 4 keeps polling for up to about 5 s, so the first run is still under way.
    page->OnUpgrade();
    EXPECT_EQ(log->Count(tr(textids::fwpush::kServiceCannotBeStoppedNow).toStdString()), 1);
    for (int n = 1; n <= 2; ++n) {
        // Progress lines have a colon behind the row number and failure lines have none, so this
        // prefix picks out the progress of one recorder.
        const std::string prefix = row + " \"" + std::to_string(n) + "\": ";
        EXPECT_TRUE(pumpUntil(
            [&] { return log->Count(prefix + tr(textids::fwpush::kUpgradeFinished).toStdString()) == 1; }, kWaitMs))
            << n;
        EXPECT_GE(log->Count(prefix + tr(textids::fwpush::kUpload).toStdString() + " "), 1) << n;
        EXPECT_EQ(log->Count(prefix + tr(textids::fwpush::kUpgrade).toStdString() + " 100/100"), 1) << n;
        EXPECT_EQ(recorders[n - 1].State().uploadedData, std::string(50000, 'n'));
    }
    EXPECT_EQ(log->Count(tr(textids::fwpush::kDeviceRestartsToUpgrade).toStdString()), 1);
    // Each recorder's line names the firmware it is given.
    EXPECT_EQ(log->Count("127.0.0.1(02:00:00:00:00:00): 固件 SHA-256 " + tarvo::store::FileSha256(firmware.string())), 1);
    // A SHA-256 has 64 hexadecimal digits. This check backs the one above, which would also be met
    // by an empty digest, as the line would still contain the text before it.
    EXPECT_EQ(tarvo::store::FileSha256(firmware.string()).size(), 64u);
    EXPECT_TRUE(recorders[2].State().uploadedData.empty());
    // Out of polls: the upgrade failed with its time-out, and no reboot.
    EXPECT_TRUE(pumpUntil(
        [&] {
            return log->Count(row + " \"4\" " + tr(textids::fwpush::kUpgradeFailed).toStdString() + " (-12)") == 1;
        },
        kWaitMs));
    // Failing after the polls must not also count as finishing. The upload itself was complete, as
    // the last check on this recorder shows, so the failure lies in the missing result alone.
    EXPECT_EQ(log->Count(row + " \"4\": " + tr(textids::fwpush::kUpgradeFinished).toStdString()), 0);
    EXPECT_EQ(recorders[3].State().upgradePolls, timings.maxPolls);
    EXPECT_FALSE(recorders[3].State().rebooted);
    EXPECT_EQ(recorders[3].State().uploadedData, std::string(50000, 'n'));
    // Default values again, so that the shortened waits do not reach the tests that follow in this
    // process.
    devlink::SetUpgradeTimings({});
}

}  // namespace
