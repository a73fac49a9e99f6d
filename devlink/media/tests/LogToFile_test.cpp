// The second debug log writer appends whole lines with a time prefix to the
// library's log file, opening and closing it on every call.

#include "media/LogToFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "paths/Paths.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;

TEST(LogToFileTest, AppendsLinesWithTheTimeOfDay)
{
    const fs::path home = fs::temp_directory_path() / ("devlink_logtofile_" + std::to_string(::getpid()));
    fs::remove_all(home);
    ::setenv("TARVO_HOME", home.c_str(), 1);
    const fs::path log = tarvo::paths::LogDir() / "vq_log.txt";
    std::ofstream(log) << "earlier line\n";

    LogToFile("wave out %d opened\n", 3);
    LogToFile("%s\n", "talk ended");

    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d-\d\d-\d\d  wave out 3 opened)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d\d-\d\d-\d\d  talk ended)"))) << lines[2];

    // Nowhere to write: nothing happens.
    fs::remove_all(home);
    std::ofstream(home) << "a file where the home should be";
    LogToFile("dropped\n");
    fs::remove(home);
}

}  // namespace
}  // namespace devlink
