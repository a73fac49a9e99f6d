// Rewind2's download panes and the export, offscreen: the downloading pane
// on real downloads from the simulated record server (refusals, row
// renumbering, progress, cancels, header tracking, the progress bar's
// pixels), the downloaded pane (sizes, sorting, deletions that fail), the
// export's copy thread (progress, names kept, failures, cancel) and a file
// list row dragged onto a player.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QHeaderView>
#include <QMimeData>
#include <QDropEvent>
#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "playback/tests/PlayableRecord.h"
#include "playback/tests/RecordRoots.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "rewind2/tests/Rewind2Frame.h"
#include "rewind2/windows/CMainFrame.h"
#include "rewind2/windows/CVQPlayerApp.h"
#include "rewind2/windows/FileCopyThread.h"
#include "sim/SimRecordServer.h"
#include "sim/SimServer.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"
#include "toolkit/Skin.h"
#include "ui/Dc.h"
#include "ui/DeviceDrag.h"
#include "ui/FileDialogs.h"
#include "ui/WindowRegistry.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

namespace rewind2 {
namespace {

namespace fs = std::filesystem;
using ui::testing::MessageBoxScript;
using ui::testing::pumpUntil;

constexpr int kWait_ms = 60000;  // a loaded machine answers late, not never

QString Str(int id)
{
    return CLanguage2::instance()->TranslateString(id);
}

void WriteBytes(const fs::path& path, std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7 % 251));
    std::ofstream(path, std::ios::binary) << bytes;
}

// The real cmp(1) says the two files are equal.
bool Same(const fs::path& a, const fs::path& b)
{
    return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

class Rewind2PanesTest : public testing::Rewind2FrameSuite {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenSystemDatabase(roots.Home(), {}));
        downloads = roots.Home() / "downloads";
        fs::create_directories(downloads);
    }

    // The caption of the pane's page in the file bar (empty when not a page).
    static QString PageCaption(CMainFrame& f, const ui::Wnd& pane)
    {
        const int page = f.FileBar().PageOf(&pane);
        return page < 0 ? QString() : f.FileBar().Page(page)->caption;
    }

    CMainFrame& MakeFrame()
    {
        frame = std::make_unique<CMainFrame>(settings, "\"rewind2\"");
        EXPECT_TRUE(frame->Create(QStringLiteral("Rewind2")));
        frame->moveWindow(0, 0, 1280, 800);
        frame->showWindow(ui::SW_SHOW);
        frame->View().OnInitialUpdate("\"rewind2\"");
        frame->View().SetDownloadFolder(downloads.string());
        frame->DownloadedPane().SetFolder(downloads.string());
        frame->recalcLayout();
        return *frame;
    }

    // Lists the record server's files in the file list (the hidden remote
    // box checked, as the operator cannot).
    void ListServer(uint16_t port)
    {
        CQueryRecFileDlg& pane = frame->QueryPane();
        pane.checkDlgButton(CQueryRecFileDlg::kRemote, true);
        pane.setDlgItemText(CQueryRecFileDlg::kAddress, QStringLiteral("127.0.0.1"));
        pane.setDlgItemText(CQueryRecFileDlg::kPort, QString::number(port));
        pane.control<QDateEdit>(CQueryRecFileDlg::kStartDate)->setDate(QDate(2000, 1, 1));
        pane.OnSearch();
        // The pane shows the list at its end message; the view's search
        // thread ends a moment later, and until then opening a row only
        // warns that a search runs.
        ASSERT_TRUE(pumpUntil([&] { return !pane.IsSearching() && !frame->View().IsSearching(); }, kWait_ms));
    }

    int FileRow(const std::string& name)
    {
        for (int row = 0; row < frame->FileList().RowCount(); ++row)
            if (frame->FileList().Text(row, 0).endsWith(QString::fromStdString(name)))
                return row;
        return -1;
    }

    playback::testing::RecordRoots roots{"rewind2_panes"};
    playback::RewindSettings settings;
    fs::path downloads;
};

