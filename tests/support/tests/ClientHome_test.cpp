// make_client_home: the program's command line and the home it makes, read
// back through the store, the device table, the profile and the protected
// store as the Client reads them.

#include "support/ClientHome.h"

#include "devicemodel/DeviceMap.h"
#include "devicemodel/TableText.h"
#include "profile/Profile.h"
#include "protectedstore/ProtectedStore.h"
#include "store/AccessDb.h"
#include "store/ClientDatabases.h"
#include "store/PasswordHash.h"
#include "store/StoreSettings.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tarvo;

namespace {

// Gives each test a folder of its own, and a way to run the program with its output captured
// there. The tests also open the home in this process through the store's process-wide settings
// and databases, which TearDown puts back for the next test.
class ClientHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process ID and the test's name keep test processes that run at the same time apart.
        // A folder left by an earlier process with the same ID is cleared first.
        m_root = fs::temp_directory_path() / ("tarvo_client_home_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override
    {
        // The databases are closed before their files are deleted, and the settings reset so that
        // the next test does not start on this home.
        store::CloseDatabases();
        store::SetStoreSettings({});
        fs::remove_all(m_root);
    }

    // Gives the program's exit status; what it printed is then read from out.txt and err.txt in
    // the test's folder.
    int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), MAKE_CLIENT_HOME);
        return testsupport::RunProgram(args, {{}, m_root / "out.txt", m_root / "err.txt"});
    }

    // The user rows as "name|right|operate".
    static std::string Users(std::string& adminHash, std::string& operatorHash)
    {
        // The password hashes are handed back apart from the rows, since the test checks them with
        // PasswordHash::Verify instead of comparing text. The row with right 0 fills adminHash and
        // any other fills operatorHash, so this suits a table with one operator.
        store::Recordset rs;
        EXPECT_EQ(store::OpenRecordset(store::SystemDatabase(), rs, "SELECT * FROM [USER] ORDER BY [ID]"), 1);
        std::string rows;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
            rows += rs.GetField("USERNAME").ToText() + "|" + rs.GetField("RIGHT").ToText() + "|" +
                    rs.GetField("OPERATE").ToText() + "\n";
            (rs.GetField("RIGHT").AsInt32() == 0 ? adminHash : operatorHash) = rs.GetField("PASSWORD").ToText();
        }
        return rows;
    }

    fs::path m_root;
};

