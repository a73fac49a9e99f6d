// The program starters against stand-in programs copied into a temporary
// program folder under the suite's names, and the inter-program registry.
#include "sharedwindows/ProgramStarter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ipc/IpcClient.h"
#include "support/PeerProcess.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using sharedwindows::ProgramStarter;
using Outcome = ProgramStarter::Outcome;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::ReadText;
using tarvo::testsupport::WaitFor;

class StarterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tarvo-starter-XXXXXX";
        // mkdtemp writes the final name into the array, so the pattern must be a writable copy,
        // not a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "bin");
        for (const char* name : {"rewind2", "rewind3", "fwpush", "VQVigilor"})
            fs::copy_file(STANDIN_EXE, m_root / "bin" / name);
        m_log = m_root / "started.log";
        setenv("TARVO_STANDIN_LOG", m_log.c_str(), 1);
        unsetenv("TARVO_STANDIN_CAPTION");
        unsetenv("TARVO_STANDIN_CLASS");
        std::ofstream(Ini()).flush();
    }
    void TearDown() override
    {
        // Each stand-in still running gets its end.
        for (const char* caption : m_captions)
            for (const ipc::RemoteWindow& w : ipc::IpcClient::findWindows("", caption))
                ipc::IpcClient::postMessage(w, 0x10, 0, 0);
        unsetenv("TARVO_STANDIN_LOG");
        unsetenv("TARVO_STANDIN_CAPTION");
        unsetenv("TARVO_STANDIN_CLASS");
        // The error code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    fs::path Ini() const { return m_root / "config.ini"; }
    // Opening the stream truncates the file, so each call replaces the earlier settings. The
    // temporary stream is closed at the end of the statement, before a starter reads the file.
    void Config(const std::string& text) { std::ofstream(Ini()) << text; }
    // Must come before the start it is meant for, as a process gets its environment when it is
    // launched. Only the pointer is kept for TearDown, so pass a literal or another string that
    // outlives the test.
    void Caption(const char* caption)
    {
        setenv("TARVO_STANDIN_CAPTION", caption, 1);
        m_captions.push_back(caption);
    }

    ProgramStarter Starter()
    {
        ProgramStarter::Options options;
        options.programDir = m_root / "bin";
        options.configIni = Ini();
        // The callback writes into the fixture, so the starter must not outlive it. An entry is
        // the outcome's number and the section, such as "2 Cardpull" for NotConfigured.
        options.report = [this](Outcome o, const std::string& section, const std::string&) {
            m_reports.push_back(std::to_string(int(o)) + " " + section);
        };
        return ProgramStarter(options);
    }

    std::string Log() const { return ReadText(m_log); }
    bool LogHas(const std::string& line) const
    {
        // The line breaks on both sides make only whole lines match: "rewind3\t-Soft" is not found
        // in "rewind3\t-Soft-ID=20". It polls because the line is written by another process.
        return WaitFor([&] { return ("\n" + Log()).find("\n" + line + "\n") != std::string::npos; }, kPeerWaitMs);
    }
    // Reads the log once without waiting, so a test first waits for a line that proves the program
    // got that far.
    int Count(const std::string& line) const
    {
        std::istringstream in(Log());
        int n = 0;
        for (std::string l; std::getline(in, l);) n += l == line;
        return n;
    }

    fs::path m_root;
    fs::path m_log;
    std::vector<std::string> m_reports;
    std::vector<const char*> m_captions;
};