// Four downloads trickle from the simulated record server into the
// downloading pane; a fifth task and a listed name are refused; progress
// shows once it rose; deleting the second of three rows moves the third
// up; "删除所有任务" asks first. Cancelled downloads leave no part file.
TEST_F(Rewind2PanesTest, DownloadQueueFollowsRealDownloads)
{
    const fs::path served = roots.Home() / "served" / "Normal";
    fs::create_directories(served);
    for (int i = 0; i < 4; ++i)
        WriteBytes(served / ("Cam_" + std::to_string(i) + ".h264"), 4 << 20, static_cast<char>(i));
    devsim::SimRecordServer device;
    device.SetRoot(served.parent_path().string());
    device.SetFault(devsim::SimRecordFault::kTrickle);
    devsim::SimServer server{device};
    ASSERT_TRUE(server.Start());

    CMainFrame& f = MakeFrame();
    CDownLoadDlg& pane = f.DownloadingPane();
    EXPECT_FALSE(pane.isWindowVisible()) << "no task yet";
    ListServer(server.Port());
    ASSERT_EQ(f.FileList().RowCount(), 4);
    for (int i = 0; i < 4; ++i)
        f.FileList().OpenRow(i);
    ASSERT_TRUE(pumpUntil([&] { return pane.RowCount() == 4; }, kWait_ms));
    EXPECT_TRUE(pane.isWindowVisible()) << "1333 showed the pane";
    EXPECT_EQ(PageCaption(f, pane), Str(25) + QStringLiteral(":4"));
    std::vector<std::string> names;
    for (int row = 0; row < 4; ++row) {
        names.push_back(pane.List().getItemText(row, 1).toStdString());
        EXPECT_EQ(pane.List().getItemText(row, 0).toStdString(), names.back());
        EXPECT_EQ(pane.List().getItemText(row, 2), QStringLiteral("0%"));
        EXPECT_EQ(pane.FindRow(names.back()), row);
    }

    {
        MessageBoxScript boxes;
        boxes.expect(Str(26));
        const std::string fifth = "D:\\Normal\\fifth.h264";
        EXPECT_EQ(pane.sendMessage(CDownLoadDlg::WM_TASK_STARTED, 0, reinterpret_cast<ui::LParam>(&fifth)), 0);
        EXPECT_EQ(pane.RowCount(), 4);
    }
    // Progress arrives from the threads and shows at the next tick.
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const DownloadSlot& s : f.View().Downloads().TaskSlots())
                if (s.row == 0 && s.percent > 0)
                    return true;
            return false;
        },
        kWait_ms));
    pane.OnTimer();
    EXPECT_NE(pane.List().getItemText(0, 2), QStringLiteral("0%"));
    EXPECT_TRUE(pane.List().getItemText(0, 2).endsWith(QLatin1Char('%')));

    // Row 3 goes (its download cancelled): the duplicate check, then rows 0..2.
    pane.sendMessage(CDownLoadList::WM_DELETE_TASK, 3, reinterpret_cast<ui::LParam>(&names[3]));
    ASSERT_EQ(pane.RowCount(), 3);
    {
        MessageBoxScript boxes;
        boxes.expect(Str(28));
        pane.sendMessage(CDownLoadDlg::WM_TASK_STARTED, 0, reinterpret_cast<ui::LParam>(&names[0]));
        EXPECT_EQ(pane.RowCount(), 3);
    }
    // Row 1 of three goes: the third task is row 1 now, and its progress shows there.
    pane.sendMessage(CDownLoadList::WM_DELETE_TASK, 1, reinterpret_cast<ui::LParam>(&names[1]));
    ASSERT_EQ(pane.RowCount(), 2);
    EXPECT_EQ(pane.FindRow(names[2]), 1);
    EXPECT_EQ(pane.FindRow(names[1]), -1);
    EXPECT_EQ(pane.List().getItemText(1, 1).toStdString(), names[2]);
    EXPECT_EQ(PageCaption(f, pane), Str(25) + QStringLiteral(":2"));
    pane.sendMessage(CDownLoadDlg::WM_TASK_PROGRESS, 99, reinterpret_cast<ui::LParam>(&names[2]));
    pane.OnTimer();
    EXPECT_EQ(pane.List().getItemText(1, 2), QStringLiteral("99%"));
    // The rows are the list's own drawing: 20 pixels, the bar in column 2,
    // the selection colour behind a selected row.
    {
        ui::Rect r0, r1;
        ASSERT_TRUE(pane.List().getItemRect(0, r0, ui::LVIR_BOUNDS));
        ASSERT_TRUE(pane.List().getItemRect(1, r1, ui::LVIR_BOUNDS));
        EXPECT_EQ(r1.height(), CDownLoadDlg::kRowHeight);
        pane.List().setItemState(0, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
        const int barLeft = pane.List().getColumnWidth(0) + pane.List().getColumnWidth(1) + 2;
        const auto shown = ui::testing::Pixels::ofClient(pane.List().handle());
        EXPECT_EQ(shown.at(barLeft + 8, r1.top + 10), CDownLoadList::kBar);
        EXPECT_EQ(shown.at(3, r1.top + 3), ui::rgb(255, 255, 255));
        EXPECT_EQ(shown.at(3, r0.top + 3), CDownLoadList::kSelectedRow);
        pane.List().setItemState(0, 0, ui::LVIS_SELECTED);
    }
    // Above 100 % is kept but never shown.
    pane.sendMessage(CDownLoadDlg::WM_TASK_PROGRESS, 150, reinterpret_cast<ui::LParam>(&names[2]));
    pane.OnTimer();
    EXPECT_EQ(pane.List().getItemText(1, 2), QStringLiteral("99%"));
    for (const int i : {1, 3}) {
        const fs::path local = downloads / fs::path(names[static_cast<std::size_t>(i)]).filename();
        EXPECT_FALSE(fs::exists(local.string() + ".part")) << i;
        EXPECT_FALSE(fs::exists(local)) << i;
    }

    // The header's dividers do not move.
    const int width = pane.List().getColumnWidth(1);
    const int y = pane.List().listWidget()->header()->height() / 2;
    ui::testing::Input::drag(pane.List().handle(), ui::Point{width, y}, ui::Point{width + 40, y});
    EXPECT_EQ(pane.List().getColumnWidth(1), width);

    {
        MessageBoxScript boxes;
        boxes.expect(Str(36), ui::IDCANCEL);
        pane.sendMessage(CDownLoadList::WM_DELETE_ALL_TASKS);
        EXPECT_EQ(pane.RowCount(), 2) << "Cancel changes nothing";
        EXPECT_EQ(f.View().Downloads().RunningCount(), 2);
        boxes.expect(Str(36), ui::IDOK);
        pane.sendMessage(CDownLoadList::WM_DELETE_ALL_TASKS);
    }
    EXPECT_EQ(pane.RowCount(), 0);
    EXPECT_EQ(f.View().Downloads().RunningCount(), 0);
    EXPECT_EQ(PageCaption(f, pane), Str(25));
    for (const fs::directory_entry& entry : fs::directory_iterator(downloads))
        ADD_FAILURE() << "left behind: " << entry.path();
    server.Stop();
}

