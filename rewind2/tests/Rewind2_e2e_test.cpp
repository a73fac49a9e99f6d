// The real rewind2 program on an X server managed by openbox, in a
// temporary suite home with a record drive: a record file named on its
// command line plays in the first player (its picture is on the screen);
// without one, the query pane's button searches the record drive as a user
// does (xdotool), a double click on the found row plays it, another
// program's preset (copy-data 34357) and message 1325 reach the frame, and
// Esc toggles full screen; a found row dragged onto a player plays there,
// and two ticked rows are exported through the export button and the
// folder browser, which opens on the download folder; the hour picker marks
// every hour a found recording holds. A hostile program of the user reaches
// nothing else. Screen shots are kept as <build>/artifacts/rewind2_main.png,
// rewind2_fullscreen.png, rewind2_export_folder.png, rewind2_hours.png and
// rewind2_hostile.png.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ipc/IpcClient.h"
#include "ipc/tests/HostilePeer.h"
#include "media/tests/MediaPeer.h"
#include "paths/Paths.h"
#include "playback/tests/PlayableRecord.h"
#include "playback/tests/RecordRoots.h"
#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/SystemDatabaseHome.h"
#include "support/ChildProgram.h"
#include "support/PeerProcess.h"
#include "support/TermExit.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"

namespace {

namespace fs = std::filesystem;
using tarvo::testsupport::ColoursShown;
using tarvo::testsupport::KeepScreenShot;
using tarvo::testsupport::SearchWindow;
using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 60000;         // a loaded machine answers late, not never
constexpr int kMenuBarHeight = 24;      // about; a button is 28 pixels high
constexpr int kPageCaptionHeight = 25;  // a page bar's caption band and borders

// A suite home in a scratch folder with the system database, private
// folders for the programs' messages (XDG_RUNTIME_DIR) and a record file
// of 60 s with pictures.
class Rewind2Home {
public:
    explicit Rewind2Home(const std::string& name)
        : m_home(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        fs::remove_all(m_home);
        fs::create_directories(m_home / "run");
        ::chmod((m_home / "run").c_str(), 0700);
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_home / "run").c_str(), 1);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        m_ready = tarvo::store::testing::MakeSystemDatabase((m_home / "Data" / "system data.accdb").string());
        m_ready = m_ready && playback::testing::WritePlayableRecord(Record(), 60);
    }
    ~Rewind2Home() { fs::remove_all(m_home); }
    Rewind2Home(const Rewind2Home&) = delete;
    Rewind2Home& operator=(const Rewind2Home&) = delete;

    bool Ready() const { return m_ready; }
    const fs::path& Home() const { return m_home; }
    fs::path Record() const { return m_home / "record.h264"; }

private:
    fs::path m_home;
    bool m_ready = false;
};

// rewind2 as a child process on the X display; ended with SIGTERM.
class Rewind2Process : public tarvo::testsupport::ChildProgram {
public:
    explicit Rewind2Process(const std::vector<std::string>& args)
        : ChildProgram(REWIND2_EXE, args, {"QT_QPA_PLATFORM=xcb"})
    {
    }
};

// The first line a program prints; empty when it failed.
std::string Output(const std::vector<std::string>& args, const fs::path& scratch)
{
    if (devlink::testing::Run(args, scratch) != 0)
        return {};
    const auto bytes = devlink::testing::ReadFile(scratch);
    const std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\n'));
}

// The program's visible frame and its size, once it shows maximised.
struct Frame {
    std::string id;
    int width = 0;
    int height = 0;
};

// The window's size as the X server has it; false when it cannot be read.
bool ReadSize(Frame& frame, const fs::path& out)
{
    if (devlink::testing::Run({"xdotool", "getwindowgeometry", "--shell", frame.id}, out))
        return false;
    const auto bytes = devlink::testing::ReadFile(out);
    const std::string text(bytes.begin(), bytes.end());
    const auto value = [&](const char* key) {
        const auto at = text.find(key);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + std::strlen(key));
    };
    frame.width = value("WIDTH=");
    frame.height = value("HEIGHT=");
    return true;
}

Frame WaitForFrame(const Rewind2Process& program, const fs::path& out)
{
    Frame frame;
    WaitFor(
        [&] {
            frame.id = SearchWindow({"--onlyvisible", "--pid", std::to_string(program.pid()), "--name",
                                     "^Rewind2$"});
            return !frame.id.empty() && ReadSize(frame, out) && frame.width > 1000 && frame.height > 400;
        },
        kWait_ms);
    return frame;
}

