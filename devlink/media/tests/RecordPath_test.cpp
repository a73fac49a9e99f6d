/*
 * Checks that the folders for a recording are made from a Windows-style or native path, and how
 * such a path maps to a native one. The fixture gives each test an empty home folder and asks for
 * the root of drive D only after TARVO_HOME points there. The tests then compare the result code,
 * 1 or 0, with what is really on disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/RecordPath.h"
#include "paths/Paths.h"

namespace fs = std::filesystem;

namespace {

class RecordPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart. Tests of one process
        // share the name, so leftovers are removed first.
        home_ = fs::temp_directory_path() / ("devlink_recpath_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("TARVO_HOME", home_.c_str(), 1);
        drive_ = tarvo::paths::RecordDriveRoot('D');
    }
    void TearDown() override { fs::remove_all(home_); }
    fs::path home_;
    fs::path drive_;
};

TEST_F(RecordPathTest, CreatesEveryMissingLevelBelowTheDrive)
{
    const char* file = "D:\\Record\\Normal\\2026-12-14\\cam(10.0.0.5_554)_1_120000.h264";
    EXPECT_EQ(devlink::PrepareRecordPath(file), 1);
    const fs::path dir = drive_ / "Record" / "Normal" / "2026-12-14";
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(devlink::NativeRecordPath(file), dir / "cam(10.0.0.5_554)_1_120000.h264");

    // Everything exists now: nothing is created and the result is 1.
    const auto stamp = fs::last_write_time(dir);
    EXPECT_EQ(devlink::PrepareRecordPath(file), 1);
    // Adding an entry to a folder changes its write time, so an equal stamp shows that the second
    // call put nothing there.
    EXPECT_EQ(fs::last_write_time(dir), stamp);

    // Forward slashes and a lower-case drive letter name the same place.
    EXPECT_EQ(devlink::PrepareRecordPath("d:/Record/Alarm/2026-12-14/x.h264"), 1);
    EXPECT_TRUE(fs::is_directory(drive_ / "Record" / "Alarm" / "2026-12-14"));
}

TEST_F(RecordPathTest, PathWithoutSeparatorGivesZero)
{
    EXPECT_EQ(devlink::PrepareRecordPath("file.h264"), 0);
    EXPECT_EQ(devlink::PrepareRecordPath(""), 0);
}

// Names that come from devices cannot climb out of the drive's root.
TEST_F(RecordPathTest, ComponentsAreSanitised)
{
    // Taken literally, the three ".." after Record would end two levels above the drive's root.
    const char* file = "D:\\Record\\..\\..\\..\\escape\\x.h264";
    EXPECT_EQ(devlink::PrepareRecordPath(file), 1);
    const fs::path native = devlink::NativeRecordPath(file);
    EXPECT_TRUE(tarvo::paths::IsInside(drive_, native)) << native;
    EXPECT_FALSE(fs::exists(home_.parent_path() / "escape"));
}

TEST_F(RecordPathTest, NativeAbsolutePathsAreTakenAsTheyAre)
{
    const fs::path dir = home_ / "native" / "a" / "b";
    EXPECT_EQ(devlink::PrepareRecordPath((dir / "clip.avi").string()), 1);
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(RecordPathTest, LevelThatCannotBeMadeGivesZero)
{
    fs::create_directories(drive_ / "Record");
    // The temporary stream closes at the end of this statement, so a regular file already holds
    // the name Normal when a folder is wanted there.
    std::ofstream(drive_ / "Record" / "Normal") << "a file in the way";
    EXPECT_EQ(devlink::PrepareRecordPath("D:\\Record\\Normal\\2026-12-14\\x.h264"), 0);
}

}  // namespace
