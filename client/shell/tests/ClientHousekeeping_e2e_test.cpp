// The real tarvo-client under Xvfb with a simulated camera recorded by a
// week schedule, on a record drive that never has the room the settings
// keep free (DriveReserved above any disk): with RecProc_Full 2 the oldest
// record day goes while the file being recorded stays; with RecProc_Full 1
// nothing is recorded. GuiStall: the record drive stops answering for 30 s
// (a preloaded stand-in for a hung drive), to the disk checks and to the
// system configuration's drive list. Screen shots (the tool bar's
// load panel among them) in <build>/artifacts/client-housekeeping-*.png.

#include "client/shell/tests/ClientRecordingHome.h"
#include "client/shell/tests/DesktopTools.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <fstream>

#include "support/GuiStall.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

class ClientHousekeepingTest : public ClientRecordingTest {
protected:
    static void SetUpTestSuite() { MakeCameraStream(); }
    static void TearDownTestSuite() { RemoveCameraStream(); }

    // Local settings that leave no drive room.
    void MakeFullDriveHome(int recProcFull) { MakeRecordingHome(1 << 20, recProcFull); }  // GiB: more than any disk

    void Shot(const std::string& name) { SaveScreenShot("client-housekeeping-" + name); }

    // A part of the window's client area as the screen shows it; null when
    // it cannot be had.
    static QImage WindowPart(const std::string& window, const QRect& part)
    {
        std::map<std::string, int> at;
        for (const std::string& line : XdotoolLines({"getwindowgeometry", "--shell", window}))
            if (const auto eq = line.find('='); eq != std::string::npos)
                at[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        const QImage screen = Screen();
        if (screen.isNull() || at["WIDTH"] < part.right() || at["HEIGHT"] < part.bottom()) return {};
        return screen.copy(part.translated(at["X"], at["Y"]));
    }

private:
};

TEST_F(ClientHousekeepingTest, NoRoomRecyclesTheOldestDayButNeverTheFileBeingRecorded)
{
    MakeFullDriveHome(2);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());

    // The schedule records the first camera; the day of 2006 is recycled.
    std::vector<fs::path> recording;
    ASSERT_TRUE(WaitFor([&] { return !(recording = NewRecordFiles()).empty() && BeingRecorded(recording[0]); },
                        2 * kPeerWaitMs))
        << LogText();
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(OldDay()); }, 2 * kPeerWaitMs)) << LogText();
    // Today is the oldest day then: the operator is told once, and the file
    // being written stays.
    const std::string todayOnly = "only today's recordings are left to recycle";
    EXPECT_TRUE(WaitFor([&] { return LogText().find(todayOnly) != std::string::npos; }, 2 * kPeerWaitMs))
        << LogText();
    const std::string told = LogText();
    // Three disk checks more.
    const int checks = Count(told, "Disk C Free space is = ");
    ASSERT_TRUE(WaitFor([&] { return Count(LogText(), "Disk C Free space is = ") >= checks + 3; }, 2 * kPeerWaitMs));
    EXPECT_TRUE(fs::exists(recording[0]));
    EXPECT_TRUE(BeingRecorded(recording[0]));
    const std::string log = LogText();
    EXPECT_EQ(Count(log, todayOnly), 1) << log;
    EXPECT_NE(log.find("delete file " + (OldDay() / "old.h264").string()), std::string::npos) << log;
    EXPECT_EQ(log.find("delete file " + recording[0].string()), std::string::npos) << log;
    // The load panel has had its first seconds, and the error box says it.
    Shot("recycling");
    client.Stop();
}