// The view lies right of the query pane, under the menu bar.
constexpr int kViewLeft = 320;

// Colours in the first player (the top left of the view), or in the
// second (the top right of the view's four) when `second`.
int PlayerColours(const Frame& frame, const fs::path& home, bool second = false)
{
    const int x = second ? kViewLeft + (frame.width - kViewLeft) * 3 / 4 - 100 : 400;
    return ColoursShown(frame.id, "200x150+" + std::to_string(x) + "+80", home / "player.png");
}

TEST(Rewind2Desktop, ARecordFileOfTheCommandLinePlays)
{
    Rewind2Home home("rewind2_e2e_file");
    ASSERT_TRUE(home.Ready());
    Rewind2Process program({home.Record().string()});
    ASSERT_GT(program.pid(), 0);
    const Frame frame = WaitForFrame(program, home.Home() / "out");
    ASSERT_FALSE(frame.id.empty()) << "no frame";
    EXPECT_TRUE(WaitFor([&] { return PlayerColours(frame, home.Home()) > 8; }, kWait_ms))
        << PlayerColours(frame, home.Home()) << " colours in the first player";

    // A service manager's stop while it plays: its own close, within seconds.
    std::chrono::milliseconds took{};
    const int ended = program.End(&took);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
    EXPECT_LE(took, tarvo::testsupport::kTermBound);

    if (tarvo::testsupport::TermExitReportAsked()) {
        // The anchor: the same program with nothing to play.
        Rewind2Process idle({});
        ASSERT_FALSE(WaitForFrame(idle, home.Home() / "out").id.empty()) << "no frame";
        std::chrono::milliseconds idleTook{};
        idle.End(&idleTook);
        tarvo::testsupport::ReportTermExit("rewind2", took, idleTook);
    }
}

