/*
 * Runs the ipc classes against a second process, the program at IPC_PEER, whose printed lines tell
 * what it saw or did. A test starts a Peer in one of its modes, waits for a line such as "ready"
 * before it relies on what the peer has set up, then acts and reads the following lines in order.
 * The flood test turns this round and puts the server in this process. The last two tests need no
 * peer and check frame encoding and name cleaning directly.
 */
#include "ipc/IpcClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "ipc/IpcDirectory.h"
#include "ipc/IpcFrame.h"
#include "ipc/IpcServer.h"
#include "ipc/SharedMapping.h"
#include "ipc/SingleInstance.h"
#include "support/PeerProcess.h"

namespace {

// The peer program; a test reads the lines it prints.
class Peer {
public:
    explicit Peer(std::vector<std::string> args) : process_(WithProgram(std::move(args))) {}
    // Killed, so that its records stay behind as after a crash.
    ~Peer() { process_.Stop(true); }
    // The next line it prints, "" when it ends first.
    std::string line() { return process_.NextLine().value_or(""); }
    int wait() { return process_.Wait(); }
    pid_t pid() const { return process_.Pid(); }

private:
    static std::vector<std::string> WithProgram(std::vector<std::string> args)
    {
        // The program path has to come first: {"lock", name} becomes IPC_PEER lock <name>.
        args.insert(args.begin(), IPC_PEER);
        return args;
    }
    tarvo::testsupport::PeerProcess process_;
};

// Adds this process's pid, so "TestClass" becomes "TestClass-812" in process 812 and test runs
// side by side do not find each other's windows, locks or mappings.
std::string unique(const char* base) { return std::string(base) + "-" + std::to_string(getpid()); }

TEST(IpcClient, SecondInstanceIsRefusedUntilTheFirstLetsGo)
{
    const std::string name = unique("instance");
    ipc::SingleInstance first(name);
    ASSERT_TRUE(first.acquire());
    {
        Peer second({"lock", name});
        EXPECT_EQ(second.line(), "refused");
    }
    first.release();
    // release() has closed the descriptor, so the lock is free although its file still exists.
    Peer third({"lock", name});
    EXPECT_EQ(third.line(), "locked");
}

TEST(IpcClient, MessagesCopyDataAndActivationReachAnotherProgram)
{
    const std::string cls = unique("TestClass");
    Peer peer({"serve", cls, "Peer window"});
    ASSERT_EQ(peer.line(), "ready");
    // Class and text must both match; an empty string leaves its field open, as the later lookups
    // by text or by class alone show.
    EXPECT_FALSE(ipc::IpcClient::findWindow(cls, "Other text"));
    const ipc::RemoteWindow w = ipc::IpcClient::findWindow(cls, "Peer window");
    ASSERT_TRUE(w);
    EXPECT_EQ(w.pid, peer.pid());
    EXPECT_EQ(w.handle, 5u);
    EXPECT_EQ(ipc::IpcClient::findWindow("", "Peer window").pid, peer.pid());

    // The negative lParam shows that the sign survives the trip. The peer prints window, message,
    // wParam, lParam and the sender's file name, hence the cut after the last slash below.
    ASSERT_TRUE(ipc::IpcClient::postMessage(w, 6025, 1, -2));
    const std::string self = ipc::IpcServer::exePath(getpid());
    EXPECT_EQ(peer.line(), "post 5 6025 1 -2 " + self.substr(self.rfind('/') + 1));

    const std::string block = "2068 bytes would go here";
    // The extra byte sends the terminating NUL, where the peer's printing of the payload stops. 9
    // is the wParam and 34357 the dwData; the peer prints them the other way round.
    const auto result = ipc::IpcClient::sendCopyData(w, 9, 34357, block.data(), block.size() + 1, 2000);
    ASSERT_TRUE(result.has_value());
    // 77 is what the peer's handler returns, so the value has come back from the other process.
    EXPECT_EQ(*result, 77);
    EXPECT_EQ(peer.line(), "copy 5 34357 9 " + block);

    ASSERT_TRUE(ipc::IpcClient::activate(w));
    EXPECT_EQ(peer.line(), "activate 5");

    // Message 0x10 ends the peer's serve loop. Its "post" line is read away first, then wait()
    // sees the clean exit; after that the old window value w can no longer be posted to.
    ASSERT_TRUE(ipc::IpcClient::postMessage(w, 0x10, 0, 0));
    peer.line();
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_FALSE(ipc::IpcClient::findWindow(cls, ""));
    EXPECT_FALSE(ipc::IpcClient::postMessage(w, 1, 0, 0));
}

// A program that sends copy-data and reads none of the answers holds its
// connection open: the server drops the answers it cannot hand over and
// keeps serving everyone else, and still stops.
TEST(IpcServer, ASenderThatReadsNoAnswersStopsNothing)
{
    const std::string text = unique("Flood target");
    // The handler changes these on the server thread while the test polls them, so they are
    // atomic. They are declared before the server and so outlive it.
    std::atomic<int> copies{0};
    std::atomic<bool> activated{false};
    ipc::IpcServer server;
    ASSERT_TRUE(server.start([&](const ipc::Incoming& in) -> std::int64_t {
        if (in.frame.kind == ipc::FrameKind::CopyData) ++copies;
        if (in.frame.kind == ipc::FrameKind::Activate) activated = true;
        return 1;
    }));
    ASSERT_TRUE(server.publish({{5, "FloodTest", text}}));
    constexpr int kFrames = 20000;  // far more answers than a socket buffer holds
    Peer flooder({"flood", text, std::to_string(kFrames)});
    ASSERT_EQ(flooder.line(), "flooded");
    // "flooded" only says that the peer has finished sending; frames may still be unread, so the
    // count is waited for. It must reach kFrames although the answers are never read.
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return copies == kFrames; }, tarvo::testsupport::kPeerWaitMs))
        << copies;
    const ipc::RemoteWindow w = ipc::IpcClient::findWindow("FloodTest", text);
    // The flooder is still connected here and during stop(), so both must work beside its full
    // connection.
    ASSERT_TRUE(ipc::IpcClient::activate(w));
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return activated.load(); }, tarvo::testsupport::kPeerWaitMs));
    server.stop();
}