TEST_F(ClientHomeTest, TheProgramMakesAHomeTheClientReads)
{
    const fs::path home = m_root / "home";
    // The order of the options is part of the test: a camera takes the user, password and
    // performance in force when its option is read. The password comes before all three cameras,
    // while "viewer" and -1 come after the second and so reach the third alone.
    ASSERT_EQ(Run({home.string(), "--admin-password", "admin pass", "--operator", "op:op pass", "--rights", "0x100",
                   "--auto-login", "--camera-password", "cam pw", "--camera", "127.0.0.1:5554", "--camera",
                   "Gate=127.0.0.1:5555:8080", "--camera-user", "viewer", "--camera-performance", "-1", "--camera",
                   "cam.example:554",
                   "--live-layout"}),
              0)
        << testsupport::ReadText(m_root / "err.txt");
    // The IDs count up by ten in the order of the options. The line shows the RTSP port, so Gate's
    // HTTP port 8080 does not appear.
    EXPECT_EQ(testsupport::ReadText(m_root / "out.txt"),
              "home " + home.string() +
                  "\ncamera 10 127.0.0.1:5554\ncamera 20 127.0.0.1:5555\ncamera 30 cam.example:554\n");

    // From here the home is read in this process, so the store must be pointed at it before the
    // databases are opened.
    store::StoreSettings settings;
    settings.homeDir = home.string();
    store::SetStoreSettings(settings);
    EXPECT_FALSE(store::IsFirstRun());
    EXPECT_TRUE(fs::exists(store::BackupPath(store::StoreDb::System)));
    ASSERT_TRUE(store::OpenClientDatabases({{}}).Opened());

    std::string adminHash, operatorHash;
    // The rights mask 0x100 reads back as 256 in the operator's row, and the administrator's row
    // holds 32767, which is 0x7FFF.
    EXPECT_EQ(Users(adminHash, operatorHash), "admin|0|32767\nop|1|256\n");
    EXPECT_TRUE(store::PasswordHash::Verify("admin pass", adminHash).matches);
    const auto op = store::PasswordHash::Verify("op pass", operatorHash);
    EXPECT_TRUE(op.matches);
    EXPECT_FALSE(op.needsRehash);

    devicemodel::DeviceMap devices(store::SystemDatabase(), {});
    ASSERT_EQ(devices.LoadDevices(), 1);
    std::string rows;
    for (const auto& [id, d] : devices.Devices()) {
        std::string name, host, user, password;
        devicemodel::Utf8FromWide(d->GetName(), name);
        devicemodel::Utf8FromWide(d->GetHost(), host);
        devicemodel::Utf8FromWide(d->GetUser(), user);
        devicemodel::Utf8FromWide(d->GetPassword(), password);
        // One row per device: ID, type, name, host type, host, RTSP port, HTTP port, user,
        // password, performance.
        rows += std::to_string(id) + "|" + std::to_string(d->GetType()) + "|" + name + "|" +
                std::to_string(d->GetHostType()) + "|" + host + "|" + std::to_string(d->GetRtspPort()) + "|" +
                std::to_string(d->GetHttpPort()) + "|" + user + "|" + password + "|" +
                std::to_string(d->GetPerformance()) + "\n";
    }
    // Cameras without a name are called after their place in the list, so the third is "Camera 3"
    // although Gate has a name. An HTTP port that was not given equals the RTSP port. The host
    // type is 1 for the numeric addresses and 2 for the host name.
    EXPECT_EQ(rows,
              "10|3|Camera 1|1|127.0.0.1|5554|5554|admin|cam pw|0\n"
              "20|3|Gate|1|127.0.0.1|5555|8080|admin|cam pw|0\n"
              "30|3|Camera 3|2|cam.example|554|554|viewer|cam pw|-1\n");

    const fs::path config = home / "Data" / "config.ini";
    auto key = [&](const char* section, const char* name) {
        return GetPrivateProfileString(section, name, "<none>", config);
    };
    EXPECT_EQ(key("REMEMBERME", "user"), "op");
    EXPECT_EQ(key("REMEMBERME", "auto login"), "1");
    EXPECT_EQ(key("REMEMBERME", "remember me"), "1");
    EXPECT_EQ(key("REMEMBERME", "auto logout"), "0");
    EXPECT_EQ(key("REMEMBERME", "password"), "<none>");  // never in the clear
    EXPECT_EQ(protectedstore::ProtectedStore(home).Get(protectedstore::kRememberedLoginPassword), "op pass");
    struct stat st {};
    ASSERT_EQ(stat((home / "Data" / "protected.ini").c_str(), &st), 0);
    // The mask drops the file type and leaves the permission bits: the owner may read and write,
    // nobody else anything.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Three cameras do not fit one player, so the smallest square grid is two by two, 4 players.
    EXPECT_EQ(key("DISPLAY", "Layout0"), "4");
    EXPECT_EQ(key("PLAY", "patrol"), "0");
    // The device ID and the live-view value of each section. The value grows by 256 from one
    // player to the next: 0, 256, 512.
    const char* layout[][2] = {{"10", "0"}, {"20", "256"}, {"30", "512"}};
    for (int n = 1; n <= 3; ++n) {
        const std::string section = "Device " + std::to_string(n);
        EXPECT_EQ(key(section.c_str(), "ID"), layout[n - 1][0]);
        EXPECT_EQ(key(section.c_str(), "Live view"), layout[n - 1][1]);
    }
    // Closed before the file is read as bytes and the program is run on the same home again.
    store::CloseDatabases();

    // An installation is never made over.
    const std::string before = testsupport::ReadText(home / "Data" / "system data.accdb");
    // Status 1, not 2: the command line is valid, and it is MakeClientHome that refuses. The
    // database must be byte for byte the same afterwards.
    EXPECT_EQ(Run({home.string()}), 1);
    EXPECT_NE(testsupport::ReadText(m_root / "err.txt").find("installation"), std::string::npos);
    EXPECT_EQ(testsupport::ReadText(home / "Data" / "system data.accdb"), before);
}

