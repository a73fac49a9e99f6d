// Start-up steps without a window: the database open with restore and
// backup, rights, the relay settings' repair, own addresses.

#include "relayhub/core/tests/RelayhubFixture.h"

#include "net/LocalIPv4Addresses.h"
#include "relayhub/core/RelayhubStart.h"
#include "log/Log.h"
#include "support/TestFiles.h"

#include <fstream>

namespace relayhub::testing {
namespace {

using StartTest = RelayhubFixture;
using tarvo::net::LocalIPv4Address;

// The whole text must be a numeric address of this machine: a host name, a trailing space or a
// part above 255 gives 0, and so does the wildcard 0.0.0.0.
TEST(IsOwnAddressTest, OnlyThisComputersAddresses)
{
    EXPECT_EQ(IsOwnAddress("127.0.0.1"), 1);
    for (const char* text : {"192.0.2.77", "0.0.0.0", "", "localhost", "127.0.0.1 ", "127.0.0.256"})
        EXPECT_EQ(IsOwnAddress(text), 0) << text;
}

TEST_F(StartTest, ListenAddressIsRepairedToAnOwnAddress)
{
    auto previous = tarvo::net::SetLocalIPv4AddressSource([] {
        return std::vector<LocalIPv4Address>{{"lo", 0x7F000001, true}, {"eth0", 0xC0A80A05, false}};
    });
    // A wildcard, a foreign address and an empty one are all replaced by the address that is not
    // loopback, and the choice is written back to the table. The other settings stay as stored.
    for (const char* stored : {"0.0.0.0", "10.9.9.9", ""}) {
        ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "UPDATE [Castlib] SET ListenIP = ?, TransPerChannel = 2",
                                           {std::string(stored)}),
                  1);
        const RelayServerConfig config = LoadServerConfig(Conn(), [](const std::string&) {});
        EXPECT_EQ(config.ListenIP, "192.168.10.5") << stored;
        EXPECT_EQ(config.TransPerChannel, 2);
        EXPECT_EQ(config.RTSPPort, 554);
        EXPECT_EQ(Column("SELECT ListenIP FROM [Castlib]"), std::vector<std::string>{"192.168.10.5"});
    }
    ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "UPDATE [Castlib] SET ListenIP = '127.0.0.1'"), 1);
    EXPECT_EQ(LoadServerConfig(Conn(), [](const std::string&) {}).ListenIP, "127.0.0.1");  // own: kept
    // With no local address there is nothing to repair to, so the loaded setting is empty while
    // the stored one stays.
    tarvo::net::SetLocalIPv4AddressSource([] { return std::vector<LocalIPv4Address>{}; });
    ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "UPDATE [Castlib] SET ListenIP = '0.0.0.0'"), 1);
    EXPECT_EQ(LoadServerConfig(Conn(), [](const std::string&) {}).ListenIP, "");
    EXPECT_EQ(Column("SELECT ListenIP FROM [Castlib]"), std::vector<std::string>{"0.0.0.0"});  // nothing written
    tarvo::net::SetLocalIPv4AddressSource(previous);
}

TEST_F(StartTest, RightsFollowTheOperateBits)
{
    // Right is 0, so the grants below can come only from Operate, which is 0x104. 0x104 & 0x4 and
    // 0x104 & 0x100 are nonzero and grant; 0x104 & 0x8 is 0 and refuses.
    ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "UPDATE [USER] SET Operate = ?, Right = 0", {0x4 | 0x100}), 1);
    // A known user's refusal gives message 191 only when show is 1. Unknown users are refused
    // without a message. The name with quotes would match every row if it were pasted into the SQL
    // text, so it must be treated as plain data.
    struct Case {
        std::string user;
        int bit, show, granted;
        std::vector<int> messages;
    } cases[] = {
        {"admin", 0x4, 1, 1, {}},
        {"admin", 0x100, 1, 1, {}},
        {"admin", 0x8, 1, 0, {191}},
        {"admin", 0x80, 0, 0, {}},
        {"nobody", 0x4, 1, 0, {}},
        {"x' OR '1'='1", 0x4, 1, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> shown;
        EXPECT_EQ(CheckOperateRight(c.user, c.bit, c.show, [&](int id) { shown.push_back(id); }), c.granted)
            << c.user << " " << c.bit;
        EXPECT_EQ(shown, c.messages);
    }
    // With the database closed the right is refused, and message 193 comes even though show is 0.
    tarvo::store::CloseDatabases();
    std::vector<int> shown;
    EXPECT_EQ(CheckOperateRight("admin", 0x4, 0, [&](int id) { shown.push_back(id); }), 0);
    EXPECT_EQ(shown, std::vector<int>{193});
}