TEST(IpcClient, RecordsOfDeadProgramsAreIgnoredAndRemoved)
{
    const std::string cls = unique("DeadClass");
    pid_t dead = 0;
    {
        Peer peer({"serve", cls, "x"});
        ASSERT_EQ(peer.line(), "ready");
        dead = peer.pid();
    }  // killed: its record stays behind
    const std::string rec = ipc::ipcDirectory() + "/p-" + std::to_string(dead) + ".rec";
    // This check has to come before the lookup, because findWindow() itself removes the record of
    // a dead process.
    EXPECT_EQ(access(rec.c_str(), F_OK), 0);
    EXPECT_FALSE(ipc::IpcClient::findWindow(cls, ""));
    EXPECT_NE(access(rec.c_str(), F_OK), 0);
}

TEST(IpcClient, FindWindowsListsEveryProgramWithTheCaption)
{
    const std::string text = unique("Shared caption");
    Peer a({"serve", unique("ClassA"), text});
    Peer b({"serve", unique("ClassB"), text});
    ASSERT_EQ(a.line(), "ready");
    ASSERT_EQ(b.line(), "ready");
    std::vector<pid_t> pids;
    for (const ipc::RemoteWindow& w : ipc::IpcClient::findWindows("", text)) pids.push_back(w.pid);
    // Both lists are sorted because the order of the results is not part of the test; comparing
    // them whole also rules out duplicates and strangers.
    std::sort(pids.begin(), pids.end());
    std::vector<pid_t> expected{a.pid(), b.pid()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pids, expected);
    EXPECT_TRUE(ipc::IpcClient::findWindows("", unique("Nobody")).empty());
}