// The record drive fills (a preloaded write failure: every write to it
// fails with ENOSPC and it reports no free block) while the schedule
// records: the recording fails, the operator is told, nothing records into
// the full drive; once it has room again (the real drive's), the recording
// starts again into a new file. English texts.
TEST_F(ClientHousekeepingTest, AFullRecordDriveFailsTheRecordingWhichStartsAgainOnceItHasRoom)
{
    MakeRecordingHome(0, 2);
    const fs::path full = Home().parent_path() / "disk-full";
    const char* asan = std::getenv("ASAN_OPTIONS");
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033", "LD_PRELOAD=" FULL_DISK_LIB,
                                       "TARVO_FULL_DISK=" + fs::canonical(DriveC()).string(),
                                       "TARVO_FULL_DISK_GATE=" + full.string(),
                                       std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
    ASSERT_TRUE(client.Started());
    std::vector<fs::path> files;
    ASSERT_TRUE(WaitFor([&] {
        files = NewRecordFiles();
        return files.size() == 1 && BeingRecorded(files[0]) && fs::file_size(files[0]) > 0;
    },
                        2 * kPeerWaitMs))
        << LogText();

    std::ofstream(full) << "full";
    ASSERT_TRUE(WaitFor([&] { return LogText().find("Record failed! device:") != std::string::npos; },
                        2 * kPeerWaitMs))
        << LogText();
    EXPECT_TRUE(WaitFor([&] { return !BeingRecorded(files[0]); }, kPeerWaitMs));
    // Three disk checks more with the drive full, and the schedule checks
    // between them: nothing records.
    const fs::path asked = full.string() + ".asked";
    const auto looks = [&] { return fs::exists(asked) ? fs::file_size(asked) : 0; };
    const std::uintmax_t failedAt = looks();
    ASSERT_TRUE(WaitFor([&] { return looks() >= failedAt + 3; }, 2 * kPeerWaitMs));
    Shot("record-failed");
    for (const fs::path& file : NewRecordFiles()) EXPECT_FALSE(BeingRecorded(file)) << file;
    EXPECT_EQ(Count(LogText(), "StartRecord device"), 1) << LogText();
    EXPECT_GT(fs::file_size(files[0]), 0u) << "what reached the disk stays";

    fs::remove(full);
    ASSERT_TRUE(WaitFor([&] { return LogText().find("Record restarts on disk C") != std::string::npos; },
                        2 * kPeerWaitMs))
        << LogText();
    ASSERT_TRUE(WaitFor([&] {
        for (const fs::path& file : NewRecordFiles())
            if (file != files[0] && BeingRecorded(file) && fs::file_size(file) > 0) return true;
        return false;
    },
                        2 * kPeerWaitMs))
        << LogText();
    client.Stop();
}

TEST_F(ClientHousekeepingTest, NoRoomStopsRecordingWhenSoSet)
{
    MakeFullDriveHome(1);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    // Three disk checks after the start: the schedule has asked to record
    // at least twice meanwhile.
    ASSERT_TRUE(WaitFor([&] { return Count(LogText(), "Disk C Free space is = ") >= 3; }, 2 * kPeerWaitMs))
        << LogText();
    EXPECT_TRUE(NewRecordFiles().empty());
    EXPECT_EQ(LogText().find("StartRecord device"), std::string::npos) << LogText();
    EXPECT_TRUE(fs::exists(OldDay() / "old.h264"));
    Shot("stopped");
    client.Stop();
}

class GuiStall : public ClientHousekeepingTest {
protected:
    static constexpr const char* kSystemConfig = "系统配置";
    // In the system configuration dialog: the record page's tab, and the
    // drive list's sizes on that page.
    static constexpr QPoint kRecordTab{263, 18};
    static constexpr QRect kDriveSizes{100, 40, 400, 110};
};