// A record file of a minute on drive D, begun `ago` seconds ago (within
// today: see EarlierToday).
fs::path PutRecord(const Rewind2Home& home, const fs::path& drive, std::time_t ago)
{
    const std::time_t begin = playback::testing::EarlierToday(ago);
    const fs::path folder = drive / "Record" / "Manual" / playback::testing::DateFolderOf(begin);
    fs::create_directories(folder);
    const fs::path file = folder / ("Camera 1(10.0.0.5_554)_1_" + playback::testing::NameStampOf(begin) + ".h264");
    fs::copy_file(home.Record(), file);
    const timespec times[2] = {{begin + 60, 0}, {begin + 60, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return file;
}

// The query pane's search button (370 pixels down the pane, which lies
// under the menu bar and the work bar's caption band), clicked. Alt+S is
// not used: it names the system menu as well, and which of the two takes it
// depends on where the keyboard focus is.
void ClickSearch(const Frame& frame)
{
    ASSERT_EQ(devlink::testing::Run({"xdotool", "windowactivate", "--sync", frame.id}), 0);
    const std::string searchX = std::to_string(3 + 75);
    const std::string searchY = std::to_string(kMenuBarHeight + kPageCaptionHeight + 370 + 14);
    ASSERT_EQ(devlink::testing::Run({"xdotool", "mousemove", "--window", frame.id, searchX, searchY, "click", "1"}), 0);
}

// The first found row: the file bar fills the bottom 200 pixels above the
// status bar; its first row lies under the caption and the header.
std::string RowX() { return std::to_string(kViewLeft + 100); }
std::string FirstRowY(const Frame& frame) { return std::to_string(frame.height - 172); }

TEST(Rewind2Desktop, ASearchOfTheRecordDriveListsAFileThatPlaysOnADoubleClick)
{
    Rewind2Home home("rewind2_e2e_search");
    ASSERT_TRUE(home.Ready());
    const fs::path drive = home.Home() / "drive_D";
    ASSERT_TRUE(tarvo::paths::SetRecordDriveRoot('D', drive));
    PutRecord(home, drive, 90);

    Rewind2Process program({});
    ASSERT_GT(program.pid(), 0);
    const Frame frame = WaitForFrame(program, home.Home() / "out");
    ASSERT_FALSE(frame.id.empty()) << "no frame";
    EXPECT_LE(PlayerColours(frame, home.Home()), 2) << "nothing plays yet";

    // The search, then the row's double click plays it.
    ClickSearch(frame);
    const std::string rowX = RowX();
    const std::string rowY = FirstRowY(frame);
    EXPECT_TRUE(WaitFor(
        [&] {
            devlink::testing::Run({"xdotool", "mousemove", "--window", frame.id, rowX, rowY, "click", "--repeat", "2",
                                   "--delay", "80", "1"});
            return WaitFor([&] { return PlayerColours(frame, home.Home()) > 8; }, 3000);
        },
        kWait_ms))
        << PlayerColours(frame, home.Home()) << " colours in the first player";
    EXPECT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "rewind2_main.png"));

    // Another program of this user: a preset that is made current writes
    // its address to the settings; 1325 without a mapping changes nothing.
    const ipc::RemoteWindow remote = ipc::IpcClient::findWindow("TarvoFrame", "Rewind2");
    ASSERT_TRUE(remote);
    std::vector<std::uint8_t> preset(2068, 0);
    const std::u16string address = u"10.1.2.3";
    std::memcpy(preset.data() + 1028, address.data(), address.size() * 2);
    const std::uint32_t values[] = {6001, 1};
    std::memcpy(preset.data() + 2052, values, sizeof values);
    EXPECT_EQ(ipc::IpcClient::sendCopyData(remote, 0, 34357, preset.data(), preset.size()), 0);
    const std::uint32_t id = 9;
    EXPECT_EQ(ipc::IpcClient::sendCopyData(remote, 0, 34358, &id, sizeof id), 0);
    const fs::path settings = home.Home() / "Data" / "Rewind.ini";
    EXPECT_TRUE(WaitFor([&] { return GetPrivateProfileString("UiConfig", "RecorderAddr", "", settings) == "10.1.2.3"; },
                        kWait_ms));
    EXPECT_EQ(GetPrivateProfileString("UiConfig", "RecorderPort", "", settings), "6001");
    ASSERT_TRUE(ipc::IpcClient::postMessage(remote, 1325, 0, 0));
    EXPECT_TRUE(program.Running());

    // Esc, while the frame is in front, enters full screen: the frame
    // covers the screen, its bars hidden. Esc again leaves it. (Esc is the frame's a moment after it
    // came to the front, so a press may need repeating.)
    Frame screen;
    screen.id = Output({"xdotool", "getdisplaygeometry"}, home.Home() / "out");
    const int screenHeight = std::atoi(screen.id.substr(screen.id.find(' ') + 1).c_str());
    ASSERT_GT(screenHeight, 0);
    const auto escapeUntil = [&](const std::function<bool(int)>& done) {
        return WaitFor(
            [&] {
                devlink::testing::Run({"xdotool", "windowactivate", "--sync", frame.id, "key", "Escape"});
                return WaitFor(
                    [&] {
                        Frame now = frame;
                        return ReadSize(now, home.Home() / "out") && done(now.height);
                    },
                    3000);
            },
            kWait_ms);
    };
    EXPECT_TRUE(escapeUntil([&](int height) { return height >= screenHeight; })) << "full screen";
    // The view's control row, with the export button, is at the screen's
    // bottom right once the view has laid itself out again.
    const fs::path corner = home.Home() / "corner.png";
    const std::string crop = "120x40+" + std::to_string(std::atoi(screen.id.c_str()) - 120) + "+" +
                             std::to_string(screenHeight - 40);
    EXPECT_TRUE(WaitFor([&] { return ColoursShown("root", crop, corner) > 2; }, kWait_ms))
        << "the control row at the bottom right";
    EXPECT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "rewind2_fullscreen.png"));
    EXPECT_TRUE(escapeUntil([&](int height) { return height < screenHeight; })) << "back to maximised";
}

// The colour of one pixel of the window as "r,g,b" (0 to 255 each); empty
// when it could not be grabbed.
std::string PixelColour(const std::string& window, int x, int y, const fs::path& scratch)
{
    if (!tarvo::testsupport::GrabWindow(window, scratch, "1x1+" + std::to_string(x) + "+" + std::to_string(y)))
        return {};
    const auto bytes = devlink::testing::ReadFile(scratch);
    const std::string text(bytes.begin(), bytes.end());
    // "# ImageMagick pixel enumeration: 1,1,<largest value>,srgb", then
    // "0,0: (r,g,b) ...".
    int largest = 0, r = 0, g = 0, b = 0;
    const auto header = text.find("enumeration: ");
    const auto values = text.find(": (", header + 1);
    if (header == std::string::npos || values == std::string::npos ||
        std::sscanf(text.c_str() + header, "enumeration: 1,1,%d", &largest) != 1 ||
        std::sscanf(text.c_str() + values, ": (%d,%d,%d)", &r, &g, &b) != 3 || largest <= 0)
        return {};
    const auto scale = [&](int v) { return std::to_string(v * 255 / largest); };
    return scale(r) + "," + scale(g) + "," + scale(b);
}

