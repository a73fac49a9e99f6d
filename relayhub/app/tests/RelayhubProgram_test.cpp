// The real relayhub program offscreen, as it runs without a display: it
// logs in by the remembered automatic login, serves the database's camera
// to ffprobe, and a second start only raises the first and ends. A service
// manager's stop (SIGTERM, or SIGHUP) ends it within seconds with its exit
// recorded; a start that cannot serve (its port taken, its database
// unreadable, nobody to log in, nobody to set the first password of a new
// database's administrator) ends with a failure for the manager to restart
// it.

#include <gtest/gtest.h>

#include "relayhub/app/tests/RelayhubHome.h"
#include "relayhub/app/tests/RelayhubPeers.h"
#include "support/ConnectLoopback.h"
#include "support/TermExit.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace relayhub::testing;
using tarvo::testsupport::PeerProcess;
using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 60000;

// The DETAIL texts of table LOG, in order.
std::vector<std::string> LogDetails(const RelayhubHome& home)
{
    std::vector<std::string> details;
    if (tarvo::store::OpenServerDatabase() != 1)
        return details;
    tarvo::store::Recordset rs;
    if (tarvo::store::OpenRecordset(home.Db(), rs, "SELECT [DETAIL] FROM [LOG] ORDER BY [ID]"))
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
            details.push_back(rs.GetField("DETAIL").ToText());
    tarvo::store::CloseDatabases();
    return details;
}

// A home with one camera of devsim as source 1010, and relayhub serving it
// offscreen on `port`.
class RelayhubProgram : public ::testing::Test {
protected:
    // `prefix`: a command the program runs under (e.g. a shell that lowers
    // its limits first and execs the program given as its $0).
    void Start(const char* name, std::vector<std::string> prefix = {})
    {
        home = std::make_unique<RelayhubHome>(name);
        ASSERT_TRUE(home->Created());
        camera = std::make_unique<CameraPeer>(home->Home());
        ASSERT_NE(camera->port(), 0);
        ASSERT_TRUE(home->AddCamera(1010, "cam", "127.0.0.1", camera->port()));
        port = FreePort();
        ASSERT_TRUE(home->SetListen("127.0.0.1", port));
        ASSERT_TRUE(home->AddOperator());
        ASSERT_TRUE(home->RememberLogin(kOperator, kOperatorPassword));
        home->Release();
        program = StartRelayhub(home->Home() / "relayhub.log", {"QT_QPA_PLATFORM=offscreen"}, std::move(prefix));
        ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    }

    std::unique_ptr<RelayhubHome> home;
    std::unique_ptr<CameraPeer> camera;
    uint16_t port = 0;
    std::unique_ptr<PeerProcess> program;
};

TEST_F(RelayhubProgram, StartsLoggedInOffscreenServesTheCameraAndRunsOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start("program"));
    EXPECT_EQ(ProbeRelay(home->Home(), port, 1010), "h264");

    // A second start finds the first and ends at once.
    auto second = StartRelayhub(home->Home() / "second.log", {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(second->Wait(kWait_ms), 0) << second->Output();
    EXPECT_EQ(ProbeRelay(home->Home(), port, 1010), "h264");

    // The automatic login and the login went to LOG.
    program->Stop();
    const std::vector<std::string> details = LogDetails(*home);
    ASSERT_GE(details.size(), 2u);
    EXPECT_EQ(details[0], "operator 自动登录");
    EXPECT_EQ(details[1], "operator 登录");
}

// The answers to requests sent at once on one connection, until `count`
// have come or the connection ends: each header with its body.
std::vector<std::string> Answers(uint16_t port, const std::string& requests, size_t count)
{
    std::vector<std::string> answers;
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return answers;
    (void)!::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
    std::string buffer;
    char bytes[4096];
    while (answers.size() < count) {
        const size_t head = buffer.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t length = buffer.find("Content-Length: ") < head
                                      ? std::stoul(buffer.substr(buffer.find("Content-Length: ") + 16))
                                      : 0;
            if (buffer.size() >= head + 4 + length) {
                answers.push_back(buffer.substr(0, head + 4 + length));
                buffer.erase(0, head + 4 + length);
                continue;
            }
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWait_ms) != 1)
            break;
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0)
            break;
        buffer.append(bytes, static_cast<size_t>(n));
    }
    ::close(fd);
    return answers;
}