// The progress cell's bar: ((R - 1) - (L + 2)) * p / 100 pixels of the bar
// colour, from L + 2.
TEST_F(Rewind2PanesTest, ProgressBarWidthFollowsThePercentage)
{
    const struct {
        int percent;
        int width;
    } cases[] = {{0, 0}, {50, 98}, {100, 197}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        ui::MemDc dc(200, 20);
        CDownLoadList::DrawProgress(dc, ui::Rect{0, 0, 200, 20}, c.percent, QString());
        int bar = 0;
        for (int x = 0; x < 200; ++x)
            bar += dc.getPixel(x, 10) == CDownLoadList::kBar ? 1 : 0;
        EXPECT_EQ(bar, c.width);
        if (c.width > 0) {
            EXPECT_EQ(dc.getPixel(2, 10), CDownLoadList::kBar);
            EXPECT_EQ(dc.getPixel(2 + c.width - 1, 10), CDownLoadList::kBar);
        }
    }
}

// A completed download leaves the downloading pane and appears in the
// downloaded pane with its size; a double click plays it.
TEST_F(Rewind2PanesTest, CompletedDownloadMovesToTheDownloadedPane)
{
    const fs::path served = roots.Home() / "served" / "Normal";
    fs::create_directories(served);
    ASSERT_TRUE(playback::testing::WritePlayableRecord(served / "Cam_1.h264", 3));
    devsim::SimRecordServer device;
    device.SetRoot(served.parent_path().string());
    devsim::SimServer server{device};
    ASSERT_TRUE(server.Start());

    CMainFrame& f = MakeFrame();
    ListServer(server.Port());
    ASSERT_EQ(f.FileList().RowCount(), 1);
    f.FileList().OpenRow(0);
    CDownLoadedDlg& done = f.DownloadedPane();
    ASSERT_TRUE(pumpUntil([&] { return done.RowCount() == 1 && f.View().Downloads().RunningCount() == 0; }, kWait_ms));
    EXPECT_EQ(f.DownloadingPane().RowCount(), 0) << "1225 removed the task";
    EXPECT_EQ(done.Text(0, 0), QStringLiteral("Cam_1.h264"));
    EXPECT_EQ(done.Text(0, 1), CDownLoadedDlg::SizeText(fs::file_size(served / "Cam_1.h264")));
    EXPECT_TRUE(Same(served / "Cam_1.h264", downloads / "Cam_1.h264"));
    EXPECT_LT(f.FileBar().PageOf(&done), 0) << "the downloaded pane is never a page";
    done.PlayRow(0);
    EXPECT_EQ(f.View().Player(0).m_path, QString::fromStdString((downloads / "Cam_1.h264").string()));
    f.View().StopAll();
    server.Stop();
}

