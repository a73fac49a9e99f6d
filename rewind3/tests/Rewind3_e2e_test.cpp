// The real rewind3 program on an X server managed by openbox: started as
// the desktop opens a record file, the file plays in the pop-up pane (its
// picture is on the screen), Space pauses it as a user does (xdotool), and
// the Client's start with "-Soft-ID=7&CHANNEL=3" runs beside it. A screen
// shot is kept as <build>/artifacts/rewind3.png, one of the pane's speed
// pop-up as rewind3_speed.png.
//
// GuiStall: for 30 s the operator searches the records of a recorder that
// accepts and never answers, again each time the failure's message box is
// closed; likewise asks a silent record file server for its channels. The
// window answers all along. And the program ends at once while its page
// waits on a silent name server; the replay of a recorder known by name
// starts while the name server is silent, and the window answers all
// along.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ipc/IpcClient.h"
#include "media/tests/MediaPeer.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "playback/tests/RecordRoots.h"
#include "rewind3/tests/Rewind3Process.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/ConnectLoopback.h"
#include "support/GuiStall.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"

namespace {

using rewind3::testing::Rewind3Home;
using rewind3::testing::Rewind3Process;
using tarvo::testsupport::ColoursShown;
using tarvo::testsupport::KeepScreenShot;
using tarvo::testsupport::SearchWindow;
using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 60000;     // a loaded machine answers late, not never
constexpr int kMenuBarHeight = 24;  // about; a button is 28 pixels high

// The size of an X window (its client area); false when it could not be read.
bool WindowSize(const std::string& window, const std::filesystem::path& out, int& width, int& height)
{
    if (devlink::testing::Run({"xdotool", "getwindowgeometry", "--shell", window}, out) != 0)
        return false;
    const auto bytes = devlink::testing::ReadFile(out);
    const std::string text(bytes.begin(), bytes.end());
    const auto value = [&](const char* key) {
        const auto at = text.find(key);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + std::strlen(key));
    };
    width = value("WIDTH=");
    height = value("HEIGHT=");
    return true;
}

// The size of the frame; true once it is maximised.
bool Maximised(const std::string& frame, const std::filesystem::path& out, int& width, int& height)
{
    return WindowSize(frame, out, width, height) && width > 1000 && height > 400;
}

// What the window manager framed the window with, as _NET_FRAME_EXTENTS
// reads ("0, 0, 0, 0" for none); empty when it could not be read.
std::string FrameExtents(const std::string& window, const std::filesystem::path& out)
{
    if (devlink::testing::Run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}, out) != 0)
        return {};
    const auto bytes = devlink::testing::ReadFile(out);
    std::string text(bytes.begin(), bytes.end());
    const auto at = text.find("= ");
    if (at == std::string::npos)
        return text.find("not found") != std::string::npos ? "0, 0, 0, 0" : std::string();
    text = text.substr(at + 2);
    return text.substr(0, text.find('\n'));
}

// The program's frame once it shows maximised: its window and client
// size. The program's windows of that name are looked at again each time:
// the first one listed need not be the frame.
bool WaitForMaximisedFrame(pid_t pid, const std::filesystem::path& out, std::string& frame, int& width, int& height)
{
    return WaitFor(
        [&] {
            for (const std::string& w :
                 tarvo::testsupport::SearchWindows({"--onlyvisible", "--pid", std::to_string(pid), "--name", "^Rewind3$"}))
                if (Maximised(w, out, width, height)) {
                    frame = w;
                    return true;
                }
            return false;
        },
        kWait_ms);
}