// The record drive stops answering (every statvfs of it waits, as on a hung
// network or USB drive): the frame answers all along while the drive is
// silent for 30 s, no disk check ends meanwhile, and the checks go on once
// the drive answers again.
TEST_F(GuiStall, ClientChecksARecordDriveThatDoesNotAnswer)
{
    using namespace tarvo::testsupport;
    MakeFullDriveHome(0);  // each check logs the free space; nothing else happens
    const fs::path gate = Home().parent_path() / "silent-drive";
    const fs::path held = gate.string() + ".held";
    PeerProcess& client = StartClient(
        WithSilentSystem(gate, {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033", "TARVO_SILENT_DISK=" + DriveC().string()}));
    ASSERT_TRUE(client.Started());
    const std::uint32_t frame = FindProgramWindow("^Tarvo_Pro$", client.Pid());
    ASSERT_NE(frame, 0u) << client.Output();
    const GuiStallFigures idle = MeasureIdleGui(frame);

    std::ofstream(gate).close();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(held); }, kPeerWaitMs)) << LogText();
    const int checks = Count(LogText(), "Disk C Free space is = ");
    const GuiStallFigures busy = MeasureGuiStall(frame, 30000);
    EXPECT_EQ(Count(LogText(), "Disk C Free space is = "), checks);
    fs::remove(gate);
    EXPECT_TRUE(WaitFor([&] { return Count(LogText(), "Disk C Free space is = ") > checks; }, kPeerWaitMs))
        << LogText();
    ReportGuiStall("client-record-disk-check", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    Shot("silent-drive");
    client.Stop();
}

// The system configuration opens while the record drive does not answer:
// its drive list shows the drive at once with its sizes being read, the
// dialog and the frame answer all along, and Cancel closes it without
// waiting for the drive. Opened again, the sizes fill in once the drive
// answers.
TEST_F(GuiStall, ClientListsARecordDriveThatDoesNotAnswer)
{
    using namespace tarvo::testsupport;
    MakeFullDriveHome(0);
    const fs::path gate = Home().parent_path() / "silent-drive";
    PeerProcess& client = StartClient(
        WithSilentSystem(gate, {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052", "TARVO_SILENT_DISK=" + DriveC().string()}));
    ASSERT_TRUE(client.Started());
    const std::string frameId = Window("Tarvo_Pro");
    ASSERT_FALSE(frameId.empty()) << client.Output();
    const auto frame = static_cast<std::uint32_t>(std::stoul(frameId));
    const GuiStallFigures idle = MeasureIdleGui(frame);

    std::ofstream(gate).close();
    GuiStallProbe frameProbe(frame);
    ASSERT_TRUE(OpenFromMenu(frameId, "alt+c", "l", kSystemConfig)) << client.Output();
    std::string dialog = Window(kSystemConfig);
    const GuiStallFigures busy = MeasureGuiStall(static_cast<std::uint32_t>(std::stoul(dialog)), 30000);
    Shot("drive-list-silent");
    tarvo::testsupport::ActivateWindow(dialog);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(Gone(kSystemConfig)) << "the dialog waits for the drive";

    // Again, on the record page: what it shows changes once the drive
    // answers (the sizes replace "...") and nothing else does meanwhile.
    ASSERT_TRUE(OpenFromMenu(frameId, "alt+c", "l", kSystemConfig)) << client.Output();
    dialog = Window(kSystemConfig);
    Xdotool({"mousemove", "--sync", "--window", dialog, std::to_string(kRecordTab.x()), std::to_string(kRecordTab.y()),
             "click", "1"});
    Xdotool({"mousemove", "0", "0"});  // no hover on the list
    QImage reading;
    ASSERT_TRUE(WaitFor([&] {
        reading = WindowPart(dialog, kDriveSizes);
        const QImage again = WindowPart(dialog, kDriveSizes);
        return !reading.isNull() && reading == again;
    },
                        kPeerWaitMs));
    fs::remove(gate);
    EXPECT_TRUE(WaitFor([&] {
        const QImage now = WindowPart(dialog, kDriveSizes);
        return !now.isNull() && now.size() == reading.size() && now != reading;
    },
                        kPeerWaitMs))
        << "the sizes never came";
    Shot("drive-list-answered");
    const GuiStallFigures frameBusy = frameProbe.Stop();
    ReportGuiStall("client-record-drive-list", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    EXPECT_LT(frameBusy.longestMs, kGuiAnswerMs);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(Gone(kSystemConfig));
    client.Stop();
}

}  // namespace
