/*
 * Runs the path functions against a temporary home, so folders and drive entries are really
 * written without touching the user's own. The fixture creates that home and points TARVO_HOME at
 * it through an EnvGuard, then restores the variable and deletes the folder. Further guards inside
 * the tests change other variables for a block. Environment variables belong to the whole process,
 * so nested guards for one variable must end in reverse order, which scopes ensure. The sanitising
 * and containment tables need no home and use plain tests.
 */
#include "paths/Paths.h"

#include "profile/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace tarvo::paths;

namespace {

// Sets an environment variable for the life of the guard.
class EnvGuard {
public:
    // A null value unsets the variable for the life of the guard. The old value is copied before
    // the change, as setenv may invalidate the pointer from getenv.
    EnvGuard(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        // The optional tells a variable that was unset from one that was set but empty, and each
        // is put back as it was.
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly over a newer value.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    // Not copied, so the name must outlive the guard; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, hence the modifiable string
        // whose content is used afterwards.
        std::string dirTemplate = (fs::temp_directory_path() / "paths_test.XXXXXX").string();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with the
        // real home.
        ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
        m_home = dirTemplate;
        m_env.emplace("TARVO_HOME", m_home.c_str());
    }
    void TearDown() override
    {
        // Ends the guard here, not at destruction of the fixture, so TARVO_HOME no longer names
        // the folder when it is deleted.
        m_env.reset();
        fs::remove_all(m_home);
    }

