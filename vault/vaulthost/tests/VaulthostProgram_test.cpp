// The real vaulthost program on Qt's offscreen platform, as it runs on a
// server without a display: a child process in a temporary suite home with
// a database made from the store's schema and a drive table, serving curl,
// ffprobe and the device library's backup download on its stored port.
// SIGTERM ends it within seconds whatever its sessions do; offscreen a
// start that cannot serve (its database, its settings, its port) ends with
// a failure for its unit to restart it.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "net/SocketUtil.h"
#include "profile/Profile.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"
#include "support/TermExit.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "vault/vaulthost/tests/VaulthostHome.h"
#include "vault/vaulthost/tests/VaulthostPeers.h"
#include "vault/vaulthost/tests/VaulthostProcess.h"

namespace {

using namespace vaulthost::testing;
using tarvo::testsupport::ConnectLoopback;
using tarvo::testsupport::WaitFor;

constexpr int kStart_ms = 60000;  // a loaded machine starts it late, not never

bool Connectable(uint16_t port)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST(VaulthostProgram, ServesOffscreenOnTheStoredPortAndASecondStartEndsAtOnce)
{
    VaulthostHome home("program");
    ASSERT_TRUE(home.Created());
    ASSERT_TRUE(WriteTheRecording(home.Records()));
    ASSERT_TRUE(home.AddDevices({{1000, 1, "cam"}}));
    ASSERT_TRUE(home.SetRecordServerLogin("operator", "s3cret"));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));

    VaulthostProcess program({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return Connectable(port) || program.WaitForExit(0) != -1; }, kStart_ms));
    ASSERT_TRUE(Connectable(port)) << "vaulthost ended or does not listen";

    EXPECT_NE(Curl("127.0.0.1", port, "action=ipcbaseqry&").find("{\"chan\":\"1000\",\"type\":\"1\",\"name\":\"cam\"}"),
              std::string::npos);
    EXPECT_NE(Curl("127.0.0.1", port, RecordQuery()).find("\"begin\":\"20261214100000\""), std::string::npos);
    EXPECT_EQ(ReplayFrames(port), 75);
    const std::string clip = (home.Home() / "clip.avi").string();
    EXPECT_EQ(Download(port, "operator", "s3cret", clip), CLIP_DONE);
    EXPECT_GT(std::filesystem::file_size(clip), 0u);

    // A second start finds the first one running and ends without serving.
    VaulthostProcess second({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(second.pid(), 0);
    const int status = second.WaitForExit(kStart_ms);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(Curl("127.0.0.1", port, "action=ipcbaseqry&").find("200 OK"), std::string::npos);

    const int ended = program.End();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
    EXPECT_FALSE(Connectable(port));
}

// One host that opens connection after connection and stays silent after
// its first request holds no more than the setting allows; the others are
// refused at once (the log says so once), and every other client is served.
TEST(VaulthostProgram, OneAddressHoldsNoMoreConnectionsThanItsSetting)
{
    VaulthostHome home("peraddress");
    ASSERT_TRUE(home.Created());
    ASSERT_TRUE(home.AddDevices({{1000, 1, "cam"}}));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));
    ASSERT_TRUE(WritePrivateProfileString("Vaulthost", "max connections per address", "2",
                                          home.Home() / "Data" / "config.ini"));

    VaulthostProcess program({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitFor([&] { return Connectable(port) || program.WaitForExit(0) != -1; }, kStart_ms));
    const std::string options = "OPTIONS rtsp://127.0.0.1/replay/1001 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        const int fd = ConnectLoopback(port, 0x7F000002);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        // A refusal's reset may come before the request goes out.
        const bool sent =
            ::send(fd, options.data(), options.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(options.size());
        ASSERT_TRUE(sent || i >= 2) << i;
        ASSERT_EQ(tarvo::net::WaitReadable(fd, tarvo::testsupport::kPeerWaitMs), 1) << i;
        char reply[256];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        if (i < 2)
            EXPECT_GT(n, 0) << "answered: " << i;
        else
            EXPECT_LE(n, 0) << "refused: " << i;
    }
    EXPECT_NE(Curl("127.0.0.1", port, "action=ipcbaseqry&").find("200 OK"), std::string::npos);
    const std::string log = tarvo::testsupport::ReadFolderText(home.Home() / "Log" / "Vaulthost");
    EXPECT_NE(log.find("connections from 127.0.0.2 refused: it holds 2, the most one address may hold"),
              std::string::npos)
        << log;
    for (int fd : held)
        ::close(fd);
}