// A viewer's request with a body: the body goes with it, never answered as
// a request; a length that cannot be known is refused.
TEST_F(RelayhubProgram, RequestsAreReadWholeAndUnknowableLengthsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Start("whole"));
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/1010";
    const std::string inner = "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 7\r\n\r\n";
    const std::vector<std::string> answers =
        Answers(port,
                "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\nContent-Length: " +
                    std::to_string(inner.size()) + "\r\n\r\n" + inner + "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 3\r\n\r\n",
                3);
    ASSERT_EQ(answers.size(), 2u) << (answers.empty() ? "" : answers.back());
    EXPECT_EQ(answers[0].rfind("RTSP/1.0 200 OK\r\nCSeq: 2\r\n", 0), 0u) << answers[0];
    EXPECT_EQ(answers[1].rfind("RTSP/1.0 200 OK\r\nCSeq: 3\r\n", 0), 0u) << answers[1];

    const struct {
        const char* length;
        const char* status;
    } refusals[] = {{"18446744073709551616", "RTSP/1.0 413 "}, {"5\r\nContent-Length: 5", "RTSP/1.0 400 "}};
    for (const auto& r : refusals) {
        const std::vector<std::string> refused = Answers(
            port, "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 4\r\nContent-Length: " + r.length + "\r\n\r\n", 2);
        ASSERT_EQ(refused.size(), 1u) << r.length;
        EXPECT_EQ(refused[0].rfind(r.status, 0), 0u) << refused[0];
        EXPECT_NE(refused[0].find("\r\nCSeq: 4\r\n"), std::string::npos) << refused[0];
    }
}

// With descriptors for few connections (ulimit -n 64) and a crowd of 100
// that connect and say nothing: the relay keeps descriptors for its own
// work (a source, the reachability check), holds no more connections than
// the rest leaves room for and says so, and a viewer that asks is answered
// each time, the silent connection accepted first making room.
TEST_F(RelayhubProgram, UnderATightDescriptorLimitASilentCrowdIsRefusedAndViewersServed)
{
    ASSERT_NO_FATAL_FAILURE(Start("descriptors", {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\""}));
    const auto logText = [&] { return tarvo::testsupport::ReadFolderText(home->Home() / "Trans_Log"); };
    std::smatch room;
    const std::string started = logText();
    ASSERT_TRUE(std::regex_search(started, room, std::regex("the descriptor limit 64 leaves room for (\\d+) connections")))
        << started;
    const int most = std::stoi(room[1]);
    ASSERT_LT(most, 100);
    std::vector<int> crowd;
    for (int i = 0; i < 100; ++i) {
        const int fd = tarvo::testsupport::ConnectLoopback(port, 0x7F000002);
        ASSERT_GE(fd, 0) << i;
        crowd.push_back(fd);
    }
    // The relay takes the crowd in, the silent ones accepted first making
    // room for the later ones, until it holds what it has room for.
    const auto closedByTheRelay = [&] {
        int closed = 0;
        for (int fd : crowd) {
            pollfd p{fd, POLLRDHUP, 0};
            closed += ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        }
        return closed;
    };
    ASSERT_TRUE(WaitFor([&] { return closedByTheRelay() == 100 - most; }, kWait_ms)) << closedByTheRelay();
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/1010";
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::string> answers =
            Answers(port, "OPTIONS " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(i + 1) + "\r\n\r\n", 1);
        ASSERT_EQ(answers.size(), 1u) << i;
        EXPECT_EQ(answers[0].rfind("RTSP/1.0 200 OK", 0), 0u) << answers[0];
    }
    EXPECT_EQ(ProbeRelay(home->Home(), port, 1010), "h264") << "a source and its viewer have room";
    const std::string log = tarvo::testsupport::ReadFolderText(home->Home() / "Trans_Log");
    EXPECT_NE(log.find("connections are open, the most the descriptor limit leaves room for; since the last line"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("No ICMP socket may be opened here"), std::string::npos) << log;
    for (int fd : crowd)
        ::close(fd);
}

// SIGTERM while a viewer pulls a relayed live stream: the relay server
// stops, the exit goes to LOG, and the program ends within seconds.
TEST_F(RelayhubProgram, SigtermWhileRelayingALiveStreamEndsWithItsExitSteps)
{
    ASSERT_NO_FATAL_FAILURE(Start("sigterm"));
    PeerProcess viewer({"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "info", "-rtsp_transport", "tcp", "-i",
                        "rtsp://127.0.0.1:" + std::to_string(port) + "/1010", "-f", "null", "-"},
                       PeerProcess::Options::LogTo(home->Home() / "viewer.log"));
    ASSERT_TRUE(WaitFor([&] { return viewer.Output().find("Stream #0:0") != std::string::npos; }, kWait_ms))
        << viewer.Output();

    const PeerProcess::Ending end = program->Terminate();
    EXPECT_EQ(end.status, 0) << program->Output();
    EXPECT_LE(end.took, tarvo::testsupport::kTermBound);
    const std::vector<std::string> details = LogDetails(*home);
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.back(), "operator 退出");

    if (tarvo::testsupport::TermExitReportAsked()) {
        // The anchor: the same program serving, with no viewer.
        program = StartRelayhub(home->Home() / "idle.log", {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
        tarvo::testsupport::ReportTermExit("relayhub", end.took, program->Terminate().took);
    }
}

// A closed terminal, a log rotator or a reload sends SIGHUP: it ends the
// program as SIGTERM does, with its exit in LOG, never by the signal.
TEST_F(RelayhubProgram, SighupEndsItAsSigtermDoesWithItsExitRecorded)
{
    ASSERT_NO_FATAL_FAILURE(Start("sighup"));
    const PeerProcess::Ending end = program->Terminate(kWait_ms, SIGHUP);
    EXPECT_EQ(end.status, 0) << program->Output();
    EXPECT_LE(end.took, tarvo::testsupport::kTermBound);
    const std::vector<std::string> details = LogDetails(*home);
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.back(), "operator 退出");
}

