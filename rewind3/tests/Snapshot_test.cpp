/*
 * Checks two helpers against tables of inputs: the first builds the folders above a file path
 * inside a temporary folder, the second turns a position and a length in seconds into one text.
 */
#include "playback/Snapshot.h"
#include "rewind3/PlayTimeText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace rewind3 {
namespace {

namespace fs = std::filesystem;

TEST(Snapshot, FoldersAboveAFile)
{
    const fs::path dir = fs::temp_directory_path() / ("rewind3_tree_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A plain file under the name of a would-be folder, so that one case has to fail.
    std::ofstream(dir / "file") << "x";
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {(dir / "a/b/c/x.jpg").string(), true},
        {(dir / "a/b/c/y.jpg").string(), true},  // existing folders count
        {(dir / "file/x.jpg").string(), false},  // a file in the way
        {"x.jpg", false},
        {"/x.jpg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playback::CreateDirectoryTree(c.path), c.ok) << c.path;
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    fs::remove_all(dir);
}

TEST(PlayTimeText, HoursShowFromOneHourOn)
{
    // The total decides the form of both times: 600 of 3900 reads 0:10:00, and a negative current
    // counts as 0.
    const struct {
        int current, total;
        const char* text;
    } cases[] = {
        {0, 0, "00:00/00:00"},
        {65, 3599, "01:05/59:59"},
        {600, 3900, "0:10:00/1:05:00"},
        {3900, 3900, "1:05:00/1:05:00"},
        {36000, 90000, "10:00:00/25:00:00"},
        {-5, 10, "00:00/00:10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPaneTimes(c.current, c.total), c.text) << c.current << "/" << c.total;
}

}  // namespace
}  // namespace rewind3