// Cam, device 7 of the system database, and a recording of its channel 3
// begun at `begin` and last written at `end`, on drive D of the home.
void AddCamsRecording(Rewind3Home& home, std::time_t begin, std::time_t end)
{
    {
        tarvo::store::ConnectionHandle db;
        ASSERT_EQ(tarvo::store::OpenDatabaseConnection(db, (home.Home() / "Data" / "system data.accdb").string(),
                                                       tarvo::store::GetStoreSettings().password),
                  1);
        ASSERT_EQ(tarvo::store::ExecuteSql(db, "INSERT INTO [Device] (ID, Type, Name) VALUES (7, 1, 'Cam')"), 1);
        tarvo::store::CloseDatabaseConnection(db);
    }
    const std::filesystem::path drive = home.Home() / "drive_D";
    ASSERT_TRUE(tarvo::paths::SetRecordDriveRoot('D', drive));
    const std::filesystem::path folder = drive / "Record" / "Normal" / playback::testing::DateFolderOf(begin);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file =
        folder / ("Cam(10.0.0.5_554)_3_" + playback::testing::NameStampOf(begin) + ".h264");
    std::filesystem::copy_file(home.Record(), file);
    const timespec times[2] = {{end, 0}, {end, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// Clicks the point of the frame for at least 30 s, again each time the
// failure's message box of the click before has come and been answered;
// gives the number of boxes. A request that blocked the GUI thread would
// show in the pings of the probe beside it.
int FailAgainFor30s(std::uint32_t frame, pid_t pid, int x, int y)
{
    using namespace tarvo::testsupport;
    const std::vector<std::uint32_t> shown = ProgramWindows("", pid);
    const auto start = std::chrono::steady_clock::now();
    int failures = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (RunProgram({"xdotool", "mousemove", "--sync", "--window", std::to_string(frame), std::to_string(x),
                        std::to_string(y), "click", "1"}) != 0)
            return failures;
        std::uint32_t failure = 0;
        if (!WaitFor([&] { return (failure = NewProgramWindow(pid, shown)) != 0; }, kWait_ms) ||
            !AnswerMessageBox(failure) || !WaitFor([&] { return NewProgramWindow(pid, shown) == 0; }, kWait_ms))
            return failures;
        ++failures;
    }
    return failures;
}

TEST(Rewind3Desktop, ARecordFilePlaysInThePopupPaneBesideTheClientsStart)
{
    Rewind3Home home("rewind3_e2e", 60);
    ASSERT_TRUE(home.Ready());
    const std::string record = home.Record().string();

    Rewind3Process program({record}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return bool(ipc::IpcClient::findWindow("#32770", record)); }, kWait_ms));
    // The pane is on the screen (viewable, under the window manager's frame).
    std::string pane;
    const auto paneShown = [&] {
        pane = SearchWindow({"--onlyvisible", "--name", "record\\.h264$"});
        return !pane.empty();
    };
    ASSERT_TRUE(WaitFor(paneShown, kWait_ms));

    // The pattern's colours on the screen, in the pane's video area.
    const auto paneShot = home.Home() / "pane.png";
    auto colours = [&] { return ColoursShown(pane, "300x200+20+20", paneShot); };
    EXPECT_TRUE(WaitFor([&] { return colours() > 50; }, kWait_ms)) << colours() << " colours";

    // The speed button opens the speed pop-up above it: 40 x 180 pixels,
    // a thin border of its own and no window-manager frame. Its "1x" row
    // keeps the normal speed and closes it.
    const auto out = home.Home() / "xdotool.out";
    int paneWidth = 0, paneHeight = 0;
    ASSERT_TRUE(WindowSize(pane, out, paneWidth, paneHeight));
    ASSERT_EQ(devlink::testing::Run({"xdotool", "mousemove", "--sync", "--window", pane, "270",
                                     std::to_string(paneHeight - 15), "click", "1"}),
              0);
    std::string popup;
    const auto popupShown = [&] {
        for (const std::string& w : tarvo::testsupport::SearchWindows({"--onlyvisible", "--pid",
                                                                       std::to_string(program.pid())})) {
            int w0 = 0, h0 = 0;
            if (w != pane && WindowSize(w, out, w0, h0) && h0 == 180) {
                popup = w;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(popupShown, kWait_ms));
    int popupWidth = 0, popupHeight = 0;
    ASSERT_TRUE(WindowSize(popup, out, popupWidth, popupHeight));
    // 40 px, or as wide as its widest speed ("1/16x") needs in the font.
    EXPECT_GE(popupWidth, 40);
    EXPECT_LE(popupWidth, 80);
    EXPECT_EQ(FrameExtents(popup, out), "0, 0, 0, 0");
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "rewind3_speed.png"));
    ASSERT_EQ(devlink::testing::Run({"xdotool", "mousemove", "--sync", "--window", popup, "20", "90", "click", "1"}), 0);
    EXPECT_TRUE(WaitFor([&] { return tarvo::testsupport::WindowGone(popup); }, kWait_ms));

    // Space pauses the pane: the picture stays.
    ASSERT_TRUE(tarvo::testsupport::ActivateWindow(pane));
    ASSERT_EQ(devlink::testing::Run({"xdotool", "key", "space"}), 0);

    Rewind3Process client({"-Soft-ID=7&CHANNEL=3"}, {"QT_QPA_PLATFORM=xcb"});
    // Both frames carry the same text; the second program is there once it
    // has published its windows.
    const auto published = [&] {
        for (const ipc::RunningProgram& p : ipc::IpcClient::runningPrograms())
            if (p.pid == client.pid())
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return published() || client.WaitForExit(0) != -1; }, kWait_ms));
    EXPECT_EQ(client.WaitForExit(0), -1) << "the Client's start runs";
    // Its frame takes the focus when it is shown; the pane is raised after.
    ASSERT_TRUE(WaitFor(
        [&] {
            return !tarvo::testsupport::SearchWindows({"--onlyvisible", "--pid", std::to_string(client.pid())})
                        .empty();
        },
        kWait_ms));
    ASSERT_TRUE(tarvo::testsupport::ActivateWindow(pane));
    EXPECT_GT(colours(), 50) << "the paused picture";

    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "rewind3.png"));
}

}  // namespace

