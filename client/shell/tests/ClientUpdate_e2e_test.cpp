// The update chain of the real tarvo-client under Xvfb with openbox: the
// operator checks for updates from the Help menu against `openssl s_server`
// on loopback, which publishes a signed version list; refused lists and
// files (another key, no signature, an older version, a file longer than
// listed) leave the Client running and start nothing; a good update is
// downloaded, and on the operator's word the real Patchrun closes the
// Client and starts it. Screen shots in <build>/artifacts/client-update-*.png.
//
// GuiStall: the server takes the request for version.txt and says nothing;
// the update dialog answers all along until libcurl gives up (60 s) and the
// failure shows in a message box.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"
#include "wirelib/tests/UpdateServerTest.h"

#include <sys/stat.h>

#include <fcntl.h>

#include <chrono>

#include "profile/Profile.h"
#include "support/GuiStall.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::WaitFor;

constexpr const char* kDialog = "Check for updates";

// The update: records whether the Client (the program TARVO_TEST_CLIENT)
// still runs, then its arguments one a line in brackets, into ran.txt
// beside itself.
constexpr const char* kPackage = R"sh(#!/bin/sh
out="$(dirname "$0")/ran.txt"
client=gone
for p in /proc/[0-9]*; do
  [ "$(readlink "$p/exe" 2>/dev/null)" = "$TARVO_TEST_CLIENT" ] && client=running
done
{
  echo "client $client"
  for a in "$@"; do printf '[%s]\n' "$a"; done
} > "$out.part" && mv "$out.part" "$out"
)sh";

class ClientUpdateTest : public wirelib::testing::UpdateServerFixture<ClientProcessTest> {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolder());
        Write("update.sh", kPackage);
        StartServer();
    }

    // A program folder with copies of the Client and Patchrun; the
    // Client's copy.
    fs::path ProgramFolder()
    {
        const fs::path programs = Home().parent_path() / "programs";
        fs::create_directories(programs);
        fs::copy_file(CLIENT_EXE, programs / "tarvo-client");
        fs::copy_file(PATCHRUN_EXE, programs / "patchrun");
        return programs / "tarvo-client";
    }
    // The update settings: the test server, its CA and the signing key.
    void SetUpdateServer()
    {
        const fs::path ini = Home() / "Data" / "config.ini";
        ASSERT_TRUE(WritePrivateProfileString("Update", "server", ("localhost:" + std::to_string(s_port)).c_str(), ini));
        ASSERT_TRUE(WritePrivateProfileString("Update", "public key", (s_dir->Path() / "sign.pub").c_str(), ini));
        ASSERT_TRUE(WritePrivateProfileString("Update", "CA file", (s_dir->Path() / "ca.pem").c_str(), ini));
    }
    // Opens the update dialog from the Help menu and presses its button;
    // false when the dialog did not come.
    static bool OpenAndCheck(const std::string& frame)
    {
        const bool opened = WaitFor(
            [&] {
                Xdotool({"key", "Escape"});
                tarvo::testsupport::ActivateWindow(frame);
                Xdotool({"key", "--clearmodifiers", "alt+h"});
                Xdotool({"key", "--clearmodifiers", "u"});
                return WaitFor([] { return WindowCount(kDialog) == 1; }, 5000);
            },
            kPeerWaitMs);
        if (!opened) return false;
        tarvo::testsupport::ActivateWindow(SearchWindows(kDialog).front());
        Xdotool({"key", "Return"});  // the default button: "Check for updates"
        return true;
    }
    // Waits for the dialog's message box (a second window of its caption)
    // and for the log line; true when both came.
    bool BoxWithLogLine(const std::string& line, int timeoutMs = kPeerWaitMs)
    {
        return WaitFor([&] { return WindowCount(kDialog) == 2 && LogText().find(line) != std::string::npos; },
                       timeoutMs);
    }
    fs::path Download() const { return Home() / "download"; }
};