TEST_F(ClientHomeTest, WrongUsageIsRefusedBeforeAnythingIsMade)
{
    const std::string home = (m_root / "home").string();
    // Each case meets a different check. Port 99999 passes the limit of five digits and fails the
    // range; ":554" has an empty host; "--operator" at the end has no value, while "--colour blue"
    // has one and is refused as unknown. "--live-layout" and "--confirm-exit" parse well and are
    // refused after the loop, for want of cameras and of --auto-login.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--auto-login"},
        {home, "--camera", "127.0.0.1"},
        {home, "--camera", "127.0.0.1:0"},
        {home, "--camera", "127.0.0.1:554:99999"},
        {home, "--camera", ":554"},
        {home, "--rights", "many"},
        {home, "--camera-performance", "2001"},
        {home, "--camera-performance", "-2"},
        {home, "--operator", "nopassword"},
        {home, "--operator"},
        {home, "--colour", "blue"},
        {home, "--live-layout"},
        {home, "--layout", "0"},
        {home, "--layout", "many"},
        {home, "--confirm-exit"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "" : args.back());
        EXPECT_EQ(Run(args), 2);
        // The cases share one home path, so a home made by one of them would fail the later ones
        // too.
        EXPECT_FALSE(fs::exists(home));
    }
    EXPECT_EQ(Run({"--help"}), 0);
    // rfind from position 0 can match at the start alone, so this checks how the text begins
    // without searching the rest.
    EXPECT_EQ(testsupport::ReadText(m_root / "out.txt").rfind("usage: make_client_home HOME", 0), 0u);
}