namespace {

// The Client's start for a device's channel: the query page has channel 3
// of encoder 7 ticked; the search button finds today's local recordings, the play
// button of the bar plays the found file in the channel's pane. A screen
// shot is kept as <build>/artifacts/rewind3_playback.png.
TEST(Rewind3Desktop, TheClientsChannelIsSearchedAndPlaysInTheForm)
{
    Rewind3Home home("rewind3_forms_e2e", 60);
    ASSERT_TRUE(home.Ready());
    // A recording of Cam's channel 3 earlier today, a minute long.
    const std::time_t begin = playback::testing::EarlierToday(90);
    ASSERT_NO_FATAL_FAILURE(AddCamsRecording(home, begin, begin + 60));

    const auto out = home.Home() / "command.out";
    Rewind3Process program({"-Soft-ID=7&CHANNEL=3"}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    // The frame's client area (maximised: the menu bar on top, the time
    // bars in the bottom 200 pixels, the query page in the left 332).
    std::string frame;
    int width = 0, height = 0;
    ASSERT_TRUE(WaitForMaximisedFrame(program.pid(), out, frame, width, height));
    ASSERT_TRUE(tarvo::testsupport::ActivateWindow(frame));

    // Points within the frame's client area: the window's size is exact,
    // its position on the screen not (the window manager's frame).
    const int formBottom = height - 200;
    const std::string playX = std::to_string(332 + 23);
    const std::string playY = std::to_string(formBottom - 15);
    const auto videoShot = home.Home() / "video.png";
    const std::string crop = "300x200+" + std::to_string(332 + 100) + "+" + std::to_string(80);
    auto colours = [&] { return ColoursShown(frame, crop, videoShot); };
    // The page's search button (below the menu bar, 556 pixels down the
    // page) searches; the play button then starts the clock. Alt+S is not
    // used: it names the system menu as well, and which of the two takes it
    // depends on where the keyboard focus is.
    const std::string searchX = std::to_string(10 + 48);
    const std::string searchY = std::to_string(kMenuBarHeight + 556 + 14);
    EXPECT_TRUE(WaitFor(
        [&] {
            devlink::testing::Run({"xdotool", "mousemove", "--window", frame, searchX, searchY, "click", "1"});
            devlink::testing::Run({"xdotool", "mousemove", "--window", frame, playX, playY, "click", "1"});
            return WaitFor([&] { return colours() > 50; }, 20000);
        },
        2 * kWait_ms))
        << colours() << " colours in the channel's pane";

    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "rewind3_playback.png"));

    // Ending it while the channel plays closes the pane's stream in its
    // own close: a clean exit, with no sanitizer report.
    const int ended = program.End();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "wait status " << ended;
}

// The program's windows of Qt's own and of its menus as they come, for
// the keyboard test below.
class ShownWindows {
public:
    ShownWindows(pid_t pid, std::filesystem::path scratch) : m_pid(pid), m_scratch(std::move(scratch)) {}
    // A window shown since the last call, by the program; 0 when none came.
    std::uint32_t Next()
    {
        std::uint32_t shown = 0;
        WaitFor([&] { return (shown = tarvo::testsupport::NewProgramWindow(m_pid, m_known)) != 0; }, kWait_ms);
        if (shown != 0)
            m_known.push_back(shown);
        return shown;
    }
    void Forget() { m_known = tarvo::testsupport::ProgramWindows("", m_pid); }
    // True for a window the window manager frames (a dialog or a box), false
    // for a pop-up menu.
    bool Framed(std::uint32_t window) { return FrameExtents(std::to_string(window), m_scratch) != "0, 0, 0, 0"; }
    std::string Name(std::uint32_t window)
    {
        if (devlink::testing::Run({"xdotool", "getwindowname", std::to_string(window)}, m_scratch) != 0)
            return {};
        const auto bytes = devlink::testing::ReadFile(m_scratch);
        std::string name(bytes.begin(), bytes.end());
        return name.substr(0, name.find('\n'));
    }

private:
    pid_t m_pid;
    std::filesystem::path m_scratch;
    std::vector<std::uint32_t> m_known;
};