    fs::path m_home;
    // Optional because the guard can be made only once SetUp knows the folder's name.
    std::optional<EnvGuard> m_env;
};

TEST_F(PathsTest, HomeFollowsTheEnvironment)
{
    EXPECT_EQ(Home(), m_home);
    {
        // TARVO_HOME has to go first, since it would win over both variables tested below.
        EnvGuard noHome("TARVO_HOME", nullptr);
        EnvGuard xdg("XDG_DATA_HOME", "/x/share");
        EXPECT_EQ(Home(), fs::path("/x/share/tarvo"));
        // Saves "/x/share" as its old value. It is destroyed before the outer guard, which then
        // restores the value from before the test.
        EnvGuard relativeXdg("XDG_DATA_HOME", "relative");  // ignored, as the XDG rules say
        EnvGuard user("HOME", "/home/op");
        EXPECT_EQ(Home(), fs::path("/home/op/.local/share/tarvo"));
    }
    {
        EnvGuard share("TARVO_SHARE", "/opt/tarvo/share");
        EXPECT_EQ(ResourceDir("client"), fs::path("/opt/tarvo/share/resources/client"));
    }
    EXPECT_TRUE(fs::is_directory(ProgramDir()));
}

// A program finds its resources from where it is installed: share/tarvo
// beside its bin folder under any prefix, else the tree it was built from;
// TARVO_SHARE wins over both.
TEST_F(PathsTest, ResourcesAreFoundBesideTheInstalledProgram)
{
    // A value inherited from the caller's environment would decide all the results below.
    EnvGuard noShare("TARVO_SHARE", nullptr);
    const fs::path installed = m_home / "opt" / "usr";
    fs::create_directories(installed / "bin");
    fs::create_directories(installed / "share" / "tarvo");
    // Its parent is the test's home, which has no share/tarvo, so the lookup goes on to the source
    // tree.
    const fs::path bare = m_home / "copy";
    fs::create_directories(bare);
    const fs::path tree = fs::path(TARVO_SOURCE_DIR) / "resources";
    EXPECT_EQ(ResourceRootFor(installed / "bin"), installed / "share" / "tarvo");
    EXPECT_EQ(ResourceRootFor(bare), tree);
    // The test program runs in the build tree.
    EXPECT_EQ(ResourceRoot(), tree);
    EXPECT_EQ(ResourceDir("vaulthost"), tree / "vaulthost");
    // Comes last because it overrides the installed folder that the earlier checks depend on.
    EnvGuard share("TARVO_SHARE", "/srv/tarvo");
    EXPECT_EQ(ResourceRootFor(installed / "bin"), fs::path("/srv/tarvo/resources"));
}

TEST_F(PathsTest, WritableFoldersAreCreatedUnderHome)
{
    // The folders are created while this table is being built, so the loop below finds them on
    // disk.
    const std::pair<fs::path, const char*> cases[] = {
        {DataDir(), "Data"},
        {LogDir(), "Log"},
        {TempDir(), "temp"},
        {MapDir(), "Map"},
        {SoundDir(), "Sound"},
        {HomeFolder("Trans_Log"), "Trans_Log"},
        {HomeFolder("../x"), ".._x"},
    };
    for (const auto& [dir, name] : cases) {
        EXPECT_EQ(dir, m_home / name);
        EXPECT_TRUE(fs::is_directory(dir)) << name;
    }
}

TEST_F(PathsTest, WindowsFormsMapOntoTheLayout)
{
    // D gets a configured root and C stays without one, so the rows cover both kinds of drive. The
    // lower-case letter also shows that the entry is found for "D:" and "d:" alike.
    ASSERT_TRUE(SetRecordDriveRoot('d', "/srv/rec"));
    const fs::path c = m_home / "drives" / "C";
    struct Case {
        const char* windows;
        fs::path expected;  // empty: refused
    };
    const Case cases[] = {
        {".\\Data\\config.ini", m_home / "Data/config.ini"},
        {"Data\\config.ini", m_home / "Data/config.ini"},
        {"..\\data\\config.ini", m_home / "Data/config.ini"},
        {"\\data\\Config.ini", m_home / "Data/config.ini"},
        {"data/CONFIG.INI", m_home / "Data/config.ini"},
        {"temp\\import.ini", m_home / "temp/import.ini"},
        {"data\\server data.accdb", m_home / "Data/Server data.accdb"},
        {"data\\system data_backup.accdb", m_home / "Data/system data_backup.accdb"},
        {"DATA\\alarm.accdb", m_home / "Data/Alarm.accdb"},
        {"map\\", m_home / "Map"},
        {"sound\\ring.wav", m_home / "Sound/ring.wav"},
        {"Trans_log", m_home / "Trans_Log"},
        {"Data\\device.cfg", m_home / "Data/device.cfg"},  // unknown names keep their spelling
        {"D:\\Record\\Normal\\2026-12-14\\x.h264", "/srv/rec/Record/Normal/2026-12-14/x.h264"},
        {"d:\\record\\normal\\record_info.ini", "/srv/rec/Record/Normal/record_info.ini"},
        {"c:\\record\\abnormalreboot\\a.h264", c / "Record/AbnormalReboot/a.h264"},
        {"C:\\Record\\Alarm\\..\\Motion", c / "Record/Motion"},
        {"C:", c},
        {"C:\\..\\etc\\passwd", {}},
        {"Data\\..\\..\\etc", {}},
        {"\\\\server\\share\\x", {}},
        {"1:\\x", {}},
        {"", {}},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(FromWindowsPath(tc.windows), tc.expected) << tc.windows;
}

TEST_F(PathsTest, RecordDriveTableRoundTrip)
{
    const fs::path ini = m_home / "Data" / "config.ini";
    // No entry exists yet, so the list falls back to C, whose default folder is created by the
    // next call.
    EXPECT_EQ(RecordDrives(), std::vector<char>{'C'});
    EXPECT_EQ(RecordDriveRoot('c'), m_home / "drives" / "C");
    EXPECT_TRUE(fs::is_directory(m_home / "drives" / "C"));

    // E is set before D so that the sorted result below cannot come from the order of writing.
    EXPECT_TRUE(SetRecordDriveRoot('e', "/mnt/e"));
    EXPECT_TRUE(SetRecordDriveRoot('D', "/srv/rec"));
    // Refused calls must leave the file alone: D still reads "/srv/rec" below.
    EXPECT_FALSE(SetRecordDriveRoot('D', "relative/dir"));
    EXPECT_FALSE(SetRecordDriveRoot('1', "/srv/x"));
    // Reads the entry with section and key in lower case, so the profile lookup must ignore case.
    EXPECT_EQ(GetPrivateProfileString("recorddrive", "d", "", ini), "/srv/rec");
    EXPECT_EQ(RecordDrives(), (std::vector<char>{'D', 'E'}));
    EXPECT_EQ(RecordDriveRoot('d'), fs::path("/srv/rec"));
    EXPECT_EQ(RecordDriveRoot('?'), fs::path());

    // Hand-edited entries that are not usable count as unconfigured.
    ASSERT_TRUE(WritePrivateProfileString("RecordDrive", "F", "not/absolute", ini));
    // A two-letter key is no drive, even though its value is a usable absolute path.
    ASSERT_TRUE(WritePrivateProfileString("RecordDrive", "GH", "/srv/gh", ini));
    EXPECT_EQ(RecordDrives(), (std::vector<char>{'D', 'E'}));
    EXPECT_EQ(RecordDriveRoot('F'), m_home / "drives" / "F");

    // An empty root deletes the entry: E leaves the list and its root is the default folder again.
    EXPECT_TRUE(SetRecordDriveRoot('E', ""));
    EXPECT_EQ(RecordDrives(), std::vector<char>{'D'});
    EXPECT_EQ(RecordDriveRoot('E'), m_home / "drives" / "E");
}

TEST_F(PathsTest, SpaceOfFileSystems)
{
    EXPECT_GT(FreeSpaceBytes(m_home), 0);
    EXPECT_GE(TotalSpaceBytes(m_home), FreeSpaceBytes(m_home));
    // A missing path gives -1, which stays distinct from the 0 of a full file system.
    EXPECT_EQ(FreeSpaceBytes(m_home / "missing"), -1);
    EXPECT_EQ(TotalSpaceBytes(m_home / "missing"), -1);
}

TEST(SanitizeComponent, Table)
{
    const std::string cjk = "\xE4\xB8\xAD";  // one 3-byte character
    struct Case {
        // A std::string, as one row contains a NUL byte; its explicit length of 6 keeps the text
        // from ending there.
        std::string in;
        std::string expected;
    };
    // The rows near the limit: 252 letters and 3 bytes make exactly 255, so the character stays
    // and "b" goes. With 254 letters and ". x" the cut leaves the dot as byte 255, and trimming
    // then brings it down to 254.
    const Case cases[] = {
        {"Camera 1", "Camera 1"},
        {"a/b\\c", "a_b_c"},
        {"<>:\"|?*", "_______"},
        {std::string("x\0y\x01\x1f\x7f", 6), "x_y___"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"name. . ", "name"},
        {"...", "_"},
        {" lead", " lead"},
        {cjk + "cam", cjk + "cam"},
        {std::string(300, 'a'), std::string(255, 'a')},
        {std::string(254, 'a') + cjk, std::string(254, 'a')},  // never splits a character
        {std::string(252, 'a') + cjk + "b", std::string(252, 'a') + cjk},
        {std::string(254, 'a') + ". x", std::string(254, 'a')},  // cut first, then trimmed
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeComponent(c.in), c.expected) << c.in;
}

TEST(IsInside, Table)
{
    struct Case {
        const char* root;
        const char* path;
        bool inside;
    };
    // None of these paths has to exist, since the comparison is on text alone: /a/b/c/../d is
    // reduced to /a/b/d and is inside, /a/b/../c to /a/c and is not.
    const Case cases[] = {
        {"/a/b", "/a/b/c", true},
        {"/a/b/", "/a/b/c/d", true},
        {"/a/b", "/a/b", false},
        {"/a/b", "/a/b/", false},
        {"/a/b", "/a/b/.", false},
        {"/a/b", "/a/bc", false},
        {"/a/b", "/a/b/../c", false},
        {"/a/b", "/a/b/c/../d", true},
        {"/a/b", "/a", false},
        {"/", "/x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInside(c.root, c.path), c.inside) << c.root << " " << c.path;
}

}  // namespace
