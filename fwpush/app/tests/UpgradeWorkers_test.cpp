// The web upgrade against simulated cameras and door stations, each on its
// own loopback address: what the workers send, what they log per device,
// and the whole chain, in which each upgraded device fetches its firmware
// from Fwpush's own file server.
#include "fwpush/app/UpgradeWorkers.h"

#include "fwpush/app/DeviceListing.h"
#include "fwpush/httpserver/CHTTPServer.h"

#include "sim/SimServer.h"
#include "sim/SimWebUpgrade.h"
#include "support/ConnectLoopback.h"
#include "wirelib/CVQWirelib.h"
#include "wirelib/tests/TestPeers.h"

#include <gtest/gtest.h>

#include <atomic>

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <unistd.h>

namespace fs = std::filesystem;
using devsim::SimWebUpgrade;
using fwpush::UpgradeRow;

namespace {

// Drives the upgrade workers and the login check against simulated devices and checks the outcome
// from both ends: what a simulator received and did, and what the workers logged. The fixture
// serves one firmware file from a temporary folder and fills the context with the server's port,
// the shared salt and token, and callbacks that collect log lines and refused rows. A test builds
// devices, turns them into rows and runs a worker, which returns when its list is done or stopped.
// The log can be read as soon as the worker has returned, but restarts and downloads may come
// later, so the tests poll for those.
constexpr char kSalt[] = "QrStUvWxYz";
// Salt and token go to both sides, through Script() to the simulator and through SetUp to the
// context. A test that changes one side alone makes the two disagree.
constexpr char kToken[] = "ABCDEFGHIJKLMNOPQRS";

// Gives lower-case hex, 64 characters for SHA-256. The tests compare it as text with what the
// simulator reports and with the logged digest, so the letter case matters.
std::string Sha256(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two hex digits and the NUL that snprintf writes after them.
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Devices act on a restart after they answered it (or without answering):
// waits for what they did, with a generous bound.
bool Eventually(const std::function<bool()>& done)
{
    // The limit costs time only when a test fails, since the wait ends as soon as the condition
    // holds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tried before the clock is read, so it runs at least once, and it is not
    // called again after it has returned true. Conditions with a side effect, such as accepting a
    // connection, rely on that.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One simulated device on 127.0.0.<n>; with a certificate <name>.pem and
// key <name>.key of `pki`, it serves HTTPS too.
struct Device {
    Device(SimWebUpgrade::Family family, SimWebUpgrade::Script script, int n, const fs::path& pki = {},
           const std::string& certificate = "")
        : sim(family, script), server(sim), address("127.0.0." + std::to_string(n))
    {
        if (!certificate.empty()) {
            EXPECT_TRUE(sim.EnableTls(pki / (certificate + ".pem"), pki / (certificate + ".key")));
        }
        EXPECT_TRUE(server.Start(0, 0x7F000000u | std::uint32_t(n)));
    }
    // The number counts from 1 and must be a single digit, as it completes the last byte of the
    // MAC. One device may be given several numbers; the MAC then tells its log lines apart.
    UpgradeRow Row(int number, const std::string& password = "tvkor") const
    {
        UpgradeRow row;
        // The login check reports this index, the refused callback the number: Row(1) shows up as
        // 0 in the checks, Row(2) as 2 in refusedRows.
        row.index = number - 1;
        row.number = number;
        row.address = address;
        row.port = server.Port();
        row.mac = "02:00:00:00:00:0" + std::to_string(number);
        row.user = "admin";
        row.password = password;
        return row;
    }
    // Must stay declared before the server, which is built from it. Members are destroyed in
    // reverse order, so the server also goes first.
    SimWebUpgrade sim;
    devsim::SimServer server;
    std::string address;
};

SimWebUpgrade::Script Script(const std::string& status = "200 OK")
{
    SimWebUpgrade::Script script;
    script.salt = kSalt;
    script.userAgentToken = kToken;
    script.status = status;
    return script;
}

class UpgradeWorkersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        root = fs::temp_directory_path() / ("fwpush_workers_" + std::to_string(::getpid()));
        fs::create_directories(root);
        firmware = std::string(300000, '\0');
        // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern. Byte 0 is 0, but
        // byte 256 is 1 (1792 + 1 = 1793, modulo 256). A block sent twice or out of place thus
        // shows in the digest.
        for (std::size_t i = 0; i < firmware.size(); ++i)
            firmware[i] = char(i * 7 + i / 251);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the server can hand it out.
        std::ofstream(root / "firmware.bin", std::ios::binary) << firmware;
        httpserver::ServerSettings settings;
        settings.root = root.string();
        settings.port = 0;
        settings.bindAddress = "127.0.0.1";
        // If this fails, the test body is skipped, but TearDown still runs and removes the folder.
        ASSERT_EQ(server.Start(settings), httpserver::CHTTPServer::kStarted);

        context.serverAddr = "127.0.0.1";
        // Known only after Start, because the settings asked for port 0.
        context.serverPort = server.BoundPort();
        context.digestSalt = kSalt;
        context.userAgentToken = kToken;
        context.restartPauseMs = 10;
        context.cookies = &cookies;
        context.log = [this](const std::string& line) {
            std::lock_guard lock(logLock);
            log.push_back(line);
        };
        context.refused = [this](int number) { refusedRows.push_back(number); };
    }
    void TearDown() override
    {
        // The server stops first, so that nothing is still being served from the folder when it is
        // removed.
        server.Stop();
        fs::remove_all(root);
    }
    // Counts lines, not occurrences. It reads without the lock, so call it once the worker has
    // returned or its thread is joined.
    int LinesWith(const std::string& part) const
    {
        int n = 0;
        for (const auto& line : log)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    fs::path root;
    std::string firmware;
    httpserver::CHTTPServer server;
    fwpush::CookieMap cookies;
    fwpush::UpgradeContext context;
    // The order must match the fields of UpgradeTexts. The first three follow "address(mac):"
    // directly, while the others are formats that take address and MAC themselves, so their lines
    // have a space after the colon.
    const fwpush::UpgradeTexts texts{"restarting", "invalid auth", "connect failed", "%s(%s): needs %s",
                                     "%s(%s): plain basic", "%s(%s): sha %s"};
    std::mutex logLock;
    std::vector<std::string> log;
    std::vector<int> refusedRows;
};

TEST_F(UpgradeWorkersTest, CamerasFetchTheServedFirmware)
{
    Device good(SimWebUpgrade::Family::Camera, Script(), 21);
    Device refusing(SimWebUpgrade::Family::Camera, Script(), 22);
    SimWebUpgrade::Script silentScript = Script();
    silentScript.silentAfterOk = true;
    Device silent(SimWebUpgrade::Family::Camera, silentScript, 23);
    Device noOk(SimWebUpgrade::Family::Camera, Script("500 Internal Server Error"), 24);
    // Keeps the wait for the silent camera short.
    context.timeoutMs = 1500;

    // The good camera comes first and the failing ones after it; a line logged for the last row
    // shows that the earlier failures did not end the run.
    fwpush::RunCameraMaintenance({good.Row(1), refusing.Row(2, "wrong"), silent.Row(3), noOk.Row(4)}, context, texts);

    EXPECT_EQ(good.sim.ServerPath(), "127.0.0.1:" + std::to_string(server.BoundPort()) + "/");
    EXPECT_TRUE(Eventually([&] { return good.sim.Restarts() == 1; }));
    EXPECT_TRUE(Eventually([&] { return good.sim.FirmwareSha256() == Sha256(firmware); }));
    EXPECT_EQ(good.sim.LastBasicCredentials(), "Basic YWRtaW46dHZrb3I=");
    // 401: the page's box names the row; no restart.
    EXPECT_EQ(refusedRows, std::vector<int>{2});
    EXPECT_EQ(refusing.sim.Restarts(), 0);
    // "200 OK" and then silence: not restarted, and said so.
    EXPECT_EQ(silent.sim.Restarts(), 0);
    EXPECT_EQ(LinesWith("127.0.0.23(02:00:00:00:00:03):no second header block"), 1);
    EXPECT_EQ(LinesWith("127.0.0.24(02:00:00:00:00:04):no \"200 OK\""), 1);
    EXPECT_EQ(LinesWith("127.0.0.21(02:00:00:00:00:01):restarting"), 1);
    EXPECT_EQ(LinesWith("127.0.0.21(02:00:00:00:00:01): plain basic"), 1);
}

// The program ends while devices are upgraded: the work stops before its
// next device instead of going through the whole list.
TEST_F(UpgradeWorkersTest, AStopEndsTheWorkBeforeTheNextDevice)
{
    std::atomic<bool> stop{false};
    context.stop = &stop;
    // Replaces the fixture's callback, so `log` stays empty here. The stop is set from within the
    // first device's "restarting" line, before the worker turns to the second.
    context.log = [&](const std::string& line) {
        if (line.find("restarting") != std::string::npos)
            stop = true;
    };
    const struct {
        SimWebUpgrade::Family family;
        void (*run)(const std::vector<fwpush::UpgradeRow>&, const fwpush::UpgradeContext&, const fwpush::UpgradeTexts&);
    } cases[] = {{SimWebUpgrade::Family::Camera, &fwpush::RunCameraMaintenance},
                 {SimWebUpgrade::Family::Door, &fwpush::RunDoorUpgrade}};
    int address = 41;
    for (const auto& c : cases) {
        // Without this reset, the stop left by the camera case would end the door case before its
        // first device.
        stop = false;
        Device first(c.family, Script(), address++);
        Device second(c.family, Script(), address++);
        c.run({first.Row(1), second.Row(2)}, context, texts);
        // The stop does not take back a restart already asked for.
        EXPECT_TRUE(Eventually([&] { return first.sim.Restarts() == 1; }));
        EXPECT_EQ(second.sim.ServerPath(), "") << "the second device was not asked";
        EXPECT_EQ(second.sim.Restarts(), 0);
    }
}

// A camera that takes the request and never answers: the program's end
// cuts the request short instead of waiting for its time-out.
TEST_F(UpgradeWorkersTest, AStopCutsARequestToASilentCameraShort)
{
    tarvo::testsupport::TakenPort silent;
    ASSERT_NE(silent.port(), 0);
    std::atomic<bool> stop{false};
    context.stop = &stop;
    // Also far beyond the 60 seconds of Eventually, so a stop without effect fails the check below
    // instead of passing by time-out.
    context.timeoutMs = 10 * 60 * 1000;  // only the stop ends the request
    UpgradeRow row;
    row.number = 1;
    row.address = "127.0.0.1";
    row.port = silent.port();
    row.mac = "02:00:00:00:00:01";
    // Polled because join() has no time limit of its own.
    std::atomic<bool> returned{false};
    std::thread work([&] {
        fwpush::RunQvk48Upgrade({row}, context, texts);
        returned = true;
    });
    int connection = -1;
    // Waiting for the connection makes the stop fall into a running request, not before it. The
    // descriptor is kept open so that the camera stays silent rather than hanging up.
    EXPECT_TRUE(Eventually([&] { return (connection = silent.AcceptWaiting()) >= 0; }));
    stop = true;
    EXPECT_TRUE(Eventually([&] { return returned.load(); }));
    // Joined before the log is read and before the locals that the thread uses go away.
    work.join();
    if (connection >= 0)
        ::close(connection);
    EXPECT_EQ(LinesWith("127.0.0.1(02:00:00:00:00:01):connect failed"), 1);
}

TEST_F(UpgradeWorkersTest, DoorStationsCheckLoginsAndFetchTheFirmware)
{
    Device door(SimWebUpgrade::Family::Door, Script(), 31);
    SimWebUpgrade::Script refusingScript = Script();
    refusingScript.resCode = 1;
    Device refusing(SimWebUpgrade::Family::Door, refusingScript, 32);

    std::vector<std::pair<int, int>> checks;  // row, step * 2 + passed
    const fwpush::CheckResult result = [&](int row, fwpush::CheckStep step, bool passed) {
        checks.push_back({row, int(step) * 2 + (passed ? 1 : 0)});
    };
    fwpush::CheckLogin(door.Row(1), fwpush::kFamilyDoor, context, result);
    fwpush::CheckLogin(door.Row(1, "wrong"), fwpush::kFamilyDoor, context, result);
    // With the right password both steps pass, 1 and 3. With the wrong one the first step still
    // passes and the second fails, 1 and 2. The leading 0 is the row's index.
    EXPECT_EQ(checks, (std::vector<std::pair<int, int>>{{0, 1}, {0, 3}, {0, 1}, {0, 2}}));

    context.firmwareSha256 = Sha256(firmware);
    fwpush::RunDoorUpgrade({door.Row(1), refusing.Row(2)}, context, texts);
    EXPECT_TRUE(Eventually([&] { return door.sim.Restarts() == 1; }));
    EXPECT_TRUE(Eventually([&] { return door.sim.FirmwareSha256() == Sha256(firmware); }));
    // The password was right here; the simulator's result code alone led to the refusal.
    EXPECT_EQ(refusing.sim.Restarts(), 0);
    EXPECT_EQ(LinesWith("127.0.0.32(02:00:00:00:00:02):invalid auth"), 1);
    EXPECT_EQ(LinesWith("127.0.0.31(02:00:00:00:00:01): sha " + Sha256(firmware)), 1);

    // Without the User-Agent token the door is skipped with a reason.
    context.userAgentToken.clear();
    fwpush::RunDoorUpgrade({door.Row(1)}, context, texts);
    // Still the one restart of the run before.
    EXPECT_EQ(door.sim.Restarts(), 1);
    EXPECT_EQ(LinesWith("127.0.0.31(02:00:00:00:00:01): needs UserAgentToken"), 1);
}

TEST_F(UpgradeWorkersTest, Qvk48CamerasLogInThenUpgradeWithTheirCookie)
{
    Device camera(SimWebUpgrade::Family::Qvk48Camera, Script(), 41);
    Device never(SimWebUpgrade::Family::Qvk48Camera, Script(), 42);
    std::vector<int> results;
    fwpush::CheckLogin(camera.Row(1), fwpush::kFamilyQvk48, context,
                       [&](int, fwpush::CheckStep step, bool passed) { results.push_back(int(step) * 2 + passed); });
    EXPECT_EQ(results, (std::vector<int>{1, 3}));
    EXPECT_TRUE(camera.sim.LoggedIn());
    // The cookie is filed under the MAC, which is how the upgrade below finds it for the same row.
    EXPECT_EQ(cookies.Get(camera.Row(1).mac), "sid=5a5a;user=admin");

    // A wrong password: neither the user nor the password shows accepted.
    results.clear();
    fwpush::CheckLogin(never.Row(2, "wrong"), fwpush::kFamilyQvk48, context,
                       [&](int, fwpush::CheckStep step, bool passed) { results.push_back(int(step) * 2 + passed); });
    // Unlike the door station, which passes the first step with a wrong password.
    EXPECT_EQ(results, (std::vector<int>{0, 2}));

    fwpush::RunQvk48Upgrade({camera.Row(1), never.Row(2)}, context, texts);
    // Two entries, as the upgrade sends two requests and both must carry the cookie.
    EXPECT_EQ(camera.sim.CookiesSeen(), (std::vector<std::string>{"sid=5a5a;user=admin", "sid=5a5a;user=admin"}));
    EXPECT_EQ(never.sim.CookiesSeen(), (std::vector<std::string>{"", ""}));  // sent without a cookie
    EXPECT_TRUE(Eventually([&] { return camera.sim.FirmwareSha256() == Sha256(firmware); }));
    EXPECT_TRUE(Eventually([&] { return never.sim.FirmwareSha256() == Sha256(firmware); }));
    EXPECT_EQ(LinesWith("restarting"), 2);

    // The excluded address is never checked.
    results.clear();
    // A copy of a row that passed above, so the address alone makes the difference.
    UpgradeRow excluded = camera.Row(1);
    excluded.address = std::string(fwpush::kExcludedAddress);
    fwpush::CheckLogin(excluded, fwpush::kFamilyQvk48, context,
                       [&](int, fwpush::CheckStep, bool) { results.push_back(0); });
    EXPECT_TRUE(results.empty());
}

// Over HTTPS, with the devices' CA named, each family goes as over HTTP; a
// device whose certificate that CA did not sign is refused before anything
// is sent, logged, and not upgraded, and the others go on.
TEST_F(UpgradeWorkersTest, HttpsDevicesAreVerifiedAgainstTheNamedCa)
{
    wirelib::testing::TempDir pki;
    ASSERT_TRUE(wirelib::testing::MakeTestPki(pki.Path()));
    // The device library's one TLS context takes its roots when created.
    ::setenv("SSL_CERT_FILE", (pki / "ca.pem").c_str(), 1);
    // The context may already exist from earlier use, so it is closed and created again to read
    // the variable set above.
    CVQWirelib::CloseSSL();
    ASSERT_EQ(CVQWirelib::InitSSL(), 1);
    context.caFile = pki / "ca.pem";
    context.firmwareSha256 = Sha256(firmware);
    // A row is taken as HTTPS by its flag; Device::Row leaves that unset.
    const auto secureRow = [](const Device& device, int number, const std::string& password = "tvkor") {
        UpgradeRow row = device.Row(number, password);
        row.flag = 1;
        return row;
    };
    const auto results = [&](const UpgradeRow& row, int family) {
        std::vector<int> steps;  // step * 2 + passed
        fwpush::CheckLogin(row, family, context,
                           [&](int, fwpush::CheckStep step, bool passed) { steps.push_back(int(step) * 2 + passed); });
        return steps;
    };

    // Family 0: the login check keeps the cookie, the upgrade sends it.
    Device qvk48(SimWebUpgrade::Family::Qvk48Camera, Script(), 1, pki.Path(), "good");
    Device qvk48Untrusted(SimWebUpgrade::Family::Qvk48Camera, Script(), 1, pki.Path(), "self");
    EXPECT_EQ(results(secureRow(qvk48, 1), fwpush::kFamilyQvk48), (std::vector<int>{1, 3}));
    EXPECT_EQ(cookies.Get(secureRow(qvk48, 1).mac), "sid=5a5a;user=admin");
    // A refused certificate looks to the caller like a wrong password: both steps fail.
    EXPECT_EQ(results(secureRow(qvk48Untrusted, 2), fwpush::kFamilyQvk48), (std::vector<int>{0, 2}));
    fwpush::RunQvk48Upgrade({secureRow(qvk48, 1), secureRow(qvk48Untrusted, 2)}, context, texts);
    EXPECT_EQ(qvk48.sim.CookiesSeen(), (std::vector<std::string>{"sid=5a5a;user=admin", "sid=5a5a;user=admin"}));
    EXPECT_TRUE(Eventually([&] { return qvk48.sim.FirmwareSha256() == Sha256(firmware); }));
    EXPECT_GE(qvk48.sim.TlsConnections(), 3);
    // One line, although the login check failed for this row too: the count covers both calls.
    EXPECT_EQ(LinesWith("127.0.0.1(02:00:00:00:00:02):connect failed"), 1);

    // Family 1: the maintenance upgrade; Basic over TLS draws no warning.
    Device camera(SimWebUpgrade::Family::Camera, Script(), 1, pki.Path(), "good");
    Device cameraUntrusted(SimWebUpgrade::Family::Camera, Script(), 1, pki.Path(), "self");
    fwpush::RunCameraMaintenance({secureRow(camera, 3), secureRow(cameraUntrusted, 4)}, context, texts);
    EXPECT_TRUE(Eventually([&] { return camera.sim.FirmwareSha256() == Sha256(firmware); }));
    EXPECT_EQ(camera.sim.TlsConnections(), 2);
    EXPECT_EQ(LinesWith("127.0.0.1(02:00:00:00:00:03):restarting"), 1);
    EXPECT_EQ(LinesWith("127.0.0.1(02:00:00:00:00:04):connect failed"), 1);
    // Over plain HTTP the same worker logs this line once for a camera that it restarts.
    EXPECT_EQ(LinesWith("plain basic"), 0);

    // Door stations: login check, configuration with Basic and token, reboot.
    Device door(SimWebUpgrade::Family::Door, Script(), 1, pki.Path(), "good");
    Device doorUntrusted(SimWebUpgrade::Family::Door, Script(), 1, pki.Path(), "self");
    EXPECT_EQ(results(secureRow(door, 5), fwpush::kFamilyDoor), (std::vector<int>{1, 3}));
    fwpush::RunDoorUpgrade({secureRow(door, 5), secureRow(doorUntrusted, 6)}, context, texts);
    EXPECT_TRUE(Eventually([&] { return door.sim.FirmwareSha256() == Sha256(firmware); }));
    EXPECT_EQ(LinesWith("127.0.0.1(02:00:00:00:00:05): sha " + Sha256(firmware)), 1);
    EXPECT_EQ(LinesWith("127.0.0.1(02:00:00:00:00:06):connect failed"), 1);

    // No untrusted device was told anything or restarted.
    for (const Device* device : {&qvk48Untrusted, &cameraUntrusted, &doorUntrusted}) {
        EXPECT_EQ(device->sim.TlsConnections(), 0);
        EXPECT_EQ(device->sim.ServerPath(), "");
        EXPECT_EQ(device->sim.Restarts(), 0);
    }
}

TEST_F(UpgradeWorkersTest, UnreachableDevicesAreLoggedAndTheOthersGoOn)
{
    Device door(SimWebUpgrade::Family::Door, Script(), 51);
    // Both rows name the same address and differ in port and MAC. The unreachable one goes first,
    // so the restart below proves that the run went on after it.
    UpgradeRow gone = door.Row(1);
    gone.port = 1;  // nothing listens
    fwpush::RunDoorUpgrade({gone, door.Row(2)}, context, texts);
    EXPECT_EQ(LinesWith("127.0.0.51(02:00:00:00:00:01):connect failed"), 1);
    EXPECT_TRUE(Eventually([&] { return door.sim.Restarts() == 1; }));
}

}  // namespace