// The keyboard, as an operator meets it, in English: Esc closes the box of
// the query page's search (no channel ticked) and the file dialog of its
// open button; Alt+S opens the System menu, not the page's search whose
// access key is S too, and S in it opens Settings; there the folder
// chooser of the snapshot folder closes on Esc, and Esc then closes
// Settings. Each step that fails is finished another way, so that the
// steps after it are tried too. A screen shot of the open menu is kept as
// <build>/artifacts/rewind3_menu.png.
TEST(Rewind3Desktop, EscAltAndMenuLettersReachTheirWindows)
{
    using tarvo::testsupport::ActivateWindow;
    using tarvo::testsupport::RunProgram;
    using tarvo::testsupport::WindowGone;
    Rewind3Home home("rewind3_keys_e2e");
    ASSERT_TRUE(home.Ready());
    const auto out = home.Home() / "command.out";
    Rewind3Process program({}, {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    ASSERT_GT(program.pid(), 0);
    std::string frame;
    int width = 0, height = 0;
    ASSERT_TRUE(WaitForMaximisedFrame(program.pid(), out, frame, width, height));
    const auto click = [](const std::string& window, int x, int y) {
        return RunProgram({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y),
                           "click", "1"});
    };
    const auto key = [](const std::string& keys) { return RunProgram({"xdotool", "key", keys}); };
    // Where a key goes to: the window, active.
    const auto pressIn = [&](std::uint32_t window, const std::string& keys) {
        return ActivateWindow(std::to_string(window)) && key(keys) == 0;
    };
    const auto gone = [](std::uint32_t window) {
        return WaitFor([&] { return WindowGone(std::to_string(window)); }, kWait_ms);
    };
    ShownWindows windows(program.pid(), home.Home() / "windows.out");
    windows.Forget();
    // The page's buttons below the menu bar (dlg131.ui): search, open.
    const int buttonsY = kMenuBarHeight + 556 + 14;

    ASSERT_EQ(click(frame, 10 + 48, buttonsY), 0);
    const std::uint32_t box = windows.Next();
    ASSERT_NE(box, 0u) << "no box for a search without channels";
    ASSERT_TRUE(pressIn(box, "Escape"));
    if (!gone(box)) {
        ADD_FAILURE() << "Esc left the search's box open";
        ASSERT_TRUE(tarvo::testsupport::AnswerMessageBox(box));
    }

    ASSERT_EQ(click(frame, 118 + 48, buttonsY), 0);
    const std::uint32_t files = windows.Next();
    ASSERT_NE(files, 0u) << "no file dialog";
    ASSERT_TRUE(pressIn(files, "Escape"));
    if (!gone(files)) {
        ADD_FAILURE() << "Esc left the file dialog open";
        ASSERT_TRUE(pressIn(files, "alt+F4"));
    }

    // Alt+S with the focus in the page: the System menu, a pop-up without
    // a frame; the search's box would be framed.
    ASSERT_EQ(click(frame, 10 + 100, kMenuBarHeight + 600), 0);  // the page, beside its buttons
    ASSERT_TRUE(pressIn(std::stoul(frame), "alt+s"));
    std::uint32_t menu = windows.Next();
    ASSERT_NE(menu, 0u) << "Alt+S opened nothing";
    if (windows.Framed(menu)) {
        ADD_FAILURE() << "Alt+S pressed the search button (\"" << windows.Name(menu) << "\" came)";
        ASSERT_TRUE(pressIn(menu, "alt+F4"));  // the window manager's close
        ASSERT_TRUE(gone(menu));
        ASSERT_EQ(click(frame, 30, kMenuBarHeight / 2), 0);  // the System title
        menu = windows.Next();
        ASSERT_NE(menu, 0u);
    }

    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "rewind3_menu.png"));

    // S chooses "&Settings": a framed window in place of the menu.
    ASSERT_EQ(key("s"), 0);
    std::uint32_t settings = windows.Next();
    if (settings == 0 || !windows.Framed(settings)) {
        ADD_FAILURE() << "S in the System menu chose nothing";
        // Topmost, Full screen, the line, Settings.
        ASSERT_EQ(RunProgram({"xdotool", "key", "Down", "Down", "Down", "Return"}), 0);
        settings = windows.Next();
    }
    ASSERT_NE(settings, 0u) << "no Settings";
    ASSERT_TRUE(gone(menu));

    // The snapshot folder's browse button (dlg184.ui, the page at the
    // dialog's top left), its chooser, Esc, then Esc again.
    ASSERT_EQ(click(std::to_string(settings), 370 + 18, 54 + 12), 0);
    const std::uint32_t chooser = windows.Next();
    ASSERT_NE(chooser, 0u) << "no folder chooser";
    ASSERT_TRUE(pressIn(chooser, "Escape"));
    if (!gone(chooser)) {
        ADD_FAILURE() << "Esc left the folder chooser open";
        ASSERT_TRUE(pressIn(chooser, "alt+F4"));
        ASSERT_TRUE(gone(chooser));
    }
    ASSERT_TRUE(pressIn(settings, "Escape"));
    if (!gone(settings)) {
        ADD_FAILURE() << "Esc after the chooser left Settings open";
        ASSERT_TRUE(pressIn(settings, "Tab"));
        ASSERT_TRUE(pressIn(settings, "Escape"));
        ASSERT_TRUE(gone(settings));
    }
}

