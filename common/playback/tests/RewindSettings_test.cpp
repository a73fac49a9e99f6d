/*
 * Tests the settings kept in Data/Rewind.ini under a home folder: defaults, repair of empty
 * entries, changes and a file that can't be written. Most tests compare two views, the values
 * RewindSettings returns and the keys read straight from the file, so a value held only in memory
 * is noticed. The fixture gives each test an empty home, and Load comes before the getters and
 * setters.
 */
#include "playback/RewindSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "profile/Profile.h"

namespace playback {
namespace {

namespace fs = std::filesystem;

class RewindSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::temp_directory_path() / ("rewind3_settings_" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left, since a stale ini
        // file would hide the missing-file case.
        fs::remove_all(home);
        fs::create_directories(home);
    }
    void TearDown() override { fs::remove_all(home); }
    std::string Key(const char* section) const { return GetPrivateProfileString(section, "Path", "<none>", file()); }
    fs::path file() const { return home / "Data" / "Rewind.ini"; }

    fs::path home;
};

TEST_F(RewindSettingsTest, AMissingFileIsCreatedWithTheDefaults)
{
    // Only the home folder exists at this point, so Load has to create the Data folder as well as
    // the file.
    RewindSettings settings(home);
    settings.Load();
    EXPECT_EQ(settings.DownloadFolder(), (home / "DownLoad").string());
    EXPECT_EQ(settings.CaptureFolder(), (home / "Capture").string());
    EXPECT_EQ(Key("Download"), (home / "DownLoad").string());
    EXPECT_EQ(Key("Capture"), (home / "Capture").string());
    EXPECT_EQ(Key("ClipDownload"), "<none>") << "the clip folder is written when it is first asked for";
}

TEST_F(RewindSettingsTest, EmptyFoldersAreRepairedAndKeptOnesStay)
{
    const struct {
        const char* text;
        const char* download;  // nullptr: the default
        const char* capture;
    } cases[] = {
        {"[Download]\nPath=/srv/dl\n[Capture]\nPath=\n", "/srv/dl", nullptr},
        {"[Download]\nPath=\n[Capture]\nPath=/srv/cap\n", nullptr, "/srv/cap"},
        {"[Capture]\nPath=/srv/cap\n", nullptr, "/srv/cap"},
        {"; nothing but a comment\n", nullptr, nullptr},
        {"[Download]\nPath=/srv/dl\n[Capture]\nPath=/srv/cap\n", "/srv/dl", "/srv/cap"},
    };
    for (const auto& c : cases) {
        fs::create_directories(file().parent_path());
        // Opening the stream truncates the file, so the keys repaired in one case don't carry over
        // into the next.
        std::ofstream(file()) << c.text;
        RewindSettings settings(home);
        settings.Load();
        const std::string download = c.download ? c.download : (home / "DownLoad").string();
        const std::string capture = c.capture ? c.capture : (home / "Capture").string();
        EXPECT_EQ(settings.DownloadFolder(), download) << c.text;
        EXPECT_EQ(settings.CaptureFolder(), capture) << c.text;
        EXPECT_EQ(Key("Download"), download) << "written back: " << c.text;
        EXPECT_EQ(Key("Capture"), capture) << "written back: " << c.text;
    }
}

TEST_F(RewindSettingsTest, FoldersChangedAndReadBack)
{
    RewindSettings settings(home);
    settings.Load();
    settings.SetCaptureFolder("/srv/snap");
    settings.SetDownloadFolder("");
    EXPECT_EQ(Key("Capture"), "/srv/snap");
    EXPECT_EQ(Key("Download"), (home / "DownLoad").string()) << "an empty folder changes nothing";

    // The getter itself writes the missing key, so it has to run before the key is checked.
    EXPECT_EQ(settings.ClipFolder(), (home / "ClipDownload").string());
    EXPECT_EQ(Key("ClipDownload"), (home / "ClipDownload").string()) << "a missing clip folder is written at once";
    settings.SetClipFolder("/srv/clips");
    EXPECT_EQ(settings.ClipFolder(), "/srv/clips");

    // An empty address with port 0 is the state before a recorder has been set.
    EXPECT_EQ(settings.RecorderAddress(), "");
    EXPECT_EQ(settings.RecorderPort(), 0);
    settings.SetRecorder("10.0.0.9", 8000);
    // The first object is still alive here, so the values must have reached the file when they
    // were set, not on destruction.
    RewindSettings again(home);
    again.Load();
    EXPECT_EQ(again.CaptureFolder(), "/srv/snap");
    EXPECT_EQ(again.RecorderAddress(), "10.0.0.9");
    EXPECT_EQ(again.RecorderPort(), 8000);
}

TEST_F(RewindSettingsTest, AnUnwritableFileLeavesTheDefaultsForTheRun)
{
    // A plain file in the folder's place makes creating the folder fail even for root, whom
    // permission bits would not stop.
    std::ofstream(home / "Data") << "a file where the Data folder should be";
    RewindSettings settings(home);
    settings.Load();
    EXPECT_EQ(settings.CaptureFolder(), (home / "Capture").string());
    EXPECT_EQ(settings.ClipFolder(), (home / "ClipDownload").string());
    // A setter still takes effect in memory when the file can't be written.
    settings.SetCaptureFolder("/srv/snap");
    EXPECT_EQ(settings.CaptureFolder(), "/srv/snap");
}

}  // namespace
}  // namespace playback
