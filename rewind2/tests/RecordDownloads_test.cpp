/*
 * Downloads files from a simulated record server on the loopback address and checks both the
 * notices that reach the view and what is left on disk. StartDownload answers at once with a kind,
 * a local path or a message id, while the transfer goes on in the background. The tests therefore
 * wait for a notice or for WaitIdle before they look at finished files. A fault set on the device
 * before the start decides how the transfer goes. While it runs, data collects in a file with
 * ".part" added to its name, and only a complete transfer leaves the plain name.
 */
#include "rewind2/RecordDownloads.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "rewind2/tests/ViewEventsRecorder.h"
#include "sim/SimRecordServer.h"
#include "sim/SimServer.h"
#include "support/TestFiles.h"

namespace rewind2 {
namespace {

namespace fs = std::filesystem;
using devsim::SimRecordFault;

// Returns the raw digest bytes, not hex text. Comparing digests keeps a failure message short
// where the files themselves would fill it with up to a megabyte.
std::string Sha256(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // Built with an explicit length, because a digest may contain zero bytes.
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string FileBytes(const fs::path& path)
{
    const auto bytes = tarvo::testsupport::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The order of the members counts: root and folder are derived from dir, the server refers to the
// device, and the downloads refer to the recorder. Destruction runs the other way round, so what
// is referred to goes last.
struct Downloads : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("rewind2_downloads_" + std::to_string(::getpid()));
    fs::path root = dir / "server";
    fs::path folder = dir / "download";
    devsim::SimRecordServer device;
    devsim::SimServer server{device};
    testing::ViewEventsRecorder events;
    RecordDownloads downloads{events};
    RecordServerTarget target;

    void SetUp() override
    {
        fs::remove_all(dir);
        // Only the server's side is made here. The download folder does not exist yet, and the
        // first download has to manage without it.
        fs::create_directories(root / "Manual" / "2026-12-14");
        device.SetRoot(root.string());
        ASSERT_TRUE(server.Start());
        // The port is read after Start, when the server is listening.
        target = {"127.0.0.1", server.Port(), 9};
        downloads.SetDownloadFolder(folder.string());
    }
    void TearDown() override
    {
        // Transfers are ended before the server and the folder go away, so none can write a file
        // while the tree is being removed.
        downloads.StopAllDownloads();
        server.Stop();
        fs::remove_all(dir);
    }
    // A server file of `size` random bytes.
    std::string ServerFile(const std::string& name, std::size_t size)
    {
        std::string bytes(size, '\0');
        // Seeded with the size, so a file has the same content in each run. Random bytes make a
        // lost, repeated or swapped piece show in the digest.
        std::mt19937 random(static_cast<unsigned>(size));
        for (char& c : bytes)
            c = static_cast<char>(random());
        const fs::path path = root / "Manual" / "2026-12-14" / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    bool WaitIdle()
    {
        // Gives up after 6000 waits of 5 ms, about 30 seconds, so a stuck download fails the test
        // instead of hanging it.
        for (int i = 0; i < 6000; ++i) {
            if (downloads.RunningCount() == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(Downloads, FilesArriveWholeOrAsPartFilesOnly)
{
    struct Case {
        const char* what;
        // The first two sizes sit on the edge of a 102400-byte piece: one byte more leaves a
        // second piece of a single byte. 1 << 20 makes ten full pieces and a rest of 24576 bytes.
        std::size_t size;
        SimRecordFault fault;
        bool complete;
        std::vector<std::string> calls;  // after the task notice
    } cases[] = {
        {"one piece", 102400, SimRecordFault::kNone, true, {}},
        {"two pieces", 102401, SimRecordFault::kNone, true, {}},
        {"several pieces", 1 << 20, SimRecordFault::kNone, true, {}},
        {"closed half-way: 110, only the part file", 300000, SimRecordFault::kShortBody, false, {"1224"}},
        {"size 0: no file, no message", 5000, SimRecordFault::kSizeZero, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        events.Clear();
        device.SetFault(c.fault);
        // A new name for each case. With a name used before, the file of the earlier case would be
        // found and answered with kPlayLocal.
        const std::string name = "Cam(1.2.3.4_5)_1_" + std::to_string(++n) + ".h264";
        const std::string path = ServerFile(name, c.size);
        const DownloadStart start = downloads.StartDownload(path, c.size, target);
        ASSERT_EQ(start.kind, DownloadStart::kStarted) << c.what;
        ASSERT_TRUE(WaitIdle()) << c.what;
        const fs::path local = folder / name;
        EXPECT_EQ(start.localPath, local.string());
        if (c.complete) {
            // The order is part of the check: the task with the server's path, its completion,
            // then the file with size and local path.
            EXPECT_EQ(events.Calls(), (std::vector<std::string>{"task " + path, "done " + path,
                                                                "file " + std::to_string(c.size) + " " +
                                                                    local.string()}))
                << c.what;
            EXPECT_EQ(Sha256(FileBytes(local)), Sha256(FileBytes(path))) << c.what;
            EXPECT_FALSE(fs::exists(local.string() + ".part")) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(local)) << c.what;
            std::vector<std::string> calls = c.calls;
            // With size 0 the download ends before the task notice, so the view hears nothing at
            // all.
            if (c.fault != SimRecordFault::kSizeZero)
                calls.insert(calls.begin(), "task " + path);
            EXPECT_EQ(events.Calls(), calls) << c.what;
            // What arrived before a broken connection stays as a part file; with size 0 none is
            // made.
            EXPECT_EQ(fs::exists(local.string() + ".part"), c.fault == SimRecordFault::kShortBody) << c.what;
        }
    }
    // One request for each case: a failed download is not tried again by itself.
    EXPECT_EQ(device.Downloads().size(), std::size(cases));
}

TEST_F(Downloads, StartRefusalsAndAPresentFile)
{
    // A trickling server keeps the transfers running while the limits are tested; at full speed
    // they could be over before the fifth start.
    device.SetFault(SimRecordFault::kTrickle);
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(ServerFile("Cam(1.2.3.4_5)_" + std::to_string(i + 1) + "_x.h264", 1 << 20));
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(downloads.StartDownload(paths[static_cast<std::size_t>(i)], 1 << 20, target).kind,
                  DownloadStart::kStarted);
    EXPECT_EQ(downloads.RunningCount(), 4);
    const DownloadStart fifth = downloads.StartDownload(paths[4], 1 << 20, target);
    EXPECT_EQ(fifth.kind, DownloadStart::kRefused);
    EXPECT_EQ(fifth.stringId, kStringTooManyTasks);

    // Cancelling ends a trickling transfer at once and removes its part file.
    const auto t0 = std::chrono::steady_clock::now();
    // Returns only when the transfer has ended, as the count and the part file are checked right
    // after it without waiting.
    downloads.CancelDownload(paths[0]);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(downloads.RunningCount(), 3);
    EXPECT_FALSE(fs::exists(folder / "Cam(1.2.3.4_5)_1_x.h264.part"));
    EXPECT_FALSE(events.Has("1224")) << "a cancelled download reports nothing";

    // Three downloads run now, one below the limit, so this refusal comes from the path and not
    // from the number of tasks.
    const DownloadStart duplicate = downloads.StartDownload(paths[1], 1 << 20, target);
    EXPECT_EQ(duplicate.kind, DownloadStart::kRefused);
    EXPECT_EQ(duplicate.stringId, kStringTaskExists);
    // The local name is what follows the last separator, here the same as that of the running
    // paths[1]. Two transfers would otherwise share one part file.
    const DownloadStart sameName = downloads.StartDownload("D:\\other\\Cam(1.2.3.4_5)_2_x.h264", 1 << 20, target);
    EXPECT_EQ(sameName.stringId, kStringTaskExists) << "another server path with the same local name";
    // A slot taken without a transfer blocks the name just as a running download does.
    ASSERT_TRUE(downloads.AddTaskSlot("D:\\a\\task.h264", 0));
    EXPECT_EQ(downloads.StartDownload("D:\\a\\task.h264", 10, target).stringId, kStringTaskExists);

    // Closing ends all downloads.
    const auto t1 = std::chrono::steady_clock::now();
    downloads.StopAllDownloads();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(3));
    EXPECT_EQ(downloads.RunningCount(), 0);

    // A file already in the folder is offered for playing; its path comes back and no transfer
    // starts.
    std::ofstream(folder / "present.h264") << "here";
    const DownloadStart present = downloads.StartDownload("D:\\x\\present.h264", 4, target);
    EXPECT_EQ(present.kind, DownloadStart::kPlayLocal);
    EXPECT_EQ(present.localPath, (folder / "present.h264").string());

    EXPECT_EQ(downloads.StartDownload("", 4, target).kind, DownloadStart::kNoSelection);
    // 1 << 32 is 4294967296, one more than 32 bits can hold. The largest value that fits, one
    // less, is accepted below.
    const DownloadStart huge = downloads.StartDownload("D:\\x\\huge.h264", uint64_t{1} << 32, target);
    EXPECT_EQ(huge.stringId, kStringDownloadFailed) << "4 GiB do not fit the size the server sends";
    // kStarted says only that the transfer was begun. How it ends is left open here.
    EXPECT_TRUE(downloads.StartDownload("D:\\x\\big.h264", (uint64_t{1} << 32) - 1, target).kind ==
                DownloadStart::kStarted);
    ASSERT_TRUE(WaitIdle());
    for (const std::string& requested : device.Downloads())
        EXPECT_NE(requested, "D:\\x\\huge.h264") << "refused before the request";
}

TEST_F(Downloads, ARefusedConnectionAndACancelAfterCompletion)
{
    const std::string path = ServerFile("Cam(1.2.3.4_5)_1_done.h264", 4096);
    ASSERT_EQ(downloads.StartDownload(path, 4096, target).kind, DownloadStart::kStarted);
    // Waits for the last notice of the download, so that the cancel comes after the file has its
    // final name.
    ASSERT_TRUE(events.WaitFor("file 4096 " + (folder / "Cam(1.2.3.4_5)_1_done.h264").string()));
    downloads.CancelDownload(path);
    EXPECT_TRUE(fs::exists(folder / "Cam(1.2.3.4_5)_1_done.h264")) << "a completed file stays";

    server.Stop();
    events.Clear();
    // The start still succeeds with the server gone, because the connection is made in the
    // background. The failure arrives as a notice, with no task notice before it.
    ASSERT_EQ(downloads.StartDownload(ServerFile("Cam(1.2.3.4_5)_1_b.h264", 10), 10, target).kind,
              DownloadStart::kStarted);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(events.Calls(), std::vector<std::string>{"1228"}) << "box 21 through the view";
}

TEST_F(Downloads, HostileNamesStayInsideTheFolder)
{
    device.SetFault(SimRecordFault::kHostileNames);
    device.SetRoot("");
    // The part after the last separator is "..", ".", empty or holds a control character. None of
    // these gives a usable file name, so the start is refused.
    const std::vector<std::string> refused = {
        "D:\\Record\\Manual\\2026-12-14\\..",
        "D:\\Record\\Manual\\2026-12-14\\.",
        "D:\\Record\\Manual\\2026-12-14\\",
        "D:\\Record\\Manual\\2026-12-14\\bad\x01name(1.2.3.4_5)_1_0.h264",
    };
    for (const std::string& path : refused) {
        const DownloadStart start = downloads.StartDownload(path, 1000, target);
        EXPECT_EQ(start.kind, DownloadStart::kRefused) << path;
        EXPECT_EQ(start.stringId, kStringDownloadFailed) << path;
    }
    // These are accepted with a changed name: everything up to the last slash or backslash is
    // dropped, and characters such as < : * ? become underscores.
    const std::vector<std::string> kept = {
        "D:/Record/../../../etc/evil(1.2.3.4_5)_1_0.h264",
        "..\\..\\escape(1.2.3.4_5)_1_0.h264",
        "D:\\Record\\Manual\\2026-12-14\\c<o>n:t*a?i|n\"er(1.2.3.4_5)_1_0.h264",
        // As the client receives it: cut to the entry's 259 characters.
        ("D:\\Record\\Manual\\" + std::string(300, 'x')).substr(0, 259),
    };
    for (const std::string& path : kept) {
        ASSERT_EQ(downloads.StartDownload(path, 1000, target).kind, DownloadStart::kStarted) << path;
        // One after the other, so the limit of four tasks does not come into play.
        ASSERT_TRUE(WaitIdle());
    }
    std::size_t files = 0;
    // Walks the whole test folder, not just the download folder, to catch a file that landed
    // beside it. The server's side holds no files in this test.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        EXPECT_EQ(entry.path().parent_path(), folder) << entry.path();
        // 255 bytes is the usual limit for a file name on Linux. The long path has 17 characters
        // before the name, which leaves 259 - 17 = 242 for it, with room for ".part".
        EXPECT_LE(entry.path().filename().string().size(), 255u);
        ++files;
    }
    // One file for each accepted path also means that no part file was left behind.
    EXPECT_EQ(files, kept.size());
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape(1.2.3.4_5)_1_0.h264"));
    EXPECT_TRUE(fs::exists(folder / "evil(1.2.3.4_5)_1_0.h264"));
    EXPECT_TRUE(fs::exists(folder / "c_o_n_t_a_i_n_er(1.2.3.4_5)_1_0.h264"));
    EXPECT_EQ(DownloadFileName("a\\b/c.h264"), "c.h264");
}

// A deleted task takes only its partly written file: a finished file, a
// name outside the folder and a part file being written stay.
TEST_F(Downloads, RemovePartFileTakesOnlyTheTasksPartFile)
{
    fs::create_directories(folder);
    std::ofstream(folder / "cut.h264.part") << "half";
    std::ofstream(folder / "done.h264") << "whole";
    std::ofstream(dir / "outside.h264.part") << "not ours";
    // serverPath is what the call gets, file is what is looked at afterwards. In the last two rows
    // a name taken unchecked would lead to the folder above.
    const struct {
        std::string serverPath;
        fs::path file;
        bool gone;
    } cases[] = {
        {"D:\\Normal\\cut.h264", folder / "cut.h264.part", true},
        {"D:\\Normal\\done.h264", folder / "done.h264", false},
        {"..\\outside.h264", dir / "outside.h264.part", false},
        {"D:\\Normal\\..", dir / "outside.h264.part", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverPath);
        downloads.RemovePartFile(c.serverPath);
        EXPECT_EQ(fs::exists(c.file), !c.gone);
    }

    // The part file of a download that runs stays.
    device.SetFault(SimRecordFault::kTrickle);
    const std::string running = ServerFile("running.h264", 1 << 20);
    ASSERT_EQ(downloads.StartDownload(running, 1 << 20, target).kind, DownloadStart::kStarted);
    // The start returns before the part file exists, so the test waits for it; otherwise the check
    // after RemovePartFile would prove nothing.
    for (int i = 0; i < 6000 && !fs::exists(folder / "running.h264.part"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(folder / "running.h264.part"));
    downloads.RemovePartFile(running);
    EXPECT_TRUE(fs::exists(folder / "running.h264.part"));
    // Cancelling is what removes the part file of a running download, after its transfer has
    // ended.
    downloads.CancelDownload(running);
    EXPECT_FALSE(fs::exists(folder / "running.h264.part"));
}

}  // namespace
}  // namespace rewind2
