// Folder listings built from a real folder, with a lookup that says what
// each name is: the page's time and size texts, and how far the names are
// looked up when the page is cut.
#include "fwpush/httpserver/CHTTPContent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;
using httpserver::CHTTPContent;

namespace {

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("fwpush_listing_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Empty files of these names in the folder.
    void MakeFiles(const std::vector<std::string>& names) const
    {
        for (const std::string& n : names) std::ofstream(dir / n).put('x');
    }
    // The page for "/x/", each name as `entries` says; the other names are
    // not listed. `lookups` counts the names looked up.
    std::string Build(const std::map<std::string, CHTTPContent::ListedEntry>& entries, int* lookups = nullptr) const
    {
        CHTTPContent content;
        tarvo::sys::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(content.BuildListing("/x/", std::move(fd), [&](std::string_view name, CHTTPContent::ListedEntry& e) {
            if (lookups) ++*lookups;
            const auto it = entries.find(std::string(name));
            if (it == entries.end()) return false;
            e = it->second;
            return true;
        }));
        return content.Text();
    }

    fs::path dir;
};

// Each time is shown as the C library shows it in local time, also next to
// a change of the zone's offset: summer time starting and ending, a change
// by half an hour, and one at an odd second.
TEST_F(ListingTest, TimesAreTheLocalTimesOfTheZone)
{
    const std::time_t times[] = {0, -1, 63593069, 63593070, 63593071, 1774745999,
                                 1774746000, 1774746001, 1774735200, 1774821599, 1775314799, 1775314800,
                                 1775316600, 1792889999, 1792890000, 1792893600, 4102444800};
    std::map<std::string, CHTTPContent::ListedEntry> entries;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(times); ++i) {
        names.push_back("t" + std::to_string(i));
        entries[names.back()] = {false, 1, times[i]};
    }
    MakeFiles(names);
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "Australia/Lord_Howe", "Africa/Monrovia", "America/Sao_Paulo"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        const std::string page = Build(entries);
        for (std::size_t i = 0; i < std::size(times); ++i) {
            std::tm local{};
            ASSERT_NE(localtime_r(&times[i], &local), nullptr);
            char text[64];
            ASSERT_NE(asctime_r(&local, text), nullptr);
            EXPECT_NE(page.find(std::string(text) + "&nbsp;&nbsp;<A href=\"/x/" + names[i] + "\""), std::string::npos)
                << times[i] << " should read " << text;
        }
    }
    if (previous) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();

    // A time after the year 9999 has no such text: it shows as its seconds.
    const std::map<std::string, CHTTPContent::ListedEntry> far = {{"t0", {false, 1, 300000000000}}};
    EXPECT_NE(Build(far).find("300000000000\n&nbsp;&nbsp;<A href=\"/x/t0\""), std::string::npos);
}

// Sizes read as printf's "%.2f" reads the size in KB, MB or GB, ties to
// even included.
TEST_F(ListingTest, SizesReadAsTheirRoundedUnits)
{
    std::vector<std::int64_t> sizes = {0, 1, 1023, 1024, 1152, 1408,
                                       1535, 1536, 1048575, 1048576, 1053818, 1073741823,
                                       1073741824, 1078110208, 5368709120, 1099511627776};
    std::mt19937_64 random(7);
    for (int i = 0; i < 300; ++i) sizes.push_back(static_cast<std::int64_t>(random() >> (24 + i % 40)));
    std::map<std::string, CHTTPContent::ListedEntry> entries;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        names.push_back("s" + std::to_string(i));
        entries[names.back()] = {false, sizes[i], 0};
    }
    MakeFiles(names);
    const std::string page = Build(entries);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::int64_t size = sizes[i];
        char text[64];
        if (size < 1024) std::snprintf(text, sizeof text, "%lld&nbsp;Bytes", static_cast<long long>(size));
        else if (size < (1 << 20)) std::snprintf(text, sizeof text, "%.2f&nbsp;KB", size / 1024.0);
        else if (size < (1 << 30)) std::snprintf(text, sizeof text, "%.2f&nbsp;MB", size / 1048576.0);
        else std::snprintf(text, sizeof text, "%.2f&nbsp;GB", size / 1073741824.0);
        EXPECT_NE(page.find(">" + names[i] + "</A>&nbsp;&nbsp;" + text + "<br />"), std::string::npos)
            << size << " should read " << text;
    }
}

// A folder of more names than one page holds: the page ends with its note,
// and the names after the cut are never looked up.
TEST_F(ListingTest, NamesAfterTheCutAreNotLookedUp)
{
    constexpr int kFiles = 12000;
    std::map<std::string, CHTTPContent::ListedEntry> entries;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d", i);
        names.push_back(number + std::string(200, 'n'));
        entries[names.back()] = {false, 1, 0};
    }
    MakeFiles(names);
    int lookups = 0;
    const std::string page = Build(entries, &lookups);
    EXPECT_LE(page.size(), CHTTPContent::kMemoryLimit);
    EXPECT_NE(page.find("<p>The listing is cut"), std::string::npos);
    int listed = 0;
    for (std::size_t at = 0; (at = page.find("&nbsp;Bytes<br />", at)) != std::string::npos; at += 1) ++listed;
    ASSERT_GT(listed, 1000);
    ASSERT_LT(listed, kFiles);
    // In name order, from the first.
    EXPECT_NE(page.find(">" + names[listed - 1] + "</A>"), std::string::npos);
    EXPECT_EQ(page.find(">" + names[listed] + "</A>"), std::string::npos);
    // The listed ones, the one that no longer fitted, and "." and "..".
    EXPECT_LE(lookups, listed + 3);
}

}  // namespace