// How many pixels of one line of the window are neither the time bars'
// background nor their grid: the records drawn on it.
int RecordPixels(const std::string& window, int x, int y, int width, const std::filesystem::path& scratch)
{
    if (!tarvo::testsupport::GrabWindow(window, scratch, std::to_string(width) + "x1+" + std::to_string(x) + "+" + std::to_string(y)))
        return -1;
    const auto bytes = devlink::testing::ReadFile(scratch);
    const std::string ppm(bytes.begin(), bytes.end());
    // "P6 <width> <height> <largest value>", one blank, then the pixels:
    // one byte a colour, or two (the higher first) for a value above 255.
    std::istringstream header(ppm);
    std::string magic;
    int w = 0, h = 0, largest = 0;
    header >> magic >> w >> h >> largest;
    if (magic != "P6" || largest <= 0)
        return -1;
    const std::size_t size = largest > 255 ? 2 : 1;
    int count = 0;
    for (std::size_t at = static_cast<std::size_t>(header.tellg()) + 1; at + 3 * size <= ppm.size(); at += 3 * size) {
        const auto value = [&](int colour) { return static_cast<unsigned char>(ppm[at + colour * size]); };
        const bool background = value(0) == 0xDE && value(1) == 0xDE && value(2) == 0xDE;
        const bool grid = value(0) == 0x16 && value(1) == 0x16 && value(2) == 0x16;
        if (!background && !grid)
            ++count;
    }
    return count;
}

// A recording from 02:30 to 03:30 today, on the 3-hour zoom: its window
// 0-3 shows its first half; the page button moves by half a page, so that
// the next window (1-4) shows it whole (rewind3_pages.png).
TEST(Rewind3Desktop, ThePageButtonShowsARecordAcrossThePageEdgeWhole)
{
    Rewind3Home home("rewind3_pages_e2e", 4);
    ASSERT_TRUE(home.Ready());
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 2;
    local.tm_min = 30;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t begin = std::mktime(&local);
    ASSERT_NO_FATAL_FAILURE(AddCamsRecording(home, begin, begin + 3600));

    const auto out = home.Home() / "command.out";
    Rewind3Process program({"-Soft-ID=7&CHANNEL=3"}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    std::string frame;
    int width = 0, height = 0;
    ASSERT_TRUE(WaitForMaximisedFrame(program.pid(), out, frame, width, height));
    ASSERT_TRUE(tarvo::testsupport::ActivateWindow(frame));
    // The time-bar form: the bottom 200 pixels right of the 332 of the
    // query page; its bars from 100 pixels in to 30 before its end, below
    // the 24 of the scale; the first row's records 20 pixels below that.
    const int formTop = height - 200;
    const int barLeft = 332 + 100;
    const int barWidth = width - 30 - barLeft;
    const int rowY = formTop + 24 + 20;
    const auto line = home.Home() / "line.ppm";
    const auto click = [&](int x, int y) {
        return devlink::testing::Run(
            {"xdotool", "mousemove", "--sync", "--window", frame, std::to_string(x), std::to_string(y), "click", "1"});
    };
    // Search (the page's button), then the zoom of 3 hours (the form's box
    // at its top left, its fourth entry).
    const std::string searchX = std::to_string(10 + 48);
    const std::string searchY = std::to_string(kMenuBarHeight + 556 + 14);
    EXPECT_TRUE(WaitFor(
        [&] {
            devlink::testing::Run({"xdotool", "mousemove", "--window", frame, searchX, searchY, "click", "1"});
            return WaitFor([&] { return RecordPixels(frame, barLeft, rowY, barWidth, line) > 0; }, 5000);
        },
        kWait_ms));
    ASSERT_EQ(click(332 + 30, formTop + 10), 0);
    ASSERT_EQ(devlink::testing::Run({"xdotool", "key", "End", "Return"}), 0);
    // 02:30 to 03:00 of the window 0-3: a sixth of the bars.
    EXPECT_TRUE(WaitFor(
        [&] {
            const int shown = RecordPixels(frame, barLeft, rowY, barWidth, line);
            return shown > barWidth / 8 && shown < barWidth / 4;
        },
        kWait_ms))
        << RecordPixels(frame, barLeft, rowY, barWidth, line) << " of " << barWidth;
    // The later page: the whole hour, a third of the bars.
    ASSERT_EQ(click(width - 15, formTop + 12), 0);
    EXPECT_TRUE(WaitFor([&] { return RecordPixels(frame, barLeft, rowY, barWidth, line) > barWidth / 4; }, kWait_ms))
        << RecordPixels(frame, barLeft, rowY, barWidth, line) << " of " << barWidth;
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "rewind3_pages.png"));
}

