// The real convbox program on an X server managed by openbox: the operator
// adds three record files through the file dialog, one at a time, typing
// each path, and starts the conversion with mouse and keyboard (xdotool);
// ffprobe then reads the three AVI files in AVI_<date>; MP4 chosen and
// Start again converts them to MP4 files in MP4_<date>; the window is
// closed and the output folder kept. A screen shot is kept as
// <build>/artifacts/convbox.png. Esc closes the file and folder dialogs
// and the program's box, and Enter the box too. A second start, while the
// first is minimised, brings the first up with what it holds and ends.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "profile/Profile.h"
#include "support/GuiStall.h"
#include "support/PeerProcess.h"
#include "support/TermExit.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvo::testsupport;

// Where the buttons lie in the dialog's client area (dlg102.ui).
constexpr int kAddX = 55, kAddY = 366;
constexpr int kStartX = 765, kStartY = 366;
constexpr int kBrowseX = 606, kOpenX = 676, kFolderY = 404;
constexpr int kFormatX = 325, kFormatY = 366;
constexpr int kOutputX = 330, kOutputY = 404;
// The left edge of the file list (dlg102.ui), inside its frame: the file
// dialog, centred over the window, never covers it, and each added file's
// row shows there.
constexpr const char* kListEdge = "80x326+12+12";
// The text of the Start button (dlg102.ui), "Start" or "Stop", which says
// whether a run goes on; a part of the list the pointer rests on meanwhile.
constexpr const char* kStartText = "36x14+747+359";
constexpr int kRestX = 400, kRestY = 200;

bool Probes(const fs::path& file)
{
    return fs::exists(file) &&
           vault::testing::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", file.string()}, "/dev/null") == 0;
}

std::string Today()
{
    char text[16];
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

// A home with the output folder set, the program running on the desktop,
// and the operator adding files and pressing Start with mouse and keyboard.
class ConvboxDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/convbox_e2e.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("TARVO_HOME", (root / "home").c_str(), 1);
        // The one-instance lock and the window list in a folder of this
        // test's own: a Convbox of another test is not its first instance.
        setenv("XDG_RUNTIME_DIR", MakePrivateFolder(root / "run").c_str(), 1);
        out = root / "out";
        fs::create_directories(out);
        WritePrivateProfileString("Convbox", "OutPath", out.c_str(), Config());
    }
    void TearDown() override
    {
        program.reset();
        fs::remove_all(root);
    }
    fs::path Config() const { return root / "home" / "Data" / "config.ini"; }

    void Start()
    {
        PeerProcess::Options options = PeerProcess::Options::LogTo(root / "convbox.log");
        options.env = {"QT_QPA_PLATFORM=xcb"};
        program = std::make_unique<PeerProcess>(std::vector<std::string>{CONVBOX_EXE}, options);
        window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Convbox$"});
        ASSERT_FALSE(window.empty()) << program->Output();
        // Drawn: the list's empty part is white, as Add compares what it shows.
        ASSERT_TRUE(WaitFor([&] { return ListEdgeEndsWhite(); }, kPeerWaitMs));
    }
    // The pointer's move and the click reach the X server in this order on
    // one connection. (xdotool's --sync would wait 15 s for a move when the
    // pointer is there already, as on the second click on Add.)
    int Click(int x, int y) const
    {
        return vault::testing::Run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
                                    "click", "1"});
    }
    // The pixels of the file list's left edge as shown; empty when they
    // could not be read.
    std::string ListEdge() const
    {
        const fs::path shot = root / "list.ppm";
        return GrabWindow(window, shot, kListEdge) ? ReadText(shot) : std::string();
    }
    // The pixels of the Start button's text as shown, the pointer away.
    std::string StartButton() const
    {
        const fs::path shot = root / "start.ppm";
        vault::testing::Run(
            {"xdotool", "mousemove", "--window", window, std::to_string(kRestX), std::to_string(kRestY)});
        return GrabWindow(window, shot, kStartText) ? ReadText(shot) : std::string();
    }
    // Whether the last pixel of the list's left edge, below any row the
    // tests add, is white: the last three bytes of the picture.
    bool ListEdgeEndsWhite() const
    {
        const std::string edge = ListEdge();
        return edge.size() >= 3 && edge.compare(edge.size() - 3, 3, "\xff\xff\xff") == 0;
    }
    // Adds each file through the file dialog, typing its path, and waits
    // for its row in the list: a click that comes while the program is
    // still closing the dialog can be lost, as the Start button's was on a
    // loaded machine.
    void Add(const std::vector<fs::path>& sources)
    {
        for (const fs::path& source : sources) {
            const std::string before = ListEdge();
            ASSERT_FALSE(before.empty());
            ASSERT_EQ(Click(kAddX, kAddY), 0);
            const std::string files =
                SearchWindow({"--sync", "--onlyvisible", "--name", "^打开$"});  // Qt's title, in Chinese
            ASSERT_FALSE(files.empty());
            ASSERT_TRUE(TypeIntoChooser(files, source.string(), kPeerWaitMs));
            ASSERT_EQ(vault::testing::Run({"xdotool", "key", "Return"}), 0);
            ASSERT_TRUE(WaitFor([&] { return WindowGone(files); }, kPeerWaitMs));
            ASSERT_TRUE(WaitFor(
                [&] {
                    const std::string now = ListEdge();
                    return !now.empty() && now != before;
                },
                kPeerWaitMs))
                << source;
        }
    }

    fs::path root;
    fs::path out;
    std::unique_ptr<PeerProcess> program;
    std::string window;
};

