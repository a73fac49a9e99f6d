// The real tarvo-client offscreen: one instance per title. A second Client
// of the same title brings the first to the front and ends at once; a
// Client of another title runs beside it.

#include <csignal>

#include "ClientProcess.h"
#include "profile/Profile.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::WaitFor;

TEST_F(ClientProcessTest, ASecondClientOfTheSameTitleEndsAndAnotherTitleRunsBeside) {
    tarvo::testsupport::ClientHomeSpec spec;
    spec.autoLogin = true;
    MakeHome(spec);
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

TEST_F(ClientProcessTest, ACrashIsLoggedAndEndsTheProcessByItsSignal) {
    tarvo::testsupport::ClientHomeSpec spec;
    spec.autoLogin = true;
    MakeHome(spec);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitFor([&] { return Count(LogText(), "System Login") == 1; }, kPeerWaitMs)) << LogText();
    ASSERT_EQ(::kill(client.Pid(), SIGSEGV), 0);
    EXPECT_EQ(client.Wait(), -1) << "ended by the signal, not by an exit";
    EXPECT_NE(LogText().find("tarvo-client: crashed on signal 11"), std::string::npos) << LogText();
    EXPECT_NE(client.Output().find("crashed on signal 11"), std::string::npos);
}

}  // namespace