TEST(IpcClient, RunningProgramsListOthersWithTheirProgramFile)
{
    auto listed = [](pid_t pid) {
        for (const auto& p : ipc::IpcClient::runningPrograms())
            if (p.pid == pid) return p.exe;
        return std::string("<not listed>");
    };
    ipc::IpcServer own;
    ASSERT_TRUE(own.start([](const ipc::Incoming&) { return std::int64_t{0}; }));
    // This process now has a server and a record of its own, so its absence from the list shows
    // that the caller is left out.
    ASSERT_TRUE(own.publish({}));
    EXPECT_EQ(listed(getpid()), "<not listed>");
    pid_t pid = 0;
    {
        Peer peer({"serve", unique("RunningClass"), "x"});
        ASSERT_EQ(peer.line(), "ready");
        pid = peer.pid();
        EXPECT_EQ(listed(pid), ipc::IpcServer::exePath(pid));
    }
    // The peer was killed at the end of the block without tidying up, yet it is no longer listed.
    EXPECT_EQ(listed(pid), "<not listed>");
}

TEST(IpcClient, SharedMappingIsSeenByAnotherProgramAndGoesWithItsCreator)
{
    const std::string name = unique("VQPLAYER");
    {
        ipc::SharedMapping m;
        ASSERT_TRUE(m.create(name, 4096));
        std::strcpy(static_cast<char*>(m.data()), "D:/Record/a.h264");
        Peer peer({"map", name});
        EXPECT_EQ(peer.line(), "map D:/Record/a.h264");
        // The peer prints its line before it writes "pong", so its exit has to be awaited before
        // the memory is read.
        EXPECT_EQ(peer.wait(), 0);
        EXPECT_STREQ(static_cast<const char*>(m.data()), "pong");
    }
    // The creator's destructor has removed the name, so there is nothing left to open.
    ipc::SharedMapping gone;
    EXPECT_FALSE(gone.open(name));
}

TEST(IpcFrame, RoundTripsAndRejectsDamagedFrames)
{
    ipc::Frame f;
    f.kind = ipc::FrameKind::CopyData;
    f.window = 7;
    f.message = 0x4A;
    // Eight different bytes, so that a swapped or lost byte would show after decoding.
    f.wParam = 0x1122334455667788ull;
    f.lParam = -5;
    f.dwData = 34358;
    f.payload = {1, 2, 3};
    auto bytes = f.encode();
    ASSERT_EQ(bytes.size(), ipc::Frame::kHeaderSize + 3);
    EXPECT_EQ(bytes[0], 0x54);  // "TVIP", little-endian magic
    const auto back = ipc::Frame::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->wParam, f.wParam);
    EXPECT_EQ(back->lParam, -5);
    EXPECT_EQ(back->payload, f.payload);
    // One byte less than was encoded leaves the payload incomplete, and the whole frame is
    // rejected.
    EXPECT_FALSE(ipc::Frame::decode(bytes.data(), bytes.size() - 1));  // short
    bytes[4] = 9;                                                      // unknown kind
    EXPECT_FALSE(ipc::Frame::decode(bytes.data(), bytes.size()));
}

TEST(IpcDirectory, NamesAreSanitised)
{
    // Slashes become underscores while dots stay, so the result is a single file name. A bare ".."
    // would still mean the parent folder and gets an underscore in front; an empty name becomes
    // "_".
    EXPECT_EQ(ipc::sanitizeName("../etc/passwd"), ".._etc_passwd");
    EXPECT_EQ(ipc::sanitizeName(".."), "_..");
    EXPECT_EQ(ipc::sanitizeName(""), "_");
    EXPECT_EQ(ipc::sanitizeName("VQPLAYER"), "VQPLAYER");
}

}  // namespace