TEST_F(ConvboxDesktop, TheOperatorConvertsThreeFiles)
{
    std::vector<fs::path> sources;
    for (const char* name : {"front.h264", "yard.h264", "gate.h264"}) {
        sources.push_back(root / "src" / name);
        ASSERT_TRUE(vault::testing::WriteRecording(sources.back(), vault::testing::StreamShape{}));
    }
    Start();
    Add(sources);
    // The Start button as it reads "Start", to know when a run has ended.
    const std::string idleStart = StartButton();
    ASSERT_FALSE(idleStart.empty());
    ASSERT_EQ(Click(kStartX, kStartY), 0);

    const fs::path day = out / ("AVI_" + Today());
    for (const char* name : {"front.avi", "yard.avi", "gate.avi"})
        EXPECT_TRUE(WaitFor([&] { return Probes(day / name); }, kPeerWaitMs)) << name << "\n"
                                                                              << program->Output();

    // Once the run has ended, MP4 (the format box's last entry), then
    // Start: the list again, into the MP4 folder of the day.
    ASSERT_TRUE(WaitFor([&] { return StartButton() == idleStart; }, kPeerWaitMs)) << "the run did not end";
    ASSERT_EQ(Click(kFormatX, kFormatY), 0);
    ASSERT_EQ(vault::testing::Run({"xdotool", "key", "End", "Return"}), 0);
    const fs::path mp4Day = out / ("MP4_" + Today());
    ASSERT_EQ(Click(kStartX, kStartY), 0);
    for (const char* name : {"front.mp4", "yard.mp4", "gate.mp4"})
        EXPECT_TRUE(WaitFor([&] { return Probes(mp4Day / name); }, kPeerWaitMs)) << name << "\n"
                                                                                 << program->Output();
    EXPECT_FALSE(fs::exists(day / "front.mp4"));

    ASSERT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "convbox.png"));

    // Closed as the operator does, through the window manager.
    const std::string shown =
        SearchWindow({"--sync", "--onlyvisible", "--name", "^Convbox$"});
    ASSERT_TRUE(ActivateWindow(shown));
    ASSERT_EQ(vault::testing::Run({"xdotool", "key", "alt+F4"}), 0);
    EXPECT_EQ(program->Wait(), 0);
}

