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
    void Start(const char* name)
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
        program = StartRelayhub(home->Home() / "relayhub.log", {"QT_QPA_PLATFORM=offscreen"});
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