// A fresh home has no program sections: every program the suite ships
// starts from the program folder with its argument; only the outside
// Cardpull needs its section.
TEST_F(StarterTest, EmptySettingsStartTheSuitesOwnPrograms)
{
    // SetUp installs four of the programs; these are the others the table needs.
    for (const char* name : {"relayhub", "vaulthost", "broadcast", "clockset", "convbox"})
        fs::copy_file(STANDIN_EXE, m_root / "bin" / name);
    const struct {
        const char* section;
        const char* line;  // what the stand-in logs: its name, a tab, its arguments
    } cases[] = {
        {"REWIND_V3", "rewind3\t-Soft"},
        {"REWIND_V2", "rewind2\t-Soft"},
        {"Relayhub", "relayhub\t-Soft"},
        {"Vaulthost", "vaulthost\t-Soft"},
        {"BRAODCAST", "broadcast\t-Soft"},
        {"Clockset", "clockset"},
        {"Convbox", "convbox"},
        {"HTTPServer", "fwpush"},  // the firmware tool's caption names its file
    };
    ProgramStarter starter = Starter();
    for (const auto& c : cases) {
        EXPECT_EQ(starter.Start(c.section), Outcome::Started) << c.section;
        EXPECT_TRUE(LogHas(c.line)) << c.section;
    }
    // The playback program for a device.
    starter.StartReplay("Replay", u"-Soft-ID=20");
    // There is no [Replay] section here, and rewind3 is what starts.
    EXPECT_TRUE(LogHas("rewind3\t-Soft-ID=20"));
    EXPECT_EQ(starter.Start("Cardpull"), Outcome::NotConfigured);
    // The starts that worked left no entry; only the missing section was reported.
    EXPECT_EQ(m_reports, (std::vector<std::string>{"2 Cardpull"}));
}

// The name from the settings may differ in case, carry ".exe" or have blanks around it. A path or
// a command line is refused, even one that begins with a suite name.
TEST_F(StarterTest, OnlyTheSuitesProgramsAreStarted)
{
    const struct {
        const char* appName;
        Outcome outcome;
    } cases[] = {
        {"/bin/sh", Outcome::Refused}, {"../x", Outcome::Refused}, {"rewind3/../../sh", Outcome::Refused}, {"sh -c touch", Outcome::Refused}, {"Rewind3.EXE", Outcome::Started}, {" rewind3 ", Outcome::Started}, {"relayhub", Outcome::Failed},  // a suite program that is not installed
    };
    ProgramStarter starter = Starter();
    for (const auto& c : cases) {
        Config(std::string("[REWIND_V3]\napp name=") + c.appName + "\n");
        EXPECT_EQ(starter.Start("REWIND_V3"), c.outcome) << c.appName;
    }
    // Two of the cases start rewind3 and log the same line, so the test waits for a count of 2;
    // LogHas would be content with the first.
    EXPECT_TRUE(WaitFor([&] { return Count("rewind3\t-Soft") == 2; }, kPeerWaitMs));
    // Four refusals give 3 and the program that is not installed gives 4, in the order of the
    // table.
    EXPECT_EQ(m_reports, (std::vector<std::string>{"3 REWIND_V3", "3 REWIND_V3", "3 REWIND_V3", "3 REWIND_V3",
                                                   "4 REWIND_V3"}));
}

TEST_F(StarterTest, ASecondPressOnlyRaisesTheRunningProgram)
{
    Caption("Rewind2 window");
    Config("[REWIND_V2]\nwindow text=Rewind2 window\n");
    ProgramStarter starter = Starter();
    EXPECT_EQ(starter.Start("REWIND_V2"), Outcome::Started);
    ASSERT_TRUE(LogHas("rewind2\t-Soft"));
    EXPECT_EQ(starter.Start("REWIND_V2"), Outcome::Raised);
    EXPECT_TRUE(LogHas("rewind2 activate"));
    // The activation has arrived by now, and the start line is still there once: no second process
    // was launched.
    EXPECT_EQ(Count("rewind2\t-Soft"), 1);
}