// A recording from 08:50 to 10:10 today: after the search the hour
// picker, which the time-section page shows, marks 08, 09 and 10 and no
// other hour (rewind2_hours.png).
TEST(Rewind2Desktop, TheHourPickerMarksEveryHourOfAFoundRecording)
{
    Rewind2Home home("rewind2_e2e_hours");
    ASSERT_TRUE(home.Ready());
    const fs::path drive = home.Home() / "drive_D";
    ASSERT_TRUE(tarvo::paths::SetRecordDriveRoot('D', drive));
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 8;
    local.tm_min = 50;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t begin = std::mktime(&local);
    const fs::path folder = drive / "Record" / "Manual" / playback::testing::DateFolderOf(begin);
    fs::create_directories(folder);
    const fs::path file = folder / ("Camera 1(10.0.0.5_554)_1_" + playback::testing::NameStampOf(begin) + ".h264");
    fs::copy_file(home.Record(), file);
    const timespec times[2] = {{begin + 80 * 60, 0}, {begin + 80 * 60, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);

    Rewind2Process program({});
    ASSERT_GT(program.pid(), 0);
    const Frame frame = WaitForFrame(program, home.Home() / "out");
    ASSERT_FALSE(frame.id.empty()) << "no frame";
    ClickSearch(frame);
    // The picker lies 40 pixels into the page (under the caption band),
    // its hour cells 25 pixels high from 40 pixels down it, 60 to 140
    // pixels in.
    const auto hourColour = [&](int hour) {
        return PixelColour(frame.id, 3 + 100, kMenuBarHeight + kPageCaptionHeight + 40 + 25 * hour + 12,
                           home.Home() / "pixel.txt");
    };
    const std::string marked = "0,128,0";
    EXPECT_TRUE(WaitFor([&] { return hourColour(8) == marked; }, kWait_ms)) << hourColour(8);
    for (int hour = 6; hour <= 12; ++hour)
        EXPECT_EQ(hourColour(hour) == marked, hour >= 8 && hour <= 10) << hour << " " << hourColour(hour);
    EXPECT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "rewind2_hours.png"));
}

