/*
 * Exercises the store's free helpers: dotted addresses, code page conversion, name checks, folder
 * creation and removal, autostart entries, deletion of files that may be locked, and loading of
 * the settings. Tables of cases carry much of the checking. The file tests work in temporary
 * folders named after the process id and take real locks, because deletion depends on whether a
 * writer still holds the file. Settings and environment variables apply to the whole process, so
 * tests set what they rely on before calling a helper.
 */
#include "store/CommonHelpers.h"
#include "store/StoreSettings.h"

#include "profile/Profile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace tarvo::store;

namespace {

TEST(CommonHelpersTest, CompareDottedQuad)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.2.3.4", "1.2.3.4", 0},
        {"1.2.3.10", "1.2.3.9", 1},
        {"1.2.3.9", "1.2.3.10", -1},
        {"1.2.3", "9.9.9.9", 0},
        {"1.2.3.300", "1.2.3.44", 0},
        {"2.0.0.0", "1.255.255.255", 1},
        {"1.2.3.4abc", "1.2.3.3", 0},
        {"1.2.3.4 ", "1.2.3.3", 0},
        {"-1.2.3.4", "0.0.0.0", 0},
        {"1..3.4", "0.0.0.0", 0},
        {"1.2.3.4.5", "0.0.0.0", 0},
        {"255.0.0.0", "1.0.0.0", 1},
    };
    // The result 0 stands both for equal addresses and for a text that is not four plain numbers,
    // so a caller cannot read it as proof of equality.
    for (const auto& c : cases) EXPECT_EQ(CompareDottedQuad(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(CommonHelpersTest, DottedQuadParseAndFormat)
{
    // The first part lands in the highest byte: 192 is C0, 168 is A8, then 01 and 02.
    EXPECT_EQ(ParseDottedQuad("192.168.1.2"), 0xC0A80102u);
    EXPECT_EQ(FormatDottedQuad(0xC0A80102u), "192.168.1.2");
    EXPECT_EQ(FormatDottedQuad(0), "0.0.0.0");
    EXPECT_EQ(FormatDottedQuad(0xFFFFFFFFu), "255.255.255.255");
    // Parsing is stricter than the comparison above: 256 and the four-digit 0004 are refused
    // instead of being cut down. Failure is reported as 0, which is also the number of 0.0.0.0.
    for (const char* bad : {"1.2.3", "camera.example.com", "1.2.3.256", "1.2.3.4x", "", "1.2.3.0004", " 1.2.3.4"})
        EXPECT_EQ(ParseDottedQuad(bad), 0u) << bad;
}

TEST(CommonHelpersTest, CodePageConversions)
{
    // The conversions take the device code page from settings shared by the process; setting the
    // defaults here keeps this test independent of what ran before it.
    SetStoreSettings(StoreSettings{});  // CP936
    char field[8];
    EXPECT_EQ(WideToAnsi(field, sizeof field, u"cam1"), 1);
    EXPECT_STREQ(field, "cam1");
    EXPECT_EQ(WideToAnsi(field, sizeof field, u"通道"), 1);  // two characters, four bytes in CP936
    EXPECT_EQ(std::string(field), "\xcd\xa8\xb5\xc0");
    EXPECT_EQ(AnsiToUtf8(field).value(), "通道");
    // Too long for the field, or not representable: refused, field empty.
    EXPECT_EQ(WideToAnsi(field, sizeof field, u"12345678"), 0);
    // Eight letters and the closing zero need nine bytes, one more than the field has. The field
    // held the two characters from before and is now empty, so neither old nor shortened text is
    // left in it.
    EXPECT_STREQ(field, "");
    EXPECT_EQ(WideToAnsi(field, sizeof field, u"通道通道"), 0);  // 4 characters fit, 8 bytes + zero do not
    EXPECT_EQ(WideToAnsi(field, sizeof field, u"\U0001F600"), 0);

    char buf[1024];
    EXPECT_EQ(WideToUtf8(buf, std::u16string(510, u'a')), 1);
    // As UTF-8 these 511 letters and a zero would take only 512 of the 1024 bytes, yet they are
    // refused. The limit is therefore not the room this text needs, and callers have to stay
    // within 510 such characters.
    EXPECT_EQ(WideToUtf8(buf, std::u16string(511, u'a')), 0);
    // The byte FF cannot occur in valid UTF-8; malformed input gives no value instead of a partial
    // result.
    EXPECT_FALSE(ConvertCodePage("\xff\xfe", "UTF-8", "UTF-16LE").has_value());
}

TEST(CommonHelpersTest, CharacterChecksAndEscapes)
{
    // These checks return the offending character itself, and 0 when there is none.
    EXPECT_EQ(FindBadFileNameChar(u"it's"), u'\'');
    EXPECT_EQ(FindBadFileNameChar(u"Cam-01"), 0);
    // Besides letters and digits, a name may hold plus, slash, hyphen and underscore. Characters
    // outside ASCII are refused, as the case with 名 shows.
    EXPECT_EQ(FindNonNameChar(u"a+b/c-d_e9"), 0);
    EXPECT_EQ(FindNonNameChar(u"ab c"), u' ');
    EXPECT_EQ(FindNonNameChar(u"名"), u'名');
    EXPECT_EQ(EscapeSpaces("a b  c"), "a%20b%20%20c");
}

TEST(CommonHelpersTest, DirectoriesAndAutostart)
{
    fs::path root = fs::temp_directory_path() / ("tarvo_helpers_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // Only the part up to the last slash is created; what follows counts as a file name. With a
    // slash at the end, as in x/y/, the last folder is made too.
    EXPECT_EQ(CreateDirectoryPath((root / "a/b/c.txt").string()), 1);
    EXPECT_TRUE(fs::is_directory(root / "a/b"));
    EXPECT_FALSE(fs::exists(root / "a/b/c.txt"));
    EXPECT_EQ(CreateDirectoryPath((root / "x/y/").string()), 1);
    EXPECT_TRUE(fs::is_directory(root / "x/y"));
    // Without a slash, or with just the one at the root, there is no folder to create, and the
    // result is 0.
    EXPECT_EQ(CreateDirectoryPath("bare-name"), 0);
    EXPECT_EQ(CreateDirectoryPath("/file-at-root"), 0);

    // A link inside the tree is removed, not followed.
    fs::create_directories(root / "keep");
    std::ofstream(root / "keep/file") << "kept";
    fs::create_directory_symlink(root / "keep", root / "a/link");
    EXPECT_TRUE(DeleteDirectoryTree((root / "a").string()));
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_TRUE(fs::exists(root / "keep/file"));

    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // Here 0 means success, unlike the folder helpers above. The dollar sign is dropped from the
    // name, so the entry is stored as Relaihub.desktop and is found under that name.
    EXPECT_EQ(SetAutoStart("Relai$hub"), 0);
    fs::path entry = root / "config/autostart/Relaihub.desktop";
    std::ifstream f(entry);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("Exec=\"" + GetModuleDirectory()), std::string::npos) << text.str();
    EXPECT_TRUE(IsAutoStartSet("Relaihub"));
    // An entry that starts another copy of the program counts as not set.
    std::string other = text.str();
    // The six characters skipped are Exec=" itself, so /other is inserted at the start of the
    // program path and the rest of the entry stays as written.
    other.replace(other.find("Exec=\"") + 6, 0, "/other");
    std::ofstream(entry, std::ios::trunc) << other;
    EXPECT_FALSE(IsAutoStartSet("Relaihub"));
    EXPECT_EQ(RemoveAutoStart("Relai$hub"), 0);
    EXPECT_FALSE(IsAutoStartSet("Relaihub"));
    EXPECT_FALSE(fs::exists(entry));
    // The entry is already gone, and removing it once more counts as a failure.
    EXPECT_NE(RemoveAutoStart("Relai$hub"), 0);
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root);

    // The closing slash lets callers append a file name directly.
    EXPECT_EQ(GetModuleDirectory().back(), '/');
    EXPECT_NE(ResolveHostName("localhost"), 0);
    // A DNS name has at most 253 characters, so 300 cannot resolve; failure is reported as 0.
    EXPECT_EQ(ResolveHostName(std::string(300, 'a')), 0);
}

// A file its writer holds locked is never deleted: not alone, not with its
// folder; everything else goes, links without their targets.
TEST(CommonHelpersTest, LockedFilesStay)
{
    fs::path root = fs::temp_directory_path() / ("tarvo_locked_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "day/sub");
    fs::create_directories(root / "outside");
    for (const char* name : {"day/a.h264", "day/b.h264", "day/sub/c.h264", "outside/target"})
        std::ofstream(root / name) << name;
    fs::create_symlink(root / "outside/target", root / "day/link.h264");
    // An flock lock belongs to the open file description, not to the process. The lock held
    // through this descriptor therefore also blocks the helper, which opens the file anew, and no
    // second process is needed.
    const int writer = ::open((root / "day/b.h264").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    struct Case {
        const char* file;
        DeleteFileResult result;
    } cases[] = {
        {"day/b.h264", DeleteFileResult::kInUse},
        {"day/link.h264", DeleteFileResult::kFailed},  // a link is not a record file
        {"day/sub", DeleteFileResult::kFailed},
        {"day/missing.h264", DeleteFileResult::kFailed},
        {"day/a.h264", DeleteFileResult::kDeleted},
    };
    for (const auto& c : cases) EXPECT_EQ(DeleteFileUnlessLocked((root / c.file).string()), c.result) << c.file;
    EXPECT_TRUE(fs::exists(root / "day/b.h264"));
    EXPECT_FALSE(fs::exists(root / "day/a.h264"));

    // One locked file makes the result false, but the removal does not stop there: the subfolder
    // and the link still go.
    EXPECT_FALSE(DeleteDirectoryTree((root / "day").string()));
    EXPECT_TRUE(fs::exists(root / "day/b.h264"));
    EXPECT_FALSE(fs::exists(root / "day/sub"));
    // A plain exists follows links and would report on the target; symlink_status looks at the
    // link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "day/link.h264")));
    EXPECT_TRUE(fs::exists(root / "outside/target"));

    // The recording ends: the folder goes whole.
    ::close(writer);
    EXPECT_TRUE(DeleteDirectoryTree((root / "day").string()));
    EXPECT_FALSE(fs::exists(root / "day"));
    fs::remove_all(root);
}

// A file of the size limit or more stays; the length read from the file
// comes back whatever the outcome but a refusal. The same whether the locks
// come from the kernel's table or, where it cannot be read, from trying
// each file's lock.
TEST(CommonHelpersTest, FolderFilesSizeLimit)
{
    const fs::path root = fs::temp_directory_path() / ("tarvo_sizelimit_" + std::to_string(::getpid()));
    for (const char* lockTable : {"/proc/locks", "/nonexistent/locks"}) {
        fs::remove_all(root);
        fs::create_directories(root);
        for (const char* name : {"a.h264", "b.h264", "locked.h264"}) std::ofstream(root / name) << "12345";
        const int writer = ::open((root / "locked.h264").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

        // Each file holds five bytes, so a limit of 5 refuses it and 6 lets it go. Size is judged
        // before the lock: the locked file is too large at 5 and in use at 6. The order of the
        // cases matters, as a.h264 has to survive two refusals before it is deleted.
        struct Case {
            const char* file;
            std::uint64_t sizeLimit;
            DeleteFileResult result;
            std::uint64_t size;
        } cases[] = {
            {"a.h264", 5, DeleteFileResult::kTooLarge, 5},
            {"a.h264", 0, DeleteFileResult::kTooLarge, 5},
            {"locked.h264", 6, DeleteFileResult::kInUse, 5},
            {"locked.h264", 5, DeleteFileResult::kTooLarge, 5},
            {"missing.h264", 6, DeleteFileResult::kFailed, 99},
            {"a.h264", 6, DeleteFileResult::kDeleted, 5},
            {"b.h264", UINT64_MAX, DeleteFileResult::kDeleted, 5},
        };
        FolderFiles folder(root.string(), lockTable);
        for (const auto& c : cases) {
            // The 99 is a marker: it is still there after the case with the missing file, which
            // shows that the size is left alone when no length could be read.
            std::uint64_t size = 99;
            EXPECT_EQ(folder.DeleteUnlessLocked(c.file, c.sizeLimit, &size), c.result)
                << lockTable << " " << c.file << " " << c.sizeLimit;
            EXPECT_EQ(size, c.size) << lockTable << " " << c.file << " " << c.sizeLimit;
        }
        EXPECT_FALSE(fs::exists(root / "a.h264"));
        EXPECT_TRUE(fs::exists(root / "locked.h264"));
        ::close(writer);
    }
    fs::remove_all(root);
}

// A lock table is used only when it lists, under this process, the lock
// taken on the folder while it is read, with the folder's inode as stat
// gives it; any other table is passed over and each file's lock is tried.
TEST(CommonHelpersTest, FolderFilesTrustOnlyATableShowingTheFolderLock)
{
    const fs::path root = fs::temp_directory_path() / ("tarvo_locktable_" + std::to_string(::getpid()));
    // The folder under test lies one level down, so that the made-up lock table can stand outside
    // it and root can supply a different inode.
    const fs::path day = root / "day";
    fs::remove_all(root);
    fs::create_directories(day);
    const std::string pid = std::to_string(::getpid());
    const auto inode = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : std::string("0");
    };
    // A line of the table: `head` is its number and kind, `owner` the pid.
    const auto line = [&](const std::string& head, const std::string& owner, const fs::path& of) {
        return head + "  ADVISORY  READ  " + owner + " fd:01:" + inode(of) + " 0 EOF";
    };
    // No process really locks the file. The answer in use can therefore come only from the table,
    // and deletion shows that the table was passed over and the file's own lock tried.
    struct Case {
        const char* what;
        std::string folderLine;   // the folder's own lock, or a line that fails to be it
        DeleteFileResult result;  // of an unlocked file the table lists as locked
    } cases[] = {
        {"trusted", line("1: FLOCK", pid, day), DeleteFileResult::kInUse},
        {"a waiter before it", line("1: -> FLOCK", pid, day), DeleteFileResult::kInUse},
        {"no folder lock", "", DeleteFileResult::kDeleted},
        {"another process", line("1: FLOCK", "1", day), DeleteFileResult::kDeleted},
        {"another inode", line("1: FLOCK", pid, root), DeleteFileResult::kDeleted},
        {"a POSIX lock", line("1: POSIX", pid, day), DeleteFileResult::kDeleted},
    };
    for (const Case& c : cases) {
        // Written anew in each round, because the cases that pass over the table delete it.
        std::ofstream(day / "a.h264") << "12345";
        // The table holds the line under test, a lock on the file under another pid, and a line
        // with an unreadable inode. The last must not spoil the rest, since the first case still
        // trusts the table.
        std::ofstream(root / "locks") << c.folderLine << "\n"
                                      << line("2: FLOCK", "1", day / "a.h264") << "\n"
                                      << "3: FLOCK  ADVISORY  WRITE 1 fd:01:garbled 0 EOF\n";
        FolderFiles folder(day.string(), (root / "locks").c_str());
        EXPECT_EQ(folder.DeleteUnlessLocked("a.h264"), c.result) << c.what;
    }
    fs::remove_all(root);
}

TEST(StoreSettingsTest, InstallationSettingsWithDefaults)
{
    fs::path home = fs::temp_directory_path() / ("tarvo_settings_" + std::to_string(::getpid()));
    ::setenv("TARVO_HOME", home.c_str(), 1);
    // Nothing has been configured under this home yet, so these are the built-in values.
    StoreSettings defaults = LoadStoreSettings();
    EXPECT_EQ(defaults.password, "qarfeno");
    EXPECT_EQ(defaults.legacyPassword, "wopd");
    EXPECT_EQ(defaults.deviceCodePage, "CP936");
    ASSERT_TRUE(WritePrivateProfileString("Store", "database password", "", home / "Data/config.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Store", "code page", "GB18030", home / "Data/config.ini"));
    // Each key falls back on its own: the legacy password was not written and keeps its default
    // beside the two that were.
    StoreSettings set = LoadStoreSettings();
    EXPECT_EQ(set.password, "");
    EXPECT_EQ(set.deviceCodePage, "GB18030");
    EXPECT_EQ(set.legacyPassword, "wopd");
    ::unsetenv("TARVO_HOME");
    fs::remove_all(home);
}

}  // namespace
