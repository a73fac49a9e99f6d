// The shared way tests wait for their peers: lines and ports with a bound
// that only a peer which really does not come up uses up.

#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace {

using tarvo::testsupport::PeerProcess;
using Clock = std::chrono::steady_clock;

using tarvo::testsupport::FreePort;

TEST(PeerProcess, ReadinessLinesArriveInOrderAndWholeEvenWhenSlow)
{
    // A peer that starts slowly and writes its lines in pieces.
    PeerProcess peer({"sh", "-c", "sleep 1; printf 'loading\\npart'; sleep 0.3; printf 'ial\\nREADY 42\\n'; exec sleep 30"});
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(peer.NextLine(), "loading");
    EXPECT_EQ(peer.NextLine(), "partial");
    EXPECT_EQ(peer.WaitForLine("READY "), "READY 42");
    EXPECT_EQ(peer.Output(), "loading\npartial\nREADY 42\n");
    EXPECT_EQ(peer.Stop(), -1) << "ended by SIGTERM";
}

// Waits end at once when the peer has ended: a test does not sit out the
// whole bound for a peer that failed.
TEST(PeerProcess, WaitsEndWhenThePeerEndsWithoutBeingReady)
{
    struct Case {
        const char* name;
        std::function<bool(PeerProcess&)> wait;
    };
    const uint16_t port = FreePort();
    const Case cases[] = {
        {"line", [](PeerProcess& p) { return p.WaitForLine("READY").has_value(); }},
        {"next line", [](PeerProcess& p) { return p.NextLine().has_value(); }},
        {"port", [port](PeerProcess& p) { return p.WaitForPort(port); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerProcess peer({"sh", "-c", "echo 'cannot listen' >&2; exit 3"});
        const auto start = Clock::now();
        EXPECT_FALSE(c.wait(peer));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(peer.Stop(), 3);
    }
    // A line printed just before the end still counts.
    PeerProcess last({"sh", "-c", "echo READY; exit 0"});
    EXPECT_EQ(last.WaitForLine("READY"), "READY");
    EXPECT_EQ(last.Wait(), 0);
}

TEST(PeerProcess, PortOfAPeerThatListensLate)
{
    const uint16_t port = FreePort();
    PeerProcess peer({"/usr/bin/python3", "-c",
                      "import socket, time\n"
                      "time.sleep(1)\n"
                      "s = socket.socket()\n"
                      "s.bind(('127.0.0.1', " +
                          std::to_string(port) + "))\n"
                                                 "s.listen()\n"
                                                 "time.sleep(30)\n"});
    EXPECT_TRUE(peer.WaitForPort(port)) << peer.Output();
    EXPECT_FALSE(peer.WaitForLine("never", 200)) << "the bound holds";
}

TEST(PeerProcess, EnvironmentFolderLogAndStop)
{
    const auto dir = std::filesystem::temp_directory_path() / ("peer_process_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    PeerProcess::Options options = PeerProcess::Options::LogTo(dir / "peer.log");
    options.cwd = dir;
    options.env = {"PEER_GREETING=hello there", "HOME=/elsewhere"};
    {
        PeerProcess peer({"sh", "-c", "trap 'exit 7' TERM; echo \"$PEER_GREETING $HOME $(pwd)\"; echo oops >&2; "
                                      "while :; do sleep 0.05; done"},
                         options);
        EXPECT_EQ(peer.NextLine(), "hello there /elsewhere " + dir.string());
        EXPECT_EQ(peer.NextLine(), "oops") << "standard error goes into the log";
        EXPECT_EQ(peer.Stop(), 7);
        EXPECT_EQ(peer.Stop(), 7) << "a second stop gives the same";
    }
    EXPECT_EQ(tarvo::testsupport::ReadText(dir / "peer.log"), "hello there /elsewhere " + dir.string() + "\noops\n")
        << "a given log stays";
    // A peer that ignores SIGTERM is killed once the grace is over; a hard
    // stop kills at once.
    const std::vector<std::string> ignoresTerm = {"sh", "-c", "trap '' TERM; echo up; while :; do sleep 0.05; done"};
    PeerProcess stubborn(ignoresTerm);
    ASSERT_EQ(stubborn.NextLine(), "up");
    EXPECT_EQ(stubborn.Stop(false, std::chrono::milliseconds(300)), -1);
    PeerProcess killed(ignoresTerm);
    ASSERT_EQ(killed.NextLine(), "up");
    EXPECT_EQ(killed.Stop(true), -1);
    PeerProcess missing({"/nonexistent/program"});
    EXPECT_FALSE(missing.Started());
    EXPECT_FALSE(missing.NextLine(100));
    std::filesystem::remove_all(dir);
}

}  // namespace