// Pane 0's layout: the smallest square grid for the cameras, all 72 players
// above 36 cameras, or the one asked for, with or without the cameras in it.
TEST_F(ClientHomeTest, PaneZeroTakesTheLayoutForItsCamerasOrTheOneAskedFor)
{
    struct Case {
        int cameras;
        bool liveLayout;
        int layout;
        const char* written;
    };
    // 37 cameras are one more than a six by six grid holds, so all 72 players are taken. A layout
    // of 0 asks for none; the other two cases show that an asked-for layout is written without
    // live view, and that 16 wins over the 4 that two cameras would need.
    const Case cases[] = {{37, true, 0, "72"}, {2, false, 72, "72"}, {2, true, 16, "16"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        testsupport::ClientHomeSetup setup;
        // A new folder for each case, because a home that exists is refused.
        setup.home = m_root / ("home" + std::to_string(n++));
        for (int i = 0; i < c.cameras; ++i) setup.cameras.push_back({"", "127.0.0.1", 5554 + i, 5554 + i, "admin", ""});
        setup.liveLayout = c.liveLayout;
        setup.layout = c.layout;
        ASSERT_EQ(testsupport::MakeClientHome(setup), "");
        const fs::path config = setup.home / "Data" / "config.ini";
        EXPECT_EQ(GetPrivateProfileString("DISPLAY", "Layout0", "<none>", config), c.written);
        // The second camera plays in the second player, 256, when the cameras are laid out.
        // Without that its key is missing, even though Layout0 is written.
        EXPECT_EQ(GetPrivateProfileString("Device 2", "Live view", "<none>", config), c.liveLayout ? "256" : "<none>");
    }
}

// A recorder's channels are rows of their own under the recorder, and play
// after the cameras; a relay server dials its relay host and port.
TEST_F(ClientHomeTest, RecorderChannelsAndRelayServersGoInTheTableAndTheLayout)
{
    testsupport::ClientHomeSetup setup;
    setup.home = m_root / "home";
    setup.cameras.push_back({"", "127.0.0.1", 5554, 5554, "admin", ""});
    testsupport::ClientHomeRecorder recorder;
    recorder.name = "Hall";
    recorder.httpPort = 8080;
    // Channel numbers with a gap, so that the rows show the channel's own number and not its place
    // in the list.
    recorder.channels = {2, 5};
    setup.recorders.push_back(recorder);
    testsupport::ClientHomeRelayServer relay;
    relay.name = "Relay";
    relay.port = 9000;
    setup.relayServers.push_back(relay);
    setup.liveLayout = true;
    ASSERT_EQ(testsupport::MakeClientHome(setup), "");

    store::StoreSettings settings;
    settings.homeDir = setup.home.string();
    store::SetStoreSettings(settings);
    ASSERT_TRUE(store::OpenClientDatabases({{}}).Opened());
    devicemodel::DeviceMap devices(store::SystemDatabase(), {});
    ASSERT_EQ(devices.LoadDevices(), 1);
    std::string rows;
    for (const auto& [id, d] : devices.Devices()) {
        std::string name, host;
        devicemodel::Utf8FromWide(d->GetName(), name);
        // A relay server's address is in its transfer host and port, so both the host and the port
        // are taken from there for that type.
        devicemodel::Utf8FromWide(d->GetType() == devicemodel::kDeviceRelayServer ? d->GetTransSvrHost() : d->GetHost(),
                                  host);
        const devicemodel::CIDevice* parent = d->GetParent();
        // One row per device: ID, type, name, host, port, channel number and the parent's ID, with
        // 0 for a device that has no parent.
        rows += std::to_string(id) + "|" + std::to_string(d->GetType()) + "|" + name + "|" + host + "|" +
                std::to_string(d->GetType() == devicemodel::kDeviceRelayServer ? d->GetTransSvrPort() : d->GetHttpPort()) +
                "|" + std::to_string(d->GetChannelNum()) + "|" + std::to_string(parent ? parent->GetID() : 0) + "\n";
    }
    // The channels take IDs of their own, 30 and 40, straight after their recorder, 20, and repeat
    // its host and port. The relay server comes after them with 50.
    EXPECT_EQ(rows,
              "10|3|Camera 1|127.0.0.1|5554|1|0\n"
              "20|5|Hall|127.0.0.1|8080|0|0\n"
              "30|2|Channel 2|127.0.0.1|8080|2|20\n"
              "40|2|Channel 5|127.0.0.1|8080|5|20\n"
              "50|4|Relay|127.0.0.1|9000|0|0\n");
    store::CloseDatabases();

    const fs::path config = setup.home / "Data" / "config.ini";
    const auto key = [&](const std::string& section, const char* name) {
        return GetPrivateProfileString(section.c_str(), name, "<none>", config);
    };
    EXPECT_EQ(key("DISPLAY", "Layout0"), "4");
    // Section numbers follow the device rows while players count what plays. The recorder is the
    // second row and has no player, so its channels are in sections 3 and 4 but play in the second
    // and third players, 256 and 512.
    const char* layout[][3] = {{"Device 1", "10", "0"}, {"Device 3", "30", "256"}, {"Device 4", "40", "512"}};
    for (const auto& [section, id, player] : layout) {
        EXPECT_EQ(key(section, "ID"), id) << section;
        EXPECT_EQ(key(section, "Live view"), player) << section;
    }
    // The recorder itself is not laid out, and its section number stays unused instead of passing
    // to the first channel.
    EXPECT_EQ(key("Device 2", "ID"), "<none>");
}

TEST_F(ClientHomeTest, WithoutRememberedLoginNothingIsRemembered)
{
    testsupport::ClientHomeSetup setup;
    setup.home = m_root / "home";
    setup.cameras = {{"", "127.0.0.1", 5554, 5554, "admin", ""}};
    ASSERT_EQ(testsupport::MakeClientHome(setup), "");
    const fs::path config = setup.home / "Data" / "config.ini";
    EXPECT_EQ(GetPrivateProfileString("REMEMBERME", "user", "<none>", config), "<none>");
    EXPECT_EQ(GetPrivateProfileString("DISPLAY", "Layout0", "<none>", config), "<none>");
    EXPECT_FALSE(fs::exists(setup.home / "Data" / "protected.ini"));
    // The process's store is as it was.
    EXPECT_EQ(store::GetStoreSettings().homeDir, "");
    EXPECT_FALSE(store::SystemDatabase());

    // The operator may not share the administrator's name. The home is changed to a new folder as
    // well, so that the refusal cannot come from the home made above.
    setup.operatorName = "admin";
    setup.home = m_root / "other";
    EXPECT_NE(testsupport::MakeClientHome(setup), "");
}

}  // namespace