// Offscreen nobody answers the box that says the port is taken: the log
// says why and the program ends with a failure, for its unit to restart it.
TEST_F(RelayhubProgram, OffscreenWithItsPortTakenLogsAndExitsNonZero)
{
    home = std::make_unique<RelayhubHome>("taken");
    ASSERT_TRUE(home->Created());
    const tarvo::testsupport::TakenPort taken;
    ASSERT_NE(taken.port(), 0);
    ASSERT_TRUE(home->SetListen("127.0.0.1", taken.port()));
    ASSERT_TRUE(home->AddOperator());
    ASSERT_TRUE(home->RememberLogin(kOperator, kOperatorPassword));
    home->Release();

    const auto start = std::chrono::steady_clock::now();
    program = StartRelayhub(home->Home() / "relayhub.log", {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(program->Wait(kWait_ms), 1) << program->Output();
    EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string log = tarvo::testsupport::ReadFolderText(home->Home() / "Trans_Log");
    EXPECT_NE(log.find("the relay server did not start on 127.0.0.1 port " + std::to_string(taken.port())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("nobody can answer a message box here"), std::string::npos) << log;
}

// Offscreen nobody answers a box or types a login: each start that cannot
// serve says why in the log and ends with status 1 within seconds.
TEST_F(RelayhubProgram, OffscreenStartsThatCannotServeLogWhyAndExitNonZero)
{
    const struct Case {
        const char* name;
        std::function<bool(const RelayhubHome&)> prepare;
        const char* logged;
    } cases[] = {
        {"garbage", [](const RelayhubHome& h) {
             h.Release();
             namespace fs = std::filesystem;
             for (const std::string& db : {tarvo::store::BackupPath(tarvo::store::StoreDb::Server),
                                           tarvo::store::PreviousBackupPath(tarvo::store::StoreDb::Server)})
                 fs::remove(db);
             std::ofstream(tarvo::store::DatabasePath(tarvo::store::StoreDb::Server), std::ios::trunc)
                 << std::string(8192, 'x');
             return true;
         },
         "the relay database could not be restored"},
        {"nodevices", [](const RelayhubHome& h) {
             return h.AddOperator() && h.RememberLogin(kOperator, kOperatorPassword) &&
                    tarvo::store::ExecuteSql(h.Db(), "DROP TABLE [Device]") == 1;
         },
         "ending, as the relay database cannot be read"},
        {"nologin", [](const RelayhubHome&) { return true; }, "no automatic login is set"},
        // A new database: its administrator has no password, which nobody
        // is here to set.
        {"fresh", [](const RelayhubHome& h) {
             h.Release();
             return std::filesystem::remove(tarvo::store::DatabasePath(tarvo::store::StoreDb::Server));
         },
         "the administrator has no password; start Relayhub on a desktop once to set it"},
        {"admin", [](const RelayhubHome& h) { return h.RememberLogin("admin", kAdminPassword); }, "Automatic login refused for an administrator"},
        {"stale", [](const RelayhubHome& h) { return h.AddOperator() && h.RememberLogin(kOperator, "stale"); }, "the remembered user or password is wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home.reset();
        home = std::make_unique<RelayhubHome>(c.name);
        ASSERT_TRUE(home->Created());
        ASSERT_TRUE(home->SetListen("127.0.0.1", FreePort()));
        ASSERT_TRUE(c.prepare(*home));
        home->Release();

        const auto start = std::chrono::steady_clock::now();
        program = StartRelayhub(home->Home() / "relayhub.log", {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(program->Wait(kWait_ms), 1) << program->Output();
        EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        const std::string log = tarvo::testsupport::ReadFolderText(home->Home() / "Trans_Log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("is restored"), std::string::npos) << "no restore succeeded: " << log;
        program.reset();
    }
}

}  // namespace
