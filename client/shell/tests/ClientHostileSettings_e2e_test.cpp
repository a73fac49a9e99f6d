// The real tarvo-client under Xvfb with openbox, started on settings that a
// hand edit or a damaged table made hostile: every number of
// Data/config.ini and of the tables that sizes, indexes or counts something
// holds a value the Client cannot use. Each start shows the frame with the
// defaults in their place, logs one line per value and closes normally.
// Screen shots in <build>/artifacts/client-hostile-*.png.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "store/ClientDatabases.h"
#include "store/StoreSettings.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;

// A number of Data/config.ini ([section] key) or a column of a table row.
struct HostileKey {
    const char* table;  // null: Data/config.ini
    const char* name;   // section, or column
    const char* key;    // key, or the row's condition
};

const HostileKey kKeys[] = {
    {nullptr, "DISPLAY", "Layout0"},
    {nullptr, "MONITOR", "ShowMonitors"},
    {nullptr, "PLAY", "patrol"},
    {nullptr, "UpdateChannel", "SleepTime"},
    {"GroupInfo", "Layout", "[ID] = 1"},
    {"GroupInfo", "PatrolDelay", "[ID] = 1"},
    {"Device", "ChannelNum", "[ID] = (SELECT MIN([ID]) FROM [Device])"},
    {"Device", "ChannelCount", "[ID] = (SELECT MIN([ID]) FROM [Device])"},
    {"Trigger", "RecSpan", "[ID] = 1"},
    {"LocalCfg", "LockTime", "1"},
    {"LocalCfg", "RecPacket", "1"},
    {"LocalCfg", "AlarmLogReserved", "1"},
    {"LocalCfg", "OpLogReserved", "1"},
    {"LocalCfg", "RecSaveOfDay", "1"},
    {"LocalCfg", "AlarmRecSaveOfDay", "1"},
    {"LocalCfg", "DriveReserved", "1"},
    {"LocalCfg", "VolumeSize", "1"},
};

class ClientHostileSettingsTest : public ClientProcessTest {
protected:
    // Every key of kKeys set to `value` (a number for the tables); the
    // local settings row counts as saved, so that the Client reads it.
    void MakeHostileHome(const std::string& value)
    {
        tarvo::testsupport::ClientHomeSetup setup;
        setup.autoLogin = true;
        tarvo::testsupport::ClientHomeCamera camera;  // never connected: nothing shows it
        camera.host = "127.0.0.1";
        setup.cameras.push_back(camera);
        MakeHome(setup);
        const fs::path config = Home() / "Data" / "config.ini";
        const tarvo::store::StoreSettings before = tarvo::store::GetStoreSettings();
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        ASSERT_TRUE(tarvo::store::OpenClientDatabases().Opened());
        ASSERT_TRUE(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), "UPDATE [LocalCfg] SET [FirstRun] = 0", {}));
        // A linkage row (the Client makes its first ones only in an empty table).
        ASSERT_TRUE(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                             "INSERT INTO [Trigger] ([ID], [Name]) VALUES (1, 'hostile')", {}));
        for (const HostileKey& k : kKeys) {
            if (!k.table) {
                ASSERT_TRUE(WritePrivateProfileString(k.name, k.key, value.c_str(), config));
                continue;
            }
            const std::string sql =
                std::string("UPDATE [") + k.table + "] SET [" + k.name + "] = " + value + " WHERE " + k.key;
            ASSERT_TRUE(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), sql, {})) << sql;
        }
        tarvo::store::CloseDatabases();
        tarvo::store::SetStoreSettings(before);
    }

    // The log lines that refuse the key's value.
    int Refusals(const std::string& log, const HostileKey& k, const std::string& value)
    {
        const std::string what = k.table ? std::string(" column ") + k.name + ": \"" + value + "\" is not usable"
                                         : std::string("[") + k.name + "] " + k.key + " in ";
        int n = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.find(what) != std::string::npos && (!k.table || line.find(k.table) != std::string::npos) &&
                line.find('"' + value + '"') != std::string::npos)
                ++n;
        return n;
    }
};

TEST_F(ClientHostileSettingsTest, StartsOnDefaultsWithOneLogLinePerUnusableNumber)
{
    // 4294967305 is 9 in its low 32 bits.
    const std::vector<std::string> values = {"2000000000", "-1", "4294967305", "50"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        fs::remove_all(Home());
        MakeHostileHome(value);
        PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
        ASSERT_TRUE(client.Started());
        const std::string frame = Window("Tarvo_Pro");
        ASSERT_FALSE(frame.empty()) << client.Output();
        SaveScreenShot("client-hostile-" + value);
        ASSERT_EQ(CloseConfirmed(client, frame), 0) << client.Output();

        const std::string log = LogText();
        for (const HostileKey& k : kKeys) {
            // 50 is a patrol step of 50 s, 50 days, a 50-minute file...:
            // only the counts and layouts refuse it.
            const bool refused = value != "50" || std::string(k.name) == "DISPLAY" || std::string(k.key) == "patrol" ||
                                 std::string(k.name) == "MONITOR" || std::string(k.name) == "Layout";
            EXPECT_EQ(Refusals(log, k, value), refused ? 1 : 0) << (k.table ? k.table : "config.ini") << " " << k.name
                                                                << " " << k.key << "\n"
                                                                << log;
        }
        // The layout the Client ran with is written back at the close.
        char layout[16] = {};
        GetPrivateProfileString("DISPLAY", "Layout0", "", layout, sizeof layout, Home() / "Data" / "config.ini");
        EXPECT_STREQ(layout, "9");
    }
}

}  // namespace