TEST_F(ClientUpdateTest, ASignedNewerUpdateRunsThroughPatchrunAndRefusalsStartNothing)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    SetUpdateServer();
    const fs::path client = ProgramFolder();
    // The copies find the build's libraries where the Client was built.
    PeerProcess& process = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033",
                                        "LD_LIBRARY_PATH=" + fs::path(CLIENT_EXE).parent_path().string(),
                                        "TARVO_TEST_CLIENT=" + fs::canonical(client).string()},
                                       client);
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << process.Output();

    const std::string good = VersionText("9.0.0.0", "update.sh");
    const struct {
        const char* what;
        std::string text;
        const char* key;
        bool offered;         // the operator is offered the download first
        std::string logLine;  // when the refusal's box shows
    } refusals[] = {
        {"another key", good, "wrong", false, "version.txt is refused: the signature does not match"},
        {"unsigned", good, "", false, "version.txt is refused without its signature"},
        {"older", VersionText("0.0.0.1", "update.sh"), "sign", false, "the server offers 0.0.0.1, not newer than"},
        {"longer than listed", VersionText("9.0.0.0", "update.sh", 100), "sign", true,
         "update.sh did not arrive whole (result 63"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        Publish(c.text, c.key);
        ASSERT_TRUE(OpenAndCheck(frame)) << process.Output();
        if (c.offered) {
            ASSERT_TRUE(BoxWithLogLine("")) << process.Output();
            Xdotool({"key", "Return"});
        }
        ASSERT_TRUE(BoxWithLogLine(c.logLine)) << LogText();
        if (&c == &refusals[0]) SaveScreenShot("client-update-refused");
        Xdotool({"key", "Return"});  // the box
        ASSERT_TRUE(WaitFor([] { return WindowCount(kDialog) == 1; }, kPeerWaitMs));
        Xdotool({"key", "Escape"});  // the dialog
        ASSERT_TRUE(Gone(kDialog));
        EXPECT_TRUE(!fs::exists(Download()) || fs::is_empty(Download()));
    }
    EXPECT_EQ(WindowCount("Tarvo_Pro"), 1);

    // The good update: offered, downloaded, verified and, on OK, installed.
    Publish(good, "sign");
    ASSERT_TRUE(OpenAndCheck(frame)) << process.Output();
    ASSERT_TRUE(BoxWithLogLine("")) << process.Output();
    Xdotool({"key", "Return"});  // download it
    ASSERT_TRUE(BoxWithLogLine("update.sh 9.0.0.0 arrived and matches the signed list")) << LogText();
    SaveScreenShot("client-update-install");
    EXPECT_EQ(fs::status(Download() / "update.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    Xdotool({"key", "Return"});  // install it: the Client restarts
    EXPECT_EQ(process.Wait(), 0) << process.Output();
    const fs::path ran = Download() / "ran.txt";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(ran); }, kPeerWaitMs)) << LogText();
    std::ifstream in(ran);
    const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(recorded, "client gone\n");  // no arguments, after the Client ended
    const std::string log = LogText();
    EXPECT_NE(log.find("start update cmd:"), std::string::npos) << log;
    EXPECT_NE(log.find("The update launcher closes the Client"), std::string::npos) << log;
}

class GuiStall : public ClientUpdateTest {};

TEST_F(GuiStall, TheClientChecksForUpdatesOnASilentServer)
{
    using namespace tarvo::testsupport;
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    SetUpdateServer();
    // version.txt is a pipe that nothing is written into: the server opens
    // it and waits, silent, until libcurl gives up after 60 s.
    Publish(VersionText("0.0.0.1", "update.sh"), "sign");
    const fs::path list = s_dir->Path() / "www" / "version.txt";
    fs::remove(list);
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);

    PeerProcess& process = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << process.Output();
    const std::uint32_t frameWindow = FindProgramWindow("^Tarvo_Pro$", process.Pid());
    ASSERT_NE(frameWindow, 0u);
    const GuiStallFigures idle = MeasureIdleGui(frameWindow);

    ASSERT_TRUE(OpenAndCheck(frame)) << process.Output();
    const std::uint32_t dialog = FindProgramWindow(std::string("^") + kDialog + "$", process.Pid());
    ASSERT_NE(dialog, 0u);
    GuiStallProbe probe(dialog);
    const auto start = std::chrono::steady_clock::now();
    // The server has the request once it reads the pipe; holding the pipe
    // open keeps it waiting.
    int pipe = -1;
    EXPECT_TRUE(WaitFor([&] { return (pipe = ::open(list.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, kPeerWaitMs));
    const bool failed = BoxWithLogLine("version.txt could not be read (result 28", kPeerWaitMs * 2);
    const GuiStallFigures busy = probe.Stop();
    ::close(pipe);  // the server goes on
    fs::remove(list);
    ASSERT_TRUE(failed) << LogText();
    ReportGuiStall("client-update-check", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    Xdotool({"key", "Return"});  // the box
    ASSERT_TRUE(WaitFor([] { return WindowCount(kDialog) == 1; }, kPeerWaitMs));
    Xdotool({"key", "Escape"});  // the dialog
    EXPECT_TRUE(Gone(kDialog));
    EXPECT_EQ(process.Stop(), 0) << "the Client ran until SIGTERM ended it";
}

}  // namespace