// System > Settings: the capture folder's browse button opens the folder
// browser on the field's folder (above its leaf "Capture"), so that taking
// the folder it shows (Return) leaves the field as it was
// (rewind3_browse.png).
TEST(Rewind3Desktop, TheFolderBrowserOpensOnTheFieldsFolder)
{
    using namespace tarvo::testsupport;
    Rewind3Home home("rewind3_browse_e2e");
    ASSERT_TRUE(home.Ready());
    // The playback programs' settings, with their default capture folder.
    const std::filesystem::path settings = home.Home() / "Data" / "Rewind.ini";
    const std::string capture = (home.Home() / "Capture").string();
    Rewind3Process program({}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    const std::uint32_t frame = FindProgramWindow("^Rewind3$", program.pid());
    ASSERT_NE(frame, 0u);
    const std::string window = std::to_string(frame);
    const auto click = [](const std::string& w, int x, int y) {
        return devlink::testing::Run(
            {"xdotool", "mousemove", "--sync", "--window", w, std::to_string(x), std::to_string(y), "click", "1"});
    };
    // The menu "System" on the left of the menu bar, its third entry
    // "Settings" below it.
    constexpr int kSettingsItemY = 79;
    // The dialog is the program's window of its size (420 x 150), not the
    // menu's.
    const auto out = home.Home() / "xdotool.out";
    const auto settingsDialog = [&] {
        for (const std::string& w : SearchWindows({"--onlyvisible", "--pid", std::to_string(program.pid())})) {
            int width = 0, height = 0;
            if (WindowSize(w, out, width, height) && width == 420 && height == 150)
                return std::stoul(w);
        }
        return 0ul;
    };
    std::uint32_t dialog = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            devlink::testing::Run({"xdotool", "key", "Escape", "Escape"});
            ActivateWindow(window);
            click(window, 38, kMenuBarHeight / 2);
            click(window, 65, kSettingsItemY);
            return WaitFor([&] { return (dialog = static_cast<std::uint32_t>(settingsDialog())) != 0; }, 5000);
        },
        kWait_ms));
    // The capture folder's "..." (dialog 184 on 188), then the browser.
    const std::vector<std::uint32_t> withDialog = ProgramWindows(".*", program.pid());
    ASSERT_EQ(click(std::to_string(dialog), 388, 66), 0);
    std::uint32_t browser = 0;
    ASSERT_TRUE(WaitFor([&] { return (browser = NewProgramWindow(program.pid(), withDialog)) != 0; }, kWait_ms));
    ASSERT_TRUE(WaitForScreenAtRest(home.Home() / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "rewind3_browse.png"));
    ASSERT_EQ(devlink::testing::Run({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(WaitFor([&] { return WindowGone(std::to_string(browser)); }, kWait_ms));
    ASSERT_EQ(click(std::to_string(dialog), 269, 129), 0);  // OK
    ASSERT_TRUE(WaitFor([&] { return WindowGone(std::to_string(dialog)); }, kWait_ms));
    EXPECT_EQ(GetPrivateProfileString("Capture", "Path", "", settings), capture);
}

// The stall cases: a devsim that accepts and never answers, Rewind3 on a
// home of the test's own, maximised, its idle answers measured; then 30 s
// of failing again at a button while a probe pings the window.
class GuiStall : public ::testing::Test {
protected:
    GuiStall() : m_home(std::string("rewind3_stall_") + ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
    }

    // The devsim as one peer of `kind` ("recorder", "record-server"); its
    // port.
    void StartSilentDevsim(const std::string& kind, std::string& port)
    {
        ASSERT_TRUE(m_home.Ready());
        m_devsim.emplace(std::vector<std::string>{DEVSIM_EXE, "--silent", "-1", "--" + kind, "0"});
        const auto line = m_devsim->WaitForLine(kind + " ");
        ASSERT_TRUE(line) << m_devsim->Output();
        port = line->substr(line->rfind(':') + 1);
        ASSERT_TRUE(m_devsim->WaitForLine("ready"));
    }

    // The environment of a program whose name server is silent for `host`
    // while `gate` exists (tests/support/SilentSystem.cpp).
    static std::vector<std::string> SilentNameServer(const std::filesystem::path& gate, const std::string& host)
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {"LD_PRELOAD=" SILENT_SYSTEM_LIB, "TARVO_SILENT_GATE=" + gate.string(), "TARVO_SILENT_HOST=" + host,
                // Our library is preloaded before the sanitizer's.
                std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    }

    void StartMaximised(const std::vector<std::string>& args, std::vector<std::string> env = {})
    {
        env.push_back("QT_QPA_PLATFORM=xcb");
        m_program.emplace(args, env);
        ASSERT_GT(m_program->pid(), 0);
        m_frame = tarvo::testsupport::FindProgramWindow("^Rewind3$", m_program->pid());
        ASSERT_NE(m_frame, 0u);
        int width = 0, height = 0;
        ASSERT_TRUE(WaitFor(
            [&] { return Maximised(std::to_string(m_frame), m_home.Home() / "command.out", width, height); },
            kWait_ms));
        m_idle = tarvo::testsupport::MeasureIdleGui(m_frame);
    }

    // 30 s of failing again at the button at (x, y) of the frame: the
    // window answers all along.
    void ExpectAnsweringWhileFailing(const char* name, int x, int y)
    {
        using namespace tarvo::testsupport;
        GuiStallProbe probe(m_frame);
        const int failures = FailAgainFor30s(m_frame, m_program->pid(), x, y);
        const GuiStallFigures busy = probe.Stop();
        ReportGuiStall(name, m_idle, busy);
        EXPECT_LT(busy.longestMs, kGuiAnswerMs);
        EXPECT_EQ(busy.answered, busy.pings);
        EXPECT_GE(failures, 2);
    }

    Rewind3Home m_home;
    std::optional<tarvo::testsupport::PeerProcess> m_devsim;
    std::optional<Rewind3Process> m_program;
    std::uint32_t m_frame = 0;
    tarvo::testsupport::GuiStallFigures m_idle;
};

TEST_F(GuiStall, Rewind3SearchesASilentRecorder)
{
    std::string port;
    ASSERT_NO_FATAL_FAILURE(StartSilentDevsim("recorder", port));
    {
        tarvo::store::ConnectionHandle db;
        ASSERT_EQ(tarvo::store::OpenDatabaseConnection(db, (m_home.Home() / "Data" / "system data.accdb").string(),
                                                       tarvo::store::GetStoreSettings().password),
                  1);
        ASSERT_EQ(tarvo::store::ExecuteSql(db, "INSERT INTO [Device] (ID, Type, Host, Name, HttpPort) "
                                               "VALUES (7, 5, '127.0.0.1', 'Silent', " +
                                                   port + ")"),
                  1);
        tarvo::store::CloseDatabaseConnection(db);
    }
    // Its channel 3 ticked in the page's device tree.
    ASSERT_NO_FATAL_FAILURE(StartMaximised({"-Soft-ID=7&CHANNEL=3"}));
    // The page's search button, below the menu bar (see above).
    ExpectAnsweringWhileFailing("rewind3-recorder-query", 10 + 48, kMenuBarHeight + 556 + 14);
}

TEST_F(GuiStall, Rewind3AsksASilentRecordFileServerForItsChannels)
{
    std::string port;
    ASSERT_NO_FATAL_FAILURE(StartSilentDevsim("record-server", port));
    {
        // The page's server address and port, as it keeps them.
        std::ofstream settings(m_home.Home() / "Data" / "Rewind.ini");
        settings << "[UiConfig]\nRecorderAddr=127.0.0.1\nRecorderPort=" << port << "\n";
    }
    ASSERT_NO_FATAL_FAILURE(StartMaximised({}));
    // The page's "远程查询" box and its "获取设备名" button (dlg131.ui), below
    // the menu bar.
    ASSERT_EQ(tarvo::testsupport::RunProgram({"xdotool", "mousemove", "--sync", "--window", std::to_string(m_frame),
                                              "24", std::to_string(kMenuBarHeight + 60), "click", "1"}),
              0);
    ExpectAnsweringWhileFailing("rewind3-server-channels", 204 + 57, kMenuBarHeight + 126 + 13);
}

// The page asks a record file server known by name for its channels while
// the name server is silent, and the program is ended: it ends as fast as
// when idle, leaving the lookup behind. Reported for the benchmark: the
// time from SIGTERM to the end, busy beside the same program ended idle.
TEST_F(GuiStall, Rewind3EndsWhileItsPageWaitsForAServersName)
{
    using namespace tarvo::testsupport;
    ASSERT_TRUE(m_home.Ready());
    {
        std::ofstream settings(m_home.Home() / "Data" / "Rewind.ini");
        settings << "[UiConfig]\nRecorderAddr=vault.silent\nRecorderPort=5000\n";
    }
    const std::filesystem::path gate = m_home.Home() / "silent-name-server";
    const std::filesystem::path held = gate.string() + ".held";
    const std::vector<std::string> env = SilentNameServer(gate, "vault.silent");
    std::chrono::milliseconds idle{0};
    ASSERT_NO_FATAL_FAILURE(StartMaximised({}, env));
    m_program->End(&idle);

    ASSERT_NO_FATAL_FAILURE(StartMaximised({}, env));
    std::ofstream(gate).close();
    // "远程查询", then "获取设备名" (see above).
    const std::string frame = std::to_string(m_frame);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", "--window", frame, "24",
                          std::to_string(kMenuBarHeight + 60), "click", "1"}),
              0);
    EXPECT_TRUE(WaitFor(
        [&] {
            RunProgram({"xdotool", "mousemove", "--sync", "--window", frame, std::to_string(204 + 57),
                        std::to_string(kMenuBarHeight + 126 + 13), "click", "1"});
            return WaitFor([&] { return std::filesystem::exists(held); }, 3000);
        },
        kWait_ms));
    std::chrono::milliseconds busy{0};
    const int ended = m_program->End(&busy);
    std::filesystem::remove(gate);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "wait status " << ended;
    EXPECT_LT(busy, std::chrono::milliseconds(kGuiAnswerMs) + idle);
    const auto figures = [](std::chrono::milliseconds took) {
        GuiStallFigures f;
        f.pings = f.answered = 1;
        f.longestMs = f.p99Ms = f.medianMs = static_cast<double>(took.count());
        return f;
    };
    ReportGuiStall("rewind3-server-lookup-exit", figures(idle), figures(busy));
}