// Makes unlink of the file fail as for a file in use: immutable for root,
// a read-only folder otherwise. Undone by the returned function.
std::function<void()> HoldFile(const fs::path& file)
{
    if (::geteuid() == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
                return [fd, flags] {
                    int off = flags & ~FS_IMMUTABLE_FL;
                    ::ioctl(fd, FS_IOC_SETFLAGS, &off);
                    ::close(fd);
                };
        }
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    return [folder = file.parent_path()] { fs::permissions(folder, fs::perms::owner_all); };
}

TEST_F(Rewind2PanesTest, DownloadedPaneListsSizesSortsAndKeepsWhatItCannotDelete)
{
    WriteBytes(downloads / "b.h264", 1000, 'b');
    WriteBytes(downloads / "a.h264", 3 << 20, 'a');
    WriteBytes(downloads / "notes.txt", 10, 'n');
    CMainFrame& f = MakeFrame();
    CDownLoadedDlg& pane = f.DownloadedPane();
    ASSERT_EQ(pane.RowCount(), 2) << "only record files";

    // Sizes: 64-bit, one decimal; a listed name is not added twice.
    const std::string big = (downloads / "big.h264").string();
    const uint64_t fiveGiB = uint64_t{5} << 30;
    pane.sendMessage(CDownLoadedDlg::WM_FILE_DOWNLOADED, static_cast<ui::WParam>(fiveGiB),
                     reinterpret_cast<ui::LParam>(&big));
    ASSERT_EQ(pane.RowCount(), 3);
    EXPECT_EQ(pane.Text(2, 1), QStringLiteral("5120.0 MB"));
    EXPECT_EQ(pane.AddFile(big, 1), -1);

    // The size column sorts as decimals: 9.5 MB before 10.5 MB ascending.
    pane.AddFile((downloads / "c.h264").string(), uint64_t{19} << 19);  // 9.5 MB
    pane.AddFile((downloads / "d.h264").string(), uint64_t{21} << 19);  // 10.5 MB
    pane.List().SortByColumn(1);
    std::vector<QString> sizes;
    for (int row = 0; row < pane.RowCount(); ++row)
        sizes.push_back(pane.Text(row, 1));
    if (!CSortListCtrl::NextAlternatingAscending())  // this sort ran ascending
        EXPECT_EQ(sizes, (std::vector<QString>{"0.0 MB", "3.0 MB", "9.5 MB", "10.5 MB", "5120.0 MB"}));
    else
        EXPECT_EQ(sizes, (std::vector<QString>{"5120.0 MB", "10.5 MB", "9.5 MB", "3.0 MB", "0.0 MB"}));
    pane.Refresh();
    ASSERT_EQ(pane.RowCount(), 2);

    // A file that cannot be deleted keeps its row and is named; a missing
    // file's row goes.
    int rowA = pane.Text(0, 0) == "a.h264" ? 0 : 1;
    const std::function<void()> release = HoldFile(downloads / "a.h264");
    ASSERT_TRUE(release) << "cannot hold a file here";
    {
        MessageBoxScript boxes;
        boxes.expect(Str(34).replace("%s", QString::fromStdString((downloads / "a.h264").string())));
        pane.List().setItemState(rowA, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
        pane.DeleteSelectedFiles();
        ASSERT_EQ(pane.RowCount(), 2);
        EXPECT_TRUE(fs::exists(downloads / "a.h264"));
        fs::remove(downloads / "b.h264");
        boxes.expect(Str(36), ui::IDOK);
        boxes.expect(Str(35));
        pane.DeleteAllFiles();
    }
    release();
    ASSERT_EQ(pane.RowCount(), 1);
    EXPECT_EQ(pane.Text(0, 0), QStringLiteral("a.h264"));
    {
        MessageBoxScript boxes;
        boxes.expect(Str(36), ui::IDOK);
        pane.DeleteAllFiles();
    }
    EXPECT_EQ(pane.RowCount(), 0);
    EXPECT_FALSE(fs::exists(downloads / "a.h264"));
}

// The copy thread's messages to a window that records them.
struct CopyRun {
    ui::testing::MessageLog window;
    std::vector<int> progress;
    std::vector<std::string> texts;
    std::unique_ptr<ExportEnd> end;
    bool ended = false;

    CopyRun()
    {
        EXPECT_TRUE(window.create("CopyLog", "", ui::WS_POPUP, ui::Rect{0, 0, 10, 10}, ui::WindowHandle::None));
        window.handler = [this](ui::MsgId m, ui::WParam w, ui::LParam l, ui::LResult&) {
            if (m == WM_EXPORT_PROGRESS)
                progress.push_back(static_cast<int>(w));
            if (m == WM_EXPORT_FILE) {
                const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(l));
                texts.push_back(*text);
            }
            if (m == WM_EXPORT_ENDED) {
                end.reset(reinterpret_cast<ExportEnd*>(l));
                ended = true;
            }
            return false;
        };
    }
    ~CopyRun() { window.destroyWindow(); }
};