TEST_F(StartTest, DamagedDatabaseIsRestoredOrEndsTheStart)
{
    std::vector<int> shown;
    std::vector<std::string> warnings;
    auto show = [&](int id) { shown.push_back(id); };
    auto warn = [&](const std::string& w) { warnings.push_back(w); };
    // This row is added before the backup is made, so finding it after the damage proves that the
    // data came from the backup.
    ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "INSERT INTO [Device] (ID, Type, Name) VALUES (1010, 3, 'kept')"), 1);
    ASSERT_EQ(OpenRelayDatabase(show, warn), 1);  // opens and backs up
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(warnings.empty());
    tarvo::store::CloseDatabases();

    // The log says that the backup is restored once it is, and only then.
    const std::filesystem::path logs = m_home / "start_log";
    ASSERT_TRUE(StartUpLog(logs.c_str()));
    const std::string db = tarvo::store::DatabasePath(tarvo::store::StoreDb::Server);
    // The connection is closed before the file is overwritten. 8,192 letters have no database
    // header, so the open fails and the restore has to step in.
    std::ofstream(db, std::ios::trunc) << std::string(8192, 'x');
    ASSERT_EQ(OpenRelayDatabase(show, warn), 1);
    EXPECT_EQ(shown, std::vector<int>{277});
    EXPECT_EQ(Column("SELECT Name FROM [Device]"), std::vector<std::string>{"kept"});
    tarvo::store::CloseDatabases();
    std::string log = tarvo::testsupport::ReadFolderText(logs);
    // Comparing the positions checks the order of the two log entries, not just that both are
    // there.
    const size_t restoring = log.find("does not open"), restored = log.find("is restored from its backup");
    EXPECT_NE(restoring, std::string::npos) << log;
    EXPECT_NE(restored, std::string::npos) << log;
    EXPECT_LT(restoring, restored) << log;

    shown.clear();
    // The log starts afresh, since the first round's "is restored" would make the last check fail.
    std::filesystem::remove_all(logs);
    ASSERT_TRUE(StartUpLog(logs.c_str()));
    // Both the backup and the one before it must go, or the start could still restore from one of
    // them. Message 277 then comes first, 192 follows, and the open returns 0.
    std::filesystem::remove(tarvo::store::BackupPath(tarvo::store::StoreDb::Server));
    std::filesystem::remove(tarvo::store::PreviousBackupPath(tarvo::store::StoreDb::Server));
    std::ofstream(db, std::ios::trunc) << std::string(8192, 'x');
    EXPECT_EQ(OpenRelayDatabase(show, warn), 0);
    EXPECT_EQ(shown, (std::vector<int>{277, 192}));
    log = tarvo::testsupport::ReadFolderText(logs);
    CleanUpLog();
    EXPECT_NE(log.find("could not be restored"), std::string::npos) << log;
    EXPECT_EQ(log.find("is restored"), std::string::npos) << log;
}

TEST_F(StartTest, AFailedBackupWarnsAndTheStartGoesOn)
{
    tarvo::store::CloseDatabases();
    // A folder where the backup file should go: the copy cannot be written.
    const std::string backup = tarvo::store::BackupPath(tarvo::store::StoreDb::Server);
    std::filesystem::remove(backup);
    std::filesystem::create_directories(backup + ".new");
    std::filesystem::create_directories(backup);
    // The entry inside keeps the folder from being removed as an empty one to make way for the
    // file.
    std::filesystem::create_directories(backup + "/x");
    std::vector<int> shown;
    std::vector<std::string> warnings;
    // A backup that fails costs one warning and no message; the open still returns 1 and the
    // connection stays usable.
    EXPECT_EQ(OpenRelayDatabase([&](int id) { shown.push_back(id); },
                                [&](const std::string& w) { warnings.push_back(w); }),
              1);
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(tarvo::store::SystemDatabase(), nullptr);
}

TEST_F(StartTest, DefaultDeviceCredentialsAreProtectedSettings)
{
    DefaultDeviceCredentials shipped = LoadDefaultDeviceCredentials();
    EXPECT_EQ(shipped.user, "tvkor");
    EXPECT_EQ(shipped.password, "tvkor");
    tarvo::protectedstore::ProtectedStore store;
    // Only the password is set, so the user must keep its default. The apostrophe checks that
    // quotes come back from the store unchanged.
    ASSERT_TRUE(store.Set(kDefaultDevicePassword, "n3w'pw"));
    EXPECT_EQ(LoadDefaultDeviceCredentials().password, "n3w'pw");
    EXPECT_EQ(LoadDefaultDeviceCredentials().user, "tvkor");
}

}  // namespace
}  // namespace relayhub::testing