// The keys of the windows over the program's, which swallows Esc and Enter
// itself: Esc closes the file dialog of Add and the folder dialog of the
// output folder, and the box that Open shows when the output folder cannot
// be made closes on Esc and on Enter.
TEST_F(ConvboxDesktop, EscAndEnterAnswerTheDialogsAndTheBoxOverTheWindow)
{
    const fs::path blocker = root / "blocker";
    const std::string text = "a file where the output folder's parent would be";
    WriteFile(blocker, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    WritePrivateProfileString("Convbox", "OutPath", (blocker / "out").c_str(), Config());
    Start();
    const std::vector<std::uint32_t> known = ProgramWindows("", program->Pid());
    struct Case {
        const char* name;
        int x, y;  // the button that brings the window
        const char* key;
    };
    const Case cases[] = {
        {"Add's file dialog, Esc", kAddX, kAddY, "Escape"},
        {"the output folder's dialog, Esc", kBrowseX, kFolderY, "Escape"},
        {"Open's box, Esc", kOpenX, kFolderY, "Escape"},
        {"Open's box, Enter", kOpenX, kFolderY, "Return"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ActivateWindow(window));
        ASSERT_EQ(Click(c.x, c.y), 0);
        std::uint32_t shown = 0;
        ASSERT_TRUE(WaitFor([&] { return (shown = NewProgramWindow(program->Pid(), known)) != 0; }, kPeerWaitMs));
        ASSERT_TRUE(ActivateWindow(std::to_string(shown)));
        ASSERT_EQ(vault::testing::Run({"xdotool", "key", c.key}), 0);
        if (!WaitFor([&] { return WindowGone(std::to_string(shown)); }, kPeerWaitMs)) {
            ADD_FAILURE() << c.key << " left it open";
            ASSERT_TRUE(ActivateWindow(std::to_string(shown)));
            ASSERT_EQ(vault::testing::Run({"xdotool", "key", "alt+F4"}), 0);
            ASSERT_TRUE(WaitFor([&] { return WindowGone(std::to_string(shown)); }, kPeerWaitMs));
        }
    }
    EXPECT_FALSE(program->Ended()) << "the program runs on";
}

// The operator types an output folder and minimises Convbox; AVI conversion
// asked for again (a second start, as the Client's starter makes when it
// finds no window) brings the first window up, holding the folder, and
// ends; closing the window saves the folder.
TEST_F(ConvboxDesktop, ASecondStartBringsTheFirstUpWithItsFolder)
{
    Start();
    const fs::path typed = root / "elsewhere";
    ASSERT_EQ(Click(kOutputX, kOutputY), 0);
    ASSERT_EQ(vault::testing::Run({"xdotool", "key", "ctrl+a", "type", "--delay", "20", typed.string()}), 0);
    ASSERT_EQ(vault::testing::Run({"xdotool", "windowminimize", "--sync", window}), 0);

    PeerProcess::Options options = PeerProcess::Options::LogTo(root / "second.log");
    options.env = {"QT_QPA_PLATFORM=xcb"};
    PeerProcess second({CONVBOX_EXE}, options);
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    EXPECT_NE(second.Output().find("runs already"), std::string::npos) << second.Output();
    EXPECT_TRUE(WaitFor([&] { return SearchWindow({"--onlyvisible", "--name", "^Convbox$"}) == window; },
                        kPeerWaitMs));
    EXPECT_TRUE(WaitForScreenAtRest(root / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "convbox_raised.png"));

    ASSERT_TRUE(ActivateWindow(window));
    ASSERT_EQ(vault::testing::Run({"xdotool", "key", "alt+F4"}), 0);
    EXPECT_EQ(program->Wait(), 0);
    EXPECT_EQ(GetPrivateProfileString("Convbox", "OutPath", "", Config()), typed.string());
}

// A service manager's stop in the middle of a long conversion: the close
// steps run (the conversion stops, the output folder is saved) and the
// program ends within seconds.
TEST_F(ConvboxDesktop, SigtermWhileConvertingEndsWithinSecondsWithTheCloseSteps)
{
    const fs::path source = root / "src" / "long.h264";
    vault::testing::StreamShape shape;
    shape.seconds = 120;
    ASSERT_TRUE(vault::testing::WriteRecording(source, shape));
    Start();
    Add({source});
    ASSERT_EQ(Click(kStartX, kStartY), 0);
    const fs::path output = out / ("AVI_" + Today()) / "long.avi";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(output); }, kPeerWaitMs)) << program->Output();
    WritePrivateProfileString("Convbox", "OutPath", "", Config());

    const PeerProcess::Ending end = program->Terminate();
    EXPECT_EQ(end.status, 0) << program->Output();
    EXPECT_LE(end.took, tarvo::testsupport::kTermBound);
    EXPECT_EQ(GetPrivateProfileString("Convbox", "OutPath", "", Config()), out.string());

    if (TermExitReportAsked()) {
        // The anchor: the same program shown, converting nothing.
        ASSERT_NO_FATAL_FAILURE(Start());
        ReportTermExit("convbox", end.took, program->Terminate().took);
    }
}

}  // namespace