TEST_F(Rewind2PanesTest, ExportCopiesEveryFileKeepsNamesAndGoesOnPastAFailure)
{
    const fs::path source = roots.Home() / "source";
    const fs::path target = roots.Home() / "target";
    fs::create_directories(source);
    fs::create_directories(target);
    ExportList files;
    for (int i = 0; i < 4; ++i) {
        const fs::path file = source / ("f" + std::to_string(i) + ".h264");
        WriteBytes(file, 1000000 + static_cast<std::size_t>(i), static_cast<char>('0' + i));
        files.push_back({file.string(), {}});
    }
    SetExportDestinations(files, target.string());
    WriteBytes(target / "f1.h264", 10, 'x');  // already there

    CopyRun run;
    std::atomic<int> flag{1};
    FileCopyThread(run.window.handle(), files, flag, 1);
    ASSERT_TRUE(pumpUntil([&] { return run.ended; }, kWait_ms));
    ASSERT_TRUE(run.end);
    EXPECT_EQ(run.end->failed, 0);
    // 0..25 in the first file, 25..50 in the second, ...
    ASSERT_FALSE(run.progress.empty());
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_EQ(run.progress.back(), 100);
    EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), 25), run.progress.end());
    for (int p : run.progress)
        EXPECT_LE(p, 100);
    EXPECT_EQ(run.texts.front(), "Copying file: " + files[0].source);
    for (int i = 0; i < 4; ++i) {
        const fs::path copy = i == 1 ? target / "f1 (2).h264" : target / ("f" + std::to_string(i) + ".h264");
        EXPECT_TRUE(Same(files[static_cast<std::size_t>(i)].source, copy)) << copy;
    }
    EXPECT_EQ(fs::file_size(target / "f1.h264"), 10u) << "not overwritten";

    // A missing source is named, the others are still copied.
    ExportList withGap{{(source / "gone.h264").string(), (target / "gone.h264").string()},
                       {files[2].source, (target / "again.h264").string()}};
    CopyRun second;
    FileCopyThread(second.window.handle(), withGap, flag, 2);
    ASSERT_TRUE(pumpUntil([&] { return second.ended; }, kWait_ms));
    ASSERT_TRUE(second.end);
    EXPECT_EQ(second.end->failed, 1);
    EXPECT_EQ(second.end->lastFailed, withGap[0].source);
    EXPECT_EQ(second.texts.front(), "Failed to copy file: " + withGap[0].source);
    EXPECT_TRUE(Same(files[2].source, target / "again.h264"));
    EXPECT_FALSE(fs::exists(target / "gone.h264"));
}

