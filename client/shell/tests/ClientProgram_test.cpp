// The real tarvo-client offscreen: one instance per title. A second Client
// of the same title brings the first to the front and ends at once; a
// Client of another title runs beside it. A start that cannot serve there
// (nobody to answer) ends with status 1 and says why in its log.

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

#include "client/shell/tests/ClientProcess.h"
#include "profile/Profile.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::WaitFor;

TEST_F(ClientProcessTest, ASecondClientOfTheSameTitleEndsAndAnotherTitleRunsBeside)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    PeerProcess& first = StartClient({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitFor([&] { return Count(LogText(), "System Login") == 1; }, kPeerWaitMs)) << LogText();

    PeerProcess& second = StartClient({"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(Count(LogText(), "System Login"), 1);
    EXPECT_EQ(Count(LogText(), "Automatic login"), 1) << "the second one logged nobody in";

    WritePrivateProfileString("STRING", "Client", "Second desk", Home() / "Data" / "config.ini");
    PeerProcess& other = StartClient({"QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(WaitFor([&] { return Count(LogText(), "System Login") == 2; }, kPeerWaitMs)) << LogText();
    EXPECT_EQ(first.Stop(), 0) << "the first still ran until SIGTERM ended it";
    EXPECT_EQ(other.Stop(), 0);
}

}  // namespace

namespace {

// True once the program has ended by itself (exited, not yet reaped).
bool EndedByItself(const PeerProcess& program)
{
    std::ifstream stat("/proc/" + std::to_string(program.Pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');
    return name == std::string::npos || text.compare(name, 3, ") Z") == 0;
}

// Offscreen nobody answers a box or types a login: each start that cannot
// serve ends by itself with status 1, and its log says why.
TEST_F(ClientProcessTest, OffscreenStartsThatCannotServeLogWhyAndExitNonZero)
{
    const struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* logged;
    } cases[] = {
        {"first run", [this] { fs::create_directories(Home()); },
         "nobody is here to set the administrator's password"},
        {"no automatic login", [this] { MakeHome({}); }, "no automatic login is set"},
        {"database lost without backups",
         [this] {
             tarvo::testsupport::ClientHomeSetup setup;
             setup.autoLogin = true;
             MakeHome(setup);
             for (const char* file : {"system data.accdb", "system data_backup.accdb", "system data_backup_previous.accdb"})
                 fs::remove(Home() / "Data" / file);
         },
         "Database not opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Home());
        c.prepare();
        PeerProcess& client = StartClient({"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(client.Started());
        EXPECT_TRUE(WaitFor([&] { return EndedByItself(client); }, kPeerWaitMs)) << "it waited for someone";
        EXPECT_EQ(client.Wait(), 1);
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
    }
}

TEST_F(ClientProcessTest, ACrashIsLoggedAndEndsTheProcessByItsSignal)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitFor([&] { return Count(LogText(), "System Login") == 1; }, kPeerWaitMs)) << LogText();
    ASSERT_EQ(::kill(client.Pid(), SIGSEGV), 0);
    EXPECT_EQ(client.Wait(), -1) << "ended by the signal, not by an exit";
    EXPECT_NE(LogText().find("tarvo-client: crashed on signal 11"), std::string::npos) << LogText();
    EXPECT_NE(client.Output().find("crashed on signal 11"), std::string::npos);
}

}  // namespace