// A service manager's stop while a player streams a replay and another
// client has sent half a request and waits: the service stops and the
// program ends within seconds. SIGHUP ends it the same way.
TEST(VaulthostProgram, SigtermWhileSessionsRunEndsWithinSeconds)
{
    VaulthostHome home("sigterm");
    ASSERT_TRUE(home.Created());
    ASSERT_TRUE(WriteTheRecording(home.Records()));
    ASSERT_TRUE(home.AddDevices({{1000, 1, "cam"}}));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));

    VaulthostProcess program({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return Connectable(port) || program.WaitForExit(0) != -1; }, kStart_ms));
    const int silent = ConnectLoopback(port);
    ASSERT_GE(silent, 0);
    const std::string half = "GET /manager?action=recordquery";
    ASSERT_EQ(::send(silent, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    tarvo::testsupport::PeerProcess player(
        {"ffmpeg", "-hide_banner", "-nostats", "-rtsp_transport", "tcp", "-i",
         "rtsp://127.0.0.1:" + std::to_string(port) + "/replay/1001?stime=" + Stamp(RecordingBegin()), "-f", "null",
         "-"},
        tarvo::testsupport::PeerProcess::Options::LogTo(home.Home() / "player.log"));
    ASSERT_TRUE(WaitFor([&] { return player.Output().find("Stream #0:0") != std::string::npos; }, kStart_ms))
        << player.Output();

    std::chrono::milliseconds took{};
    const int ended = program.End(&took);
    EXPECT_LE(took, tarvo::testsupport::kTermBound);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
    EXPECT_FALSE(Connectable(port));
    ::close(silent);

    // A closed terminal, a log rotator or a reload sends SIGHUP: the same
    // end, never the signal's.
    VaulthostProcess again({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitFor([&] { return Connectable(port) || again.WaitForExit(0) != -1; }, kStart_ms));
    ASSERT_TRUE(again.Running()) << "it ended at its start";
    const int hungUp = again.End(nullptr, SIGHUP);
    EXPECT_TRUE(WIFEXITED(hungUp) && WEXITSTATUS(hungUp) == 0) << hungUp;
    EXPECT_FALSE(Connectable(port));

    if (tarvo::testsupport::TermExitReportAsked()) {
        // The anchor: the same program serving, with no session.
        VaulthostProcess idle({"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(WaitFor([&] { return Connectable(port) || idle.WaitForExit(0) != -1; }, kStart_ms));
        ASSERT_TRUE(idle.Running()) << "it ended at its start";
        std::chrono::milliseconds idleTook{};
        idle.End(&idleTook);
        tarvo::testsupport::ReportTermExit("vaulthost", took, idleTook);
    }
}

// Offscreen nobody answers the box of a start that cannot serve: the log
// says why and the program ends with status 1 within seconds.
TEST(VaulthostProgram, OffscreenStartsThatCannotServeLogWhyAndExitNonZero)
{
    const tarvo::testsupport::TakenPort taken;
    ASSERT_NE(taken.port(), 0);
    const std::string takenPort = std::to_string(taken.port());
    const struct Case {
        const char* name;
        std::function<bool(const VaulthostHome&)> prepare;
        std::string logged;
    } cases[] = {
        {"taken", [&](const VaulthostHome& h) { return h.SetListen("127.0.0.1", taken.port()); },
         "the service did not start on 127.0.0.1 port " + takenPort},
        {"noport", [](const VaulthostHome& h) { return h.SetListen("127.0.0.1", 0); },
         "the service did not start on 127.0.0.1 port 0"},
        {"noportnumber", [](const VaulthostHome& h) { return h.SetListen("127.0.0.1", 70000); },
         "the service did not start on 127.0.0.1 port 70000"},
        {"nosettings", [](const VaulthostHome& h) { return h.Sql("DROP TABLE Vaulthost;").empty(); },
         "the settings cannot be read"},
        {"garbage", [](const VaulthostHome& h) {
             tarvo::store::CloseDatabases();
             namespace fs = std::filesystem;
             for (const std::string& copy : {tarvo::store::BackupPath(tarvo::store::StoreDb::System),
                                             tarvo::store::PreviousBackupPath(tarvo::store::StoreDb::System)})
                 fs::remove(copy);
             std::ofstream(h.Database(), std::ios::trunc) << std::string(8192, 'x');
             return true;
         },
         "the database cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaulthostHome home(c.name);
        ASSERT_TRUE(home.Created());
        ASSERT_TRUE(c.prepare(home));

        const auto start = std::chrono::steady_clock::now();
        VaulthostProcess program({"QT_QPA_PLATFORM=offscreen"});
        ASSERT_GT(program.pid(), 0);
        const int ended = program.WaitForExit(tarvo::testsupport::kPeerWaitMs);
        EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 1) << ended;
        const std::string log = tarvo::testsupport::ReadFolderText(home.Home() / "Log" / "Vaulthost");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("nobody can answer a message box here"), std::string::npos) << log;
    }
}

}  // namespace