// Every byte arrives whatever the size: around the read piece (102400) and
// the kernel's piece (4 MiB), a hole before data, and a file whose size the
// file system reports as 0 although it reads as text (/proc).
TEST_F(Rewind2PanesTest, ExportCopiesEveryByteAtAnySize)
{
    const fs::path source = roots.Home() / "source";
    const fs::path target = roots.Home() / "target";
    fs::create_directories(source);
    fs::create_directories(target);
    const struct {
        const char* name;
        std::size_t size;
    } sizes[] = {{"empty", 0}, {"one", 1}, {"piece-less", 102399}, {"piece", 102400}, {"piece-more", 102401}, {"kernel-piece-more", (std::size_t{4} << 20) + 1}, {"several", (std::size_t{9} << 20) + 7}};
    ExportList files;
    for (const auto& s : sizes) {
        const fs::path file = source / (std::string(s.name) + ".h264");
        WriteBytes(file, s.size, 'a');
        files.push_back({file.string(), {}});
    }
    const fs::path holed = source / "holed.h264";
    {
        std::ofstream(holed, std::ios::binary).close();
        fs::resize_file(holed, std::uint64_t{6} << 20);
        std::ofstream(holed, std::ios::binary | std::ios::app) << "tail after the hole";
    }
    files.push_back({holed.string(), {}});
    files.push_back({"/proc/version", {}});
    SetExportDestinations(files, target.string());

    CopyRun run;
    std::atomic<int> flag{1};
    FileCopyThread(run.window.handle(), files, flag, 1);
    ASSERT_TRUE(pumpUntil([&] { return run.ended; }, kWait_ms));
    ASSERT_TRUE(run.end);
    EXPECT_EQ(run.end->failed, 0);
    for (const EXPORTFILEINFO& f : files) {
        if (f.source == "/proc/version") {
            std::ifstream in(f.source);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_FALSE(text.empty());
            std::ifstream copied(f.destination);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>()), text);
        } else {
            EXPECT_TRUE(Same(f.source, f.destination)) << f.destination;
        }
    }
}