// The caption alone is not enough to raise a window. The peer process shows "Rewind2" but is not
// the suite's program, so the starter launches the real one.
TEST_F(StarterTest, AForeignWindowWithTheCaptionIsNotRaised)
{
    tarvo::testsupport::PeerProcess foreign({IPC_PEER, "serve", "anything", "Rewind2"});
    ASSERT_TRUE(WaitFor([] { return bool(ipc::IpcClient::findWindow("anything", "Rewind2")); }, kPeerWaitMs));
    ProgramStarter starter = Starter();
    EXPECT_EQ(starter.Start("REWIND_V2"), Outcome::Started);
    EXPECT_TRUE(LogHas("rewind2\t-Soft"));
    // This caption is not in m_captions, so TearDown would not reach the peer.
    ipc::IpcClient::postMessage(ipc::IpcClient::findWindow("anything", "Rewind2"), 0x10, 0, 0);
}

TEST_F(StarterTest, ThePlaybackStarterPassesTheDevice)
{
    // The section's program name is used for playback too: [Replay] is pointed at rewind2, and
    // "rewind3.exe" starts the file rewind3.
    Config("[Replay]\napp name=rewind2\n[REWIND_V3]\napp name=rewind3.exe\n");
    ProgramStarter starter = Starter();
    starter.StartReplay("Replay", u"-Soft-ID=17");
    EXPECT_TRUE(LogHas("rewind2\t-Soft-ID=17"));
    starter.StartReplay("REWIND_V3", u"-Soft-ID=4");
    EXPECT_TRUE(LogHas("rewind3\t-Soft-ID=4"));
}

TEST_F(StarterTest, TheWatchdogStartsOnceAndIsToldToEnd)
{
    Caption(sharedwindows::WatchdogStarter::kCaption);
    setenv("TARVO_STANDIN_CLASS", "WATCHDOGAPP", 1);
    sharedwindows::WatchdogStarter watchdog(m_root / "bin" / "VQVigilor", "/opt/tarvo/tarvo-client", "Tarvo_Pro");
    ASSERT_TRUE(watchdog.Start());
    const std::string word = "VQVigilor\tappname=/opt/tarvo/tarvo-client@windowname=Tarvo_Pro@"
                             "guardianwindowname=TarvoGuardian@";
    ASSERT_TRUE(LogHas(word));
    // The window is already published, so this call succeeds without a launch and the start line
    // stays single.
    EXPECT_TRUE(watchdog.Start());
    EXPECT_EQ(Count(word), 1);
    watchdog.Stop();
    EXPECT_TRUE(LogHas("VQVigilor post 3524 2"));
    // Once its window is gone, the one message it took is all it got.
    EXPECT_TRUE(WaitFor([] { return !ipc::IpcClient::findWindow("WATCHDOGAPP", sharedwindows::WatchdogStarter::kCaption); },
                        kPeerWaitMs));
    EXPECT_EQ(Count("VQVigilor post 3524 2"), 1);
    EXPECT_FALSE(watchdog.MissingReported());

    // With no program at the path, both calls fail and the missing program is marked as reported.
    sharedwindows::WatchdogStarter absent(m_root / "bin" / "none", "x", "y");
    EXPECT_FALSE(absent.Start());
    EXPECT_TRUE(absent.MissingReported());
    EXPECT_FALSE(absent.Start());
}

// A match gives the suite's lower-case name without ".exe". A bare ".exe", a name with a path and
// a program outside the list give the empty text.
TEST(SuiteExecutable, MatchesWithoutExeAndCase)
{
    const auto& suite = sharedwindows::SuiteExecutables();
    EXPECT_EQ(sharedwindows::SuiteExecutable("Rewind2.exe", suite), "rewind2");
    EXPECT_EQ(sharedwindows::SuiteExecutable("FWPUSH", suite), "fwpush");
    EXPECT_EQ(sharedwindows::SuiteExecutable("Cardpull.Exe", suite), "cardpull");
    EXPECT_EQ(sharedwindows::SuiteExecutable(".exe", suite), "");
    EXPECT_EQ(sharedwindows::SuiteExecutable("./rewind2", suite), "");
    EXPECT_EQ(sharedwindows::SuiteExecutable("tarvo-client", suite), "");
}

}  // namespace