// The recorder of channel 1 is known as "localhost". Its web API (devsim's
// recorder in this process) answers the record query, which fills the time
// bar while the name server still answers; then the name server goes
// silent and the play button starts the replay: the replay's lookup runs
// beside the window, which answers for 30 s, a silent resolver's whole
// round, and the replay reaches the recorder's RTSP port (a listener here)
// once the name server answers again.
TEST_F(GuiStall, Rewind3StartsAReplayWhileTheRecordersNameDoesNotResolve)
{
    using namespace tarvo::testsupport;
    ASSERT_TRUE(m_home.Ready());
    TakenPort rtsp;
    ASSERT_NE(rtsp.port(), 0);
    devsim::SimRecorder recorder;
    devsim::SimServer web{recorder};
    {
        const std::time_t now = std::time(nullptr);
        std::tm today{};
        ::localtime_r(&now, &today);
        char day[16];
        std::strftime(day, sizeof day, "%Y%m%d", &today);
        devsim::SimRecorderState state;
        state.rtspPort = rtsp.port();
        state.records = {{1, "1", std::string(day) + "000010", std::string(day) + "235900", 0, 31}};
        recorder.SetState(state);
    }
    ASSERT_TRUE(web.Start());
    {
        tarvo::store::ConnectionHandle db;
        ASSERT_EQ(tarvo::store::OpenDatabaseConnection(db, (m_home.Home() / "Data" / "system data.accdb").string(),
                                                       tarvo::store::GetStoreSettings().password),
                  1);
        ASSERT_EQ(tarvo::store::ExecuteSql(db, "INSERT INTO [Device] (ID, Type, Host, Name, HttpPort, RtspPort, "
                                               "[User], [Password]) VALUES (7, 5, 'localhost', 'Nvr', " +
                                                   std::to_string(web.Port()) + ", " + std::to_string(rtsp.port()) +
                                                   ", 'admin', '12345')"),
                  1);
        tarvo::store::CloseDatabaseConnection(db);
    }
    const std::filesystem::path gate = m_home.Home() / "silent-name-server";
    const std::filesystem::path held = gate.string() + ".held";
    ASSERT_NO_FATAL_FAILURE(StartMaximised({"-Soft-ID=7&CHANNEL=1"}, SilentNameServer(gate, "localhost")));
    const std::string frame = std::to_string(m_frame);
    int width = 0, height = 0;
    ASSERT_TRUE(Maximised(frame, m_home.Home() / "command.out", width, height));

    // The page's search button (see above), until the recorder was asked.
    const auto queried = [&] {
        for (const std::string& request : recorder.Requests())
            if (request.find("recordquery") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            RunProgram({"xdotool", "mousemove", "--sync", "--window", frame, std::to_string(10 + 48),
                        std::to_string(kMenuBarHeight + 556 + 14), "click", "1"});
            return WaitFor(queried, 3000);
        },
        kWait_ms));
    // The form's play button, until the replay's lookup waits.
    std::ofstream(gate).close();
    ASSERT_TRUE(WaitFor(
        [&] {
            RunProgram({"xdotool", "mousemove", "--sync", "--window", frame, std::to_string(332 + 23),
                        std::to_string(height - 200 - 15), "click", "1"});
            return WaitFor([&] { return std::filesystem::exists(held); }, 3000);
        },
        kWait_ms));
    const GuiStallFigures busy = MeasureGuiStall(m_frame, 30000);
    std::filesystem::remove(gate);
    int replay = -1;
    EXPECT_TRUE(WaitFor([&] { return (replay = rtsp.AcceptWaiting()) >= 0; }, kWait_ms))
        << "the replay never reached the recorder";
    if (replay >= 0)
        ::close(replay);
    ReportGuiStall("rewind3-replay-name-lookup", m_idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
}

}  // namespace