// Cancel while the second of three files is copied: no third copy, no cut
// second copy, and no end message.
TEST_F(Rewind2PanesTest, ExportCancelledInTheSecondFileCreatesNoMore)
{
    const fs::path source = roots.Home() / "source";
    const fs::path target = roots.Home() / "target";
    fs::create_directories(source);
    fs::create_directories(target);
    WriteBytes(source / "one.h264", 1000, '1');
    {
        // Large and sparse: its copy lasts long enough to be cancelled in.
        std::ofstream(source / "two.h264", std::ios::binary).close();
        fs::resize_file(source / "two.h264", uint64_t{512} << 20);
    }
    WriteBytes(source / "three.h264", 1000, '3');
    ExportList files{{(source / "one.h264").string(), {}},
                     {(source / "two.h264").string(), {}},
                     {(source / "three.h264").string(), {}}};
    SetExportDestinations(files, target.string());

    CopyRun run;
    std::atomic<int> flag{1};
    std::thread copy(FileCopyThread, run.window.handle(), std::cref(files), std::cref(flag), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait_ms);
    while (!fs::exists(target / "two.h264") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    flag = 0;
    copy.join();
    EXPECT_TRUE(Same(source / "one.h264", target / "one.h264"));
    EXPECT_FALSE(fs::exists(target / "two.h264")) << "the cut copy is removed";
    EXPECT_FALSE(fs::exists(target / "three.h264"));
    QApplication::processEvents();
    EXPECT_FALSE(run.ended);
}

// The view's export button: the checked rows go to the chosen folder
// through the progress dialog, which closes when done; none checked: 59.
TEST_F(Rewind2PanesTest, ExportButtonCopiesTheCheckedRows)
{
    const fs::path folder = roots.Drive('D') / "Record" / "Manual" / "2026-12-14";
    fs::create_directories(folder);
    recordserver::RECORDFILEINFO a{}, b{};
    a.path = (folder / "a.h264").string();
    b.path = (folder / "b.h264").string();
    WriteBytes(a.path, 300000, 'a');
    WriteBytes(b.path, 200000, 'b');
    CMainFrame& f = MakeFrame();
    f.FileList().Append({a, b});
    const fs::path target = roots.Home() / "export";
    fs::create_directories(target);
    // The browser opens on the download folder, or above it while it
    // does not exist yet.
    const std::string downloadFolder = f.View().Downloads().DownloadFolder();
    const ui::FileDialogs::Hook previous = ui::FileDialogs::setHook([&](const ui::FileDialogRequest& r) {
        EXPECT_EQ(r.kind, ui::FileDialogRequest::Kind::Folder);
        EXPECT_EQ(r.path.toStdString(),
                  fs::is_directory(downloadFolder) ? downloadFolder : fs::path(downloadFolder).parent_path().string());
        return ui::FileDialogAnswer{true, {QString::fromStdString(target.string())}};
    });
    {
        MessageBoxScript boxes;
        boxes.expect(Str(59));
        f.View().ExportFiles();
    }
    f.FileList().List().setCheck(1, true);
    f.View().ExportFiles();
    CFileProcessDlg& dialog = f.View().ExportDialog();
    EXPECT_EQ(dialog.getDlgItemText(ui::IDCANCEL), Str(51));
    ASSERT_TRUE(pumpUntil([&] { return !dialog.IsRunning() && !dialog.isWindowVisible(); }, kWait_ms));
    EXPECT_TRUE(Same(b.path, target / "b.h264"));
    EXPECT_FALSE(fs::exists(target / "a.h264"));
    ui::FileDialogs::setHook(previous);
}

// A row dragged onto a player carries its whole path, also one of 300
// characters, and the view plays it there (the players open paths of up
// to 259 characters); another program's drag is refused.
TEST_F(Rewind2PanesTest, RowDraggedOntoAPlayerCarriesItsPath)
{
    CMainFrame& f = MakeFrame();
    // What reaches the view.
    std::vector<QString> dropped;
    ui::WndProcPtr previous;
    previous = ui::subclassWindow(
        f.View().handle(),
        std::make_shared<const ui::WndProc>([&](ui::WindowHandle h, ui::MsgId m, ui::WParam w, ui::LParam l) {
            if (m == CVQPlayerView::WM_ITEM_DROPPED && w)
                dropped.push_back(reinterpret_cast<const playback::RecordPathDrop*>(w)->path);
            return ui::callWindowProc(previous, h, m, w, l);
        }));
    const struct {
        std::size_t length;
        bool plays;
    } cases[] = {{250, true}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        fs::path folder = roots.Home() / std::to_string(c.length);
        while (folder.string().size() < c.length - 60)
            folder /= std::string(40, 'd');
        fs::create_directories(folder);
        const fs::path file = folder / (std::string(c.length - folder.string().size() - 1 - 5, 'r') + ".h264");
        ASSERT_EQ(file.string().size(), c.length);
        ASSERT_TRUE(playback::testing::WritePlayableRecord(file, 2));
        recordserver::RECORDFILEINFO entry{};
        entry.path = file.string();
        f.FileList().Clear();
        f.FileList().Append({entry});

        std::unique_ptr<QMimeData> carried;
        const ui::DeviceDragHook hook = ui::setDeviceDragHook([&](ui::WindowHandle source, const QMimeData& data) {
            EXPECT_EQ(source, f.FileList().List().handle());
            carried = std::make_unique<QMimeData>();
            for (const QString& format : data.formats())
                carried->setData(format, data.data(format));
            return Qt::CopyAction;
        });
        f.FileList().DragRow(0);
        ui::setDeviceDragHook(hook);
        ASSERT_TRUE(carried);
        EXPECT_EQ(carried->formats(), QStringList{ui::kRecordPathMimeType}) << "the path only";
        EXPECT_EQ(ui::recordPathFromMime(carried.get()), QString::fromStdString(file.string()));

        // Dropped on player 2's video area; Qt takes a drop only where the drag entered.
        CImageDlg& player = f.View().Player(2);
        QWidget* area = player.m_video.widget();
        ASSERT_NE(area, nullptr);
        const auto drop = [&](const QMimeData& data) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area, &enter);
            QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area, &event);
            return enter.isAccepted() && event.isAccepted();
        };
        QMimeData foreign;
        foreign.setData(ui::kRecordPathMimeType, QByteArray("\x01\x02\x03\x04/etc/passwd"));
        dropped.clear();
        EXPECT_FALSE(drop(foreign));
        EXPECT_TRUE(drop(*carried));
        EXPECT_EQ(dropped, std::vector<QString>{QString::fromStdString(file.string())});
        EXPECT_EQ(f.View().SelectedPlayer(), 2);
        EXPECT_EQ(player.m_handle != 0, c.plays);
        if (c.plays) {
            EXPECT_EQ(player.m_path, QString::fromStdString(file.string()));
        }
        f.View().StopAll();
    }
    ui::subclassWindow(f.View().handle(), previous);
}

}  // namespace
}  // namespace rewind2
