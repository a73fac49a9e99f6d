// Patchrun as a real program beside a stand-in Client: the Client is asked
// to close and has ended before the update starts, the update gets its
// arguments as given, and refused command lines start nothing.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/TermExit.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "tools/patchrun/CUpdateApp.h"

namespace fs = std::filesystem;
using namespace tarvo::testsupport;

namespace {

// Records whether the Client's process (CLIENT_PID) has ended, then its
// arguments one a line in brackets, into args.txt beside itself.
constexpr const char* kRecordScript = R"(#!/bin/sh
out="$(dirname "$0")/args.txt"
state=$(cut -d' ' -f3 "/proc/${CLIENT_PID:-0}/stat" 2>/dev/null)
{
  if [ -z "$state" ] || [ "$state" = Z ]; then echo client-gone; else echo client-running; fi
  for a in "$@"; do printf '[%s]\n' "$a"; done
} > "$out.part" && mv "$out.part" "$out"
)";

class PatchrunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/patchrun_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_download = m_root / "home" / "download";
        fs::create_directories(m_download);
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all, fs::perm_options::replace);
        setenv("TARVO_HOME", (m_root / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        unsetenv("CLIENT_PID");
        WriteScript(m_download / "record.sh");
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void WriteScript(const fs::path& path)
    {
        std::ofstream(path) << kRecordScript;
        fs::permissions(path, fs::perms::owner_all);
    }
    void SetWindowText(const std::string& text)
    {
        fs::create_directories(m_root / "home" / "Data");
        std::ofstream(m_root / "home" / "Data" / "config.ini") << "[client]\nwindow text=" << text << "\n";
    }
    int RunPatchrun(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{PATCHRUN_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }
    // The recorded lines once the update has written them.
    std::vector<std::string> Recorded(const fs::path& folder)
    {
        const fs::path file = folder / "args.txt";
        if (!WaitFor([&] { return fs::exists(file); }, kPeerWaitMs))
            return {};
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::unique_ptr<PeerProcess> StartClient(const std::string& title, bool hang = false)
    {
        PeerProcess::Options options;
        options.env = {"QT_QPA_PLATFORM=offscreen"};
        std::vector<std::string> args{STANDIN_CLIENT_EXE, title};
        if (hang)
            args.push_back("hang");
        auto client = std::make_unique<PeerProcess>(args, options);
        EXPECT_TRUE(client->WaitForLine("ready")) << client->Output();
        setenv("CLIENT_PID", std::to_string(client->Pid()).c_str(), 1);
        return client;
    }

    fs::path m_root;
    fs::path m_download;
};

TEST(PatchrunCommand, TakesTheArgumentsAfterTheMarker)
{
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        std::optional<Args> command;
    } cases[] = {
        {{"ajgsc_jzc3153-", "setup.sh", "/S"}, Args{"setup.sh", "/S"}},
        {{"-x", "ajgsc_jzc3153-setup.sh", "/S"}, Args{"setup.sh", "/S"}},
        {{"prefixajgsc_jzc3153-setup.sh"}, Args{"setup.sh"}},
        {{"ajgsc_jzc3153-", "a b.sh", " \"q\" ", ""}, Args{"a b.sh", " \"q\" ", ""}},
        {{"ajgsc_jzc3153-", "ajgsc_jzc3153-x"}, Args{"ajgsc_jzc3153-x"}},  // the first marker counts
        {{"setup.sh"}, std::nullopt},
        {{"ajgsc_jzc3153-"}, std::nullopt},
        {{"ajgsc_jzc3153-", ""}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUpdateApp::CommandFromArguments(c.args), c.command) << ::testing::PrintToString(c.args);
}

TEST_F(PatchrunTest, ClosesTheClientThenStartsTheUpdateWithItsArguments)
{
    SetWindowText("Tarvo Test Client");
    auto client = StartClient("Tarvo Test Client");
    EXPECT_EQ(RunPatchrun({"ajgsc_jzc3153-", (m_download / "record.sh").string(), "/S", "two  words", " lead",
                           "\"quoted\"", ""}),
              0);
    EXPECT_TRUE(client->WaitForLine("closing")) << client->Output();
    EXPECT_EQ(client->Wait(), 0);
    EXPECT_EQ(Recorded(m_download),
              (std::vector<std::string>{"client-gone", "[/S]", "[two  words]", "[ lead]", "[\"quoted\"]", "[]"}));
}

// A service manager's stop while the Client takes its time to close: the
// wait ends at once, the log says why and the update is not started.
TEST_F(PatchrunTest, SigtermWhileWaitingForTheClientEndsAtOnceWithoutStartingTheUpdate)
{
    SetWindowText("Tarvo Test Client");
    auto client = StartClient("Tarvo Test Client", true);
    PeerProcess patchrun({PATCHRUN_EXE, "ajgsc_jzc3153-", (m_download / "record.sh").string()},
                         PeerProcess::Options::LogTo(m_root / "patchrun.log"));
    ASSERT_TRUE(client->WaitForLine("closing")) << client->Output();
    const PeerProcess::Ending end = patchrun.Terminate();
    EXPECT_EQ(end.status, 1) << patchrun.Output();
    EXPECT_LE(end.took, kTermBound);
    // It has no idle state to compare with: it waits for the Client or ends.
    ReportTermExit("patchrun", end.took);
    EXPECT_NE(patchrun.Output().find("ended by SIGTERM before the update"), std::string::npos) << patchrun.Output();
    EXPECT_FALSE(fs::exists(m_download / "args.txt"));
    client->Stop(true);
}

TEST_F(PatchrunTest, WithoutAClientTheUpdateStillStarts)
{
    // No setting: the Client's window would be "Tarvo_Pro"; a window of
    // another title is not asked to close.
    auto other = StartClient("Another window");
    EXPECT_EQ(RunPatchrun({"ajgsc_jzc3153-record.sh", "--quiet"}), 0);
    EXPECT_EQ(Recorded(m_download), (std::vector<std::string>{"client-running", "[--quiet]"}));
    EXPECT_FALSE(other->WaitForLine("closing", 1000));
}

TEST_F(PatchrunTest, RefusedCommandsStartNothingAndLeaveTheClientRunning)
{
    const fs::path outside = m_root / "outside";
    fs::create_directories(outside);
    WriteScript(outside / "record.sh");
    fs::create_symlink(outside / "record.sh", m_download / "link.sh");
    fs::create_directories(m_download / "folder");
    auto client = StartClient("Tarvo_Pro");

    const std::vector<std::vector<std::string>> refused = {
        {(m_download / "record.sh").string()},                 // no marker
        {"ajgsc_jzc3153-"},                                    // no program
        {"ajgsc_jzc3153-", (outside / "record.sh").string()},  // outside the folder
        {"ajgsc_jzc3153-", "../../outside/record.sh"},         // climbs out of it
        {"ajgsc_jzc3153-", "link.sh"},                         // a link to outside
        {"ajgsc_jzc3153-", "folder"},                          // not a file
        {"ajgsc_jzc3153-", "missing.sh"},
        {"ajgsc_jzc3153-", "record.sh", std::string(CUpdateApp::kMaxCommandLength, 'x')},
    };
    for (const auto& args : refused)
        EXPECT_EQ(RunPatchrun(args), 2) << ::testing::PrintToString(args);
    EXPECT_FALSE(fs::exists(m_download / "args.txt"));
    EXPECT_FALSE(fs::exists(outside / "args.txt"));
    EXPECT_FALSE(client->WaitForLine("closing", 1000));
}

// An update that could not start is found out before the Client is asked
// to close: the operator keeps a running Client.
TEST_F(PatchrunTest, AnUpdateThatCannotStartLeavesTheClientRunning)
{
    const struct {
        const char* name;
        std::string bytes;
        fs::perms perms;
    } cases[] = {
        {"unverified.sh", kRecordScript, fs::perms::owner_read | fs::perms::owner_write},
        {"garbage.bin", "neither a program nor a script", fs::perms::owner_all},
        {"nointerpreter.sh", "#!/nonexistent/sh\necho never\n", fs::perms::owner_all},
        {"emptyline.sh", "#!\n", fs::perms::owner_all},
    };
    auto client = StartClient("Tarvo_Pro");
    for (const auto& c : cases) {
        std::ofstream(m_download / c.name, std::ios::binary) << c.bytes;
        fs::permissions(m_download / c.name, c.perms, fs::perm_options::replace);
        EXPECT_EQ(RunPatchrun({"ajgsc_jzc3153-", c.name}), 1) << c.name;
    }
    EXPECT_FALSE(client->WaitForLine("closing", 1000));
    EXPECT_FALSE(fs::exists(m_download / "args.txt"));
    // A native program is startable.
    EXPECT_EQ(CUpdateApp::WhyNotStartable("/bin/true"), "");
}

}  // namespace
