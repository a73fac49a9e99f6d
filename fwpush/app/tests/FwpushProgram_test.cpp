// The real fwpush program offscreen, as a service manager runs it without a
// display: in an English session its file server writes English lines, a
// URL from a client reaches its logs escaped, and the stop closes what is
// still open (at SIGTERM and at SIGHUP); a start that cannot serve ends
// with a failure.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::PeerProcess;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

// A home of its own with a firmware folder and the settings of a server
// that starts with the program; the program offscreen in it.
class FwpushProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        home = fs::temp_directory_path() / ("fwpush_program_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(home);
        fs::create_directories(home / "Firmware");
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(home / "Data");
        std::ofstream(home / "Data" / "config.ini") << "[Discovery]\ndestination=127.0.0.1\ninterfaces=127.0.0.1\n";
        std::ofstream(home / "Firmware" / "small.bin") << "firmware\n";
        std::ofstream(home / "Firmware" / "big.bin").close();
        fs::resize_file(home / "Firmware" / "big.bin", 16u << 20);
    }
    void TearDown() override
    {
        program.reset();
        fs::remove_all(home);
    }
    void WriteSettings(uint16_t serverPort, const std::string& more = {})
    {
        port = serverPort;
        std::ofstream(home / "settings.ini") << "[SETTING]\nAutoRun=1\nPort=" << port << "\n"
                                             << more;
    }
    void Start(const std::string& language = "1033")
    {
        PeerProcess::Options options = PeerProcess::Options::LogTo(home / "fwpush.out");
        options.env = {"TARVO_HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                       "QT_QPA_PLATFORM=offscreen", "TARVO_LANG=" + language};
        program = std::make_unique<PeerProcess>(std::vector<std::string>{FWPUSH_EXE}, options);
    }
    std::string Log() const { return tarvo::testsupport::ReadText(home / "Log" / "HTTPServerLOG.TXT"); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    fs::path home;
    uint16_t port = 0;
    std::unique_ptr<PeerProcess> program;
};

// SIGTERM as a service manager sends it, and SIGHUP as a closed terminal, a
// log rotator or a reload does: both end the program as its exit does,
// closing the download still running.
TEST_F(FwpushProgram, SigtermOrSighupEndsItWithEnglishLinesAndClientTextsEscaped)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove_all(home / "Log");
        // 64 KiB/s: the download below is still running at the stop.
        WriteSettings(tarvo::testsupport::FreePort(), "MaxSpeed=64\n");
        Start();
        ASSERT_TRUE(program->WaitForPort(port)) << program->Output();

        // A name that reads backwards from its override character on.
        ASSERT_EQ(RunProgram({"curl", "-s", "-o", "/dev/null", Url("/fw%E2%80%AEnib.exe")}), 0);
        ASSERT_TRUE(WaitFor([&] { return Log().find("status: 404") != std::string::npos; }, kPeerWaitMs)) << Log();
        const fs::path part = home / "part.bin";
        fs::remove(part);
        PeerProcess download({"curl", "-s", "-o", part.string(), Url("/big.bin")});
        ASSERT_TRUE(WaitFor([&] { return fs::exists(part) && fs::file_size(part) > 0; }, kPeerWaitMs));

        const PeerProcess::Ending end = program->Terminate(kPeerWaitMs, signal);
        EXPECT_EQ(end.status, 0) << program->Output();
        const std::string log = Log();
        EXPECT_NE(log.find("requested [/fw\\u202Enib.exe], status: 404."), std::string::npos) << log;
        EXPECT_NE(log.find("[1] connection(s) still open at the stop are closed."), std::string::npos) << log;
        EXPECT_EQ(log.find("\u202E"), std::string::npos) << "the override character itself";
        EXPECT_EQ(log.find("退出"), std::string::npos) << log;
        EXPECT_EQ(tarvo::testsupport::ReadFolderText(home / "Log").find("\u202E"), std::string::npos)
            << "the suite's log has the same lines";
    }
}

// Offscreen nobody sees the log box say that the server did not start: the
// program ends with status 1 within seconds, as the other servers do, for
// its unit to start it again.
TEST_F(FwpushProgram, OffscreenWithItsPortTakenLogsWhyAndExitsNonZero)
{
    const tarvo::testsupport::TakenPort taken;
    ASSERT_NE(taken.port(), 0);
    WriteSettings(taken.port());
    const auto start = std::chrono::steady_clock::now();
    Start();
    EXPECT_EQ(program->Wait(kPeerWaitMs), 1) << program->Output();
    EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string log = Log();
    EXPECT_NE(log.find("HTTP server did not start: port [" + std::to_string(taken.port()) + "] is in use"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ending, as the HTTP server cannot run"), std::string::npos) << log;
}

}  // namespace