// A found row dragged onto the second player plays there; two rows ticked
// (a click and Space each) go by the export button, in full screen at the
// screen's bottom right, into the folder the folder browser opens on: the
// download folder.
TEST(Rewind2Desktop, AFoundRowDraggedOntoAPlayerPlaysAndTickedRowsExport)
{
    Rewind2Home home("rewind2_e2e_export");
    ASSERT_TRUE(home.Ready());
    const fs::path drive = home.Home() / "drive_D";
    ASSERT_TRUE(tarvo::paths::SetRecordDriveRoot('D', drive));
    const fs::path files[] = {PutRecord(home, drive, 90), PutRecord(home, drive, 300)};
    const fs::path target = home.Home() / "exported";
    fs::create_directories(target);
    ASSERT_TRUE(WritePrivateProfileString("Download", "Path", target.c_str(), home.Home() / "Data" / "Rewind.ini"));

    Rewind2Process program({});
    ASSERT_GT(program.pid(), 0);
    const Frame frame = WaitForFrame(program, home.Home() / "out");
    ASSERT_FALSE(frame.id.empty()) << "no frame";
    EXPECT_LE(PlayerColours(frame, home.Home(), true), 2) << "nothing plays yet";
    ClickSearch(frame);

    // Press on the row, move in steps (the drag starts after a few pixels),
    // release over the second player.
    const std::string playerX = std::to_string(kViewLeft + (frame.width - kViewLeft) * 3 / 4);
    const std::string playerY = std::to_string(80 + 75);
    const std::string rowX = RowX();
    const std::string rowY = FirstRowY(frame);
    const std::string dragY = std::to_string(frame.height - 200);
    const std::string playerY2 = std::to_string(80 + 80);
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string w = frame.id;
            devlink::testing::Run({"xdotool", "mousemove", "--window", w, rowX, rowY, "mousedown", "1",
                                   "mousemove", "--window", w, rowX, dragY, "sleep", "0.2",
                                   "mousemove", "--window", w, playerX, dragY, "sleep", "0.2",
                                   "mousemove", "--window", w, playerX, playerY, "sleep", "0.2",
                                   "mousemove", "--window", w, playerX, playerY2, "sleep", "0.2", "mouseup", "1"});
            return WaitFor([&] { return PlayerColours(frame, home.Home(), true) > 8; }, 3000);
        },
        kWait_ms))
        << PlayerColours(frame, home.Home(), true) << " colours in the second player";

    // Tick the first two rows.
    ASSERT_EQ(devlink::testing::Run({"xdotool", "windowactivate", "--sync", frame.id, "mousemove", "--window",
                                     frame.id, rowX, rowY, "click", "1", "key", "space", "Down", "space"}),
              0);

    // Full screen puts the export button at the screen's bottom right (70 x
    // 28 pixels, 20 from the right and 5 from the bottom).
    const std::string screen = Output({"xdotool", "getdisplaygeometry"}, home.Home() / "out");
    const int screenWidth = std::atoi(screen.c_str());
    const int screenHeight = std::atoi(screen.substr(screen.find(' ') + 1).c_str());
    ASSERT_GT(screenHeight, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            devlink::testing::Run({"xdotool", "windowactivate", "--sync", frame.id, "key", "Escape"});
            return WaitFor(
                [&] {
                    Frame now = frame;
                    return ReadSize(now, home.Home() / "out") && now.height >= screenHeight;
                },
                3000);
        },
        kWait_ms))
        << "full screen";

    // The folder browser, known by its title, comes up on the click, on the
    // download folder:
    std::string chooser;
    ASSERT_TRUE(WaitFor(
        [&] {
            devlink::testing::Run({"xdotool", "mousemove", std::to_string(screenWidth - 55),
                                   std::to_string(screenHeight - 19), "click", "1"});
            return WaitFor(
                [&] {
                    chooser = SearchWindow({"--onlyvisible", "--pid", std::to_string(program.pid()), "--name",
                                            "^查找目录$"});  // Qt's title, in Chinese
                    return !chooser.empty();
                },
                3000);
        },
        kWait_ms))
        << "no folder browser";
    EXPECT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "rewind2_export_folder.png"));
    // "." (the folder it shows; typed again until its line shows it: keys
    // typed while it comes up may go astray) and Return choose it.
    ASSERT_TRUE(tarvo::testsupport::TypeIntoChooser(chooser, ".", kWait_ms)) << "\".\" typed";
    ASSERT_EQ(devlink::testing::Run({"xdotool", "key", "Return"}), 0);

    // Both copies, equal to their sources.
    for (const fs::path& file : files) {
        const fs::path copy = target / file.filename();
        EXPECT_TRUE(WaitFor(
            [&] {
                return fs::exists(copy) && fs::file_size(copy) == fs::file_size(file) &&
                       devlink::testing::Run({"cmp", "-s", file.string(), copy.string()}) == 0;
            },
            kWait_ms))
            << copy;
    }
}

// A hostile program of the user sends the frame every message number with
// made-up pointers, every command, copy-data of every kind and size and a
// request to raise it: the program lives, opens no window and reports the
// refusals once each, within a bound; a preset still reaches the settings.
TEST(Rewind2Desktop, AHostileProgramReachesOnlyThePresetTheClientIdAndTheMappedFile)
{
    Rewind2Home home("rewind2_e2e_hostile");
    ASSERT_TRUE(home.Ready());
    auto options = tarvo::testsupport::PeerProcess::Options::LogTo(home.Home() / "rewind2.out");
    options.env = {"QT_QPA_PLATFORM=xcb"};
    tarvo::testsupport::PeerProcess program({REWIND2_EXE}, options);
    ipc::RemoteWindow frame;
    ASSERT_TRUE(WaitFor([&] { return bool(frame = ipc::IpcClient::findWindow("TarvoFrame", "Rewind2")) ||
                                     program.Ended(); },
                        kWait_ms))
        << program.Output();
    ASSERT_TRUE(frame) << program.Output();
    EXPECT_EQ(ipc::testing::HostilePeerFault("Rewind2", frame.pid, [&] { return program.Output(); }), "");

    std::vector<std::uint8_t> preset(2068, 0);
    const std::u16string address = u"10.4.5.6";
    std::memcpy(preset.data() + 1028, address.data(), address.size() * 2);
    const std::uint32_t values[] = {6002, 1};
    std::memcpy(preset.data() + 2052, values, sizeof values);
    EXPECT_EQ(ipc::IpcClient::sendCopyData(frame, 0, 34357, preset.data(), preset.size()), 0);
    const fs::path settings = home.Home() / "Data" / "Rewind.ini";
    EXPECT_TRUE(WaitFor([&] { return GetPrivateProfileString("UiConfig", "RecorderAddr", "", settings) == "10.4.5.6"; },
                        kWait_ms));
    EXPECT_FALSE(program.Ended());
    EXPECT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "rewind2_hostile.png"));
}

}  // namespace
