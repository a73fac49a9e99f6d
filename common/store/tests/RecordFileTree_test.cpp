/*
 * Checks that record files are queued by the start time in their names. Tests insert file
 * descriptions into a RecordFileTree and call QueueAndClear, which empties the tree into one
 * process-wide queue guarded by RecordFileQueueLock. Drain then takes the names out for
 * comparison. As the queue outlives each tree, the fixture clears it before every test.
 */
#include "store/RecordFileTree.h"

#include "paths/Paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace tarvo::store;

namespace {

class RecordFileTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = fs::temp_directory_path() / ("tarvo_rft_" + std::to_string(::getpid()));
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
        // A test that stopped at a failed ASSERT may have left entries in the shared queue, so it
        // is emptied before each test and not only after use.
        JMutexAutoLock lock(RecordFileQueueLock());
        RecordFileQueue().clear();
    }
    void TearDown() override
    {
        fs::remove_all(m_home);
        ::unsetenv("TARVO_HOME");
    }

    // The queued file names, front first; empties the queue.
    static std::vector<std::string> Drain()
    {
        // The lock is held over both reading and clearing, so no entry can be added between the
        // two and lost.
        JMutexAutoLock lock(RecordFileQueueLock());
        std::vector<std::string> names;
        for (const auto& e : RecordFileQueue()) names.push_back(fs::path(e.path).filename().string());
        RecordFileQueue().clear();
        return names;
    }

    static RecordFileInfo File(const std::string& name, std::uint64_t length = 1)
    {
        return {name, "/rec/" + name, length};
    }

    fs::path m_home;
};

TEST_F(RecordFileTreeTest, QueuesInStartTimeOrder)
{
    // Each case gives the order of insertion and the order expected in the queue. Equal keys do
    // not simply keep their order: a, b, c come out as b, c, a.
    struct Case {
        const char* what;
        std::vector<std::string> inserted;
        std::vector<std::string> queued;
    } cases[] = {
        {"empty", {}, {}},
        {"times of one day",
         {"cam_2026_12_14_10_30_00.h264", "cam_2026_12_14_09_00_00.h264", "cam_2026_12_14_23_59_59.h264"},
         {"cam_2026_12_14_09_00_00.h264", "cam_2026_12_14_10_30_00.h264", "cam_2026_12_14_23_59_59.h264"}},
        {"equal keys: later inserts first, the first last",
         {"a_2026_12_14_10_00_00.h264", "b_2026_12_14_10_00_00.h264", "c_2026_12_14_10_00_00.h264"},
         {"b_2026_12_14_10_00_00.h264", "c_2026_12_14_10_00_00.h264", "a_2026_12_14_10_00_00.h264"}},
        {"across days the date counts",
         {"x_2026_12_14_01_00_00.h264", "x_2026_12_13_23_00_00.h264", "x_2025_12_31_12_00_00.avi"},
         {"x_2025_12_31_12_00_00.avi", "x_2026_12_13_23_00_00.h264", "x_2026_12_14_01_00_00.h264"}},
        {"short names use the whole name", {"b.h264", "a.h264", "c"}, {"a.h264", "b.h264", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFileTree tree;
        for (const auto& name : c.inserted) tree.Insert(File(name));
        tree.QueueAndClear();
        EXPECT_TRUE(tree.IsEmpty());
        EXPECT_EQ(Drain(), c.queued);
    }
    // The key is the 19 characters of date and time before the extension, whatever the extension's
    // length. Its fields are padded with zeros from year down to second, so comparing text
    // compares times.
    EXPECT_EQ(RecordFileKey("cam01_2026_12_14_10_30_00.h264"), "2026_12_14_10_30_00");
    EXPECT_EQ(RecordFileKey("cam01_2026_12_14_10_30_00.avi"), "2026_12_14_10_30_00");
}

TEST_F(RecordFileTreeTest, EntriesCarryKindSizeAndDrive)
{
    // Drive C is given as the folder it is mapped to and drive D as a Windows path; the entry must
    // carry the drive letter in both cases.
    const fs::path driveC = tarvo::paths::RecordDriveRoot('C');
    RecordFileTree tree;
    tree.Insert({"cam_2026_12_14_10_00_00.h264",
                 (driveC / "Record/Normal/2026-12-14/cam_2026_12_14_10_00_00.h264").string(),
                 0x123456789ull});
    tree.Insert({"cam_2026_12_14_11_00_00.h264", "D:\\Record\\cam_2026_12_14_11_00_00.h264", 5});
    tree.QueueAndClear();
    // Held to the end of the test, because first refers to an entry inside the queue.
    JMutexAutoLock lock(RecordFileQueueLock());
    ASSERT_EQ(RecordFileQueue().size(), 2u);
    const auto& first = RecordFileQueue()[0];
    EXPECT_EQ(first.kind, 1u);
    EXPECT_EQ(first.size, 0x123456789u);  // the whole 64-bit length
    EXPECT_EQ(first.reserved, 0u);
    EXPECT_EQ(first.drive, static_cast<std::uint32_t>('C'));
    EXPECT_EQ(RecordFileQueue()[1].drive, static_cast<std::uint32_t>('D'));
    RecordFileQueue().clear();
}

// Many cameras' files of a few start times, listed newest first and
// cameras interleaved, as folders of several types and drives give them:
// each start time's files keep the order they were inserted in (the
// second, third, ... first, the first inserted last), however many share
// it.
TEST_F(RecordFileTreeTest, EqualStartTimesKeepTheirInsertionOrder)
{
    constexpr int kCameras = 40;
    const char* const times[] = {"2026_12_14_12_00_00", "2026_12_14_11_00_00", "2026_12_14_10_00_00"};
    const auto name = [](int camera, const char* time) {
        return "cam" + std::to_string(camera) + "_" + time + ".h264";
    };
    RecordFileTree tree;
    // The times run from newest to oldest for each camera in turn, so equal keys never arrive next
    // to each other.
    for (int camera = 0; camera < kCameras; ++camera)
        for (const char* time : times) tree.Insert(File(name(camera, time)));
    tree.QueueAndClear();

    std::vector<std::string> expected;
    // Walks the times backwards, oldest first. Each gives cam1 to cam39 and then cam0, which was
    // inserted first: 120 names in all.
    for (auto time = std::rbegin(times); time != std::rend(times); ++time) {
        for (int camera = 1; camera < kCameras; ++camera) expected.push_back(name(camera, *time));
        expected.push_back(name(0, *time));
    }
    EXPECT_EQ(Drain(), expected);
}

// Files of one camera arrive in time order; a pass over tens of thousands
// of them stays quick and ordered.
TEST_F(RecordFileTreeTest, ManyFilesInTimeOrder)
{
    RecordFileTree tree;
    // One file a second stays within a day: the last, 59999, is 16:39:59. Rising keys are the
    // worst input for a plain binary tree, which would become a chain 60000 deep, with slow
    // inserts and deep recursion.
    const int count = 60000;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "cam_2026_12_14_%02d_%02d_%02d.h264", i / 3600, (i / 60) % 60, i % 60);
        tree.Insert(File(name));
    }
    EXPECT_EQ(tree.Size(), static_cast<size_t>(count));
    tree.QueueAndClear();
    auto queued = Drain();
    ASSERT_EQ(queued.size(), static_cast<size_t>(count));
    // The names differ only in their zero-padded time, so sorted names mean sorted times.
    EXPECT_TRUE(std::is_sorted(queued.begin(), queued.end()));
    EXPECT_TRUE(tree.IsEmpty());
}

}  // namespace
