// The protected store without a Secret Service: values back byte for byte
// from a private file, and files that others may read, or that are not what
// they seem, ignored and logged without their values. (With one:
// SecretService_test.cpp.)

#include "protectedstore/ProtectedStore.h"

#include "log/Log.h"
#include "protectedstore/tests/StoreHomeTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using tarvo::protectedstore::kRememberedLoginPassword;
using tarvo::protectedstore::ProtectedKey;
using tarvo::protectedstore::ProtectedStore;

namespace {

// Shares its key name with the login entry but not its section, so mixing up the two sections
// would show.
constexpr ProtectedKey kOther{"MAIL", "password"};

class ProtectedStoreTest : public tarvo::protectedstore::testing::StoreHomeTest {
protected:
    ProtectedStoreTest() : StoreHomeTest("tarvo_protected_") {}
    void SetUp() override
    {
        // A machine without a session bus, whatever runs the test.
        ASSERT_EQ(unsetenv("DBUS_SESSION_BUS_ADDRESS"), 0);
        // A leftover "file" here would make Wanted() false even after a test names a bus, and the
        // test of the silent bus would never reach the service.
        ASSERT_EQ(unsetenv("TARVO_SECRET_STORE"), 0);
        StoreHomeTest::SetUp();
    }

    static std::string Read(const fs::path& path) { return tarvo::testsupport::ReadText(path); }
};

TEST_F(ProtectedStoreTest, ValuesComeBackWholeFromAPrivateFile)
{
    ProtectedStore store(m_root / "home");
    EXPECT_EQ(store.File(), m_root / "home" / "Data" / "protected.ini");
    EXPECT_FALSE(store.Get(kRememberedLoginPassword));
    // Set wraps each value in one more pair of quotes and reading takes off just that pair:
    // "quoted" is stored with two quotes at each end and returns with one. The empty value comes
    // last because the check after the loop expects it.
    for (const std::string value : {"secret", " blanks around ", "\"quoted\"", "'single'", "a=b ; c # d", "密码",
                                    "[section]", ""}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(store.Set(kRememberedLoginPassword, value));
        ASSERT_TRUE(store.Set(kOther, "other"));
        EXPECT_EQ(store.Get(kRememberedLoginPassword), value);
        // A second store object on the same home must find the value, so it has to come from the
        // file and not from the first object.
        EXPECT_EQ(ProtectedStore(m_root / "home").Get(kOther), "other");
    }
    struct stat st {};
    // lstat does not follow a link, so a link standing in for the file would fail the next check.
    ASSERT_EQ(lstat(store.File().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Written through a temporary file that does not stay behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.File().parent_path()), fs::directory_iterator()), 1);

    // Set refuses the line break before it touches the file, so the loop's last value, the empty
    // one, is still there.
    EXPECT_FALSE(store.Set(kRememberedLoginPassword, "two\nlines"));
    EXPECT_EQ(store.Get(kRememberedLoginPassword), "");
    ASSERT_TRUE(store.Remove(kRememberedLoginPassword));
    EXPECT_FALSE(store.Get(kRememberedLoginPassword));
    // The other section still has a key, so Remove rewrites the file instead of deleting it.
    EXPECT_EQ(store.Get(kOther), "other");
    EXPECT_EQ(LogText(), "");

    ProtectedStore empty(m_root / "nowhere");
    // A missing file loads as an empty document with no key to delete, so Remove succeeds without
    // writing and must not create the home folder.
    EXPECT_TRUE(empty.Remove(kRememberedLoginPassword));
    EXPECT_FALSE(fs::exists(m_root / "nowhere"));
}

// A session bus that does not answer (here: none at its address) leaves
// the file in use, with one log line for the process and no value in it.
TEST_F(ProtectedStoreTest, ABusThatDoesNotAnswerLeavesTheFileInUse)
{
    const fs::path bus = m_root / "no-bus";
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.string()).c_str(), 1), 0);
    ProtectedStore store(m_root / "home");
    // This first Get tries the bus, fails and sets the process-wide silent flag; the calls below
    // go straight to the file. The flag is not reset between tests, so an earlier unanswered call
    // in the same process would use up the one log line counted below.
    EXPECT_FALSE(store.Get(kRememberedLoginPassword));
    ASSERT_TRUE(store.Set(kRememberedLoginPassword, "kept in the file"));
    ASSERT_TRUE(store.Set(kOther, "other"));
    EXPECT_EQ(store.Get(kRememberedLoginPassword), "kept in the file");
    EXPECT_NE(Read(store.File()).find("kept in the file"), std::string::npos);
    ASSERT_TRUE(store.Remove(kRememberedLoginPassword));
    EXPECT_FALSE(store.Get(kRememberedLoginPassword));
    EXPECT_EQ(store.Get(kOther), "other");

    const std::string log = LogText();
    size_t lines = 0;
    for (size_t at = log.find("Secret Service does not answer"); at != std::string::npos;
         at = log.find("Secret Service does not answer", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_NE(log.find(store.File().string()), std::string::npos) << log;
    EXPECT_EQ(log.find("kept in the file"), std::string::npos) << log;
    // SetUp clears the variable too, so a failed assertion above does not carry the bus into the
    // next test of this fixture.
    ASSERT_EQ(unsetenv("DBUS_SESSION_BUS_ADDRESS"), 0);
}

TEST_F(ProtectedStoreTest, FilesOthersMayReachAreIgnoredAndReplaced)
{
    const fs::path file = m_root / "home" / "Data" / "protected.ini";
    const fs::path elsewhere = m_root / "elsewhere.ini";
    const std::string content = "[REMEMBERME]\npassword=\"topsecret\"\n";
    // Returns a function that creates the file later, inside the loop. The mode is captured by
    // value because the parameter is gone by then; file and content outlive the calls. The
    // permissions are set explicitly so that the umask has no say.
    auto plain = [&](fs::perms mode) {
        return [&, mode] {
            std::ofstream(file) << content;
            fs::permissions(file, mode);
        };
    };
    // Each reason is a piece of the text LoadTrusted logs. It tests the mode against 077: 0644
    // leaves 044 and 0604 leaves 04, so both are refused, while 0400 leaves 0 and is read.
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;  // empty: the file is read
    } cases[] = {
        {"0644", plain(fs::perms(0644)), "mode must be 0600"},
        {"0640", plain(fs::perms(0640)), "mode must be 0600"},
        {"0604", plain(fs::perms(0604)), "mode must be 0600"},
        {"0400", plain(fs::perms(0400)), ""},
        {"link to a private file",
         [&] {
             // The target itself would pass the owner and mode checks, so only the link can be the
             // cause of the refusal.
             std::ofstream(elsewhere) << content;
             fs::permissions(elsewhere, fs::perms(0600));
             fs::create_symlink(elsewhere, file);
         },
         "link"},
        {"folder", [&] { fs::create_directory(file); }, "not a plain file"},
        {"another owner",
         [&] {
             // Mode 0600 passes the mode check, which leaves the owner as the only ground for
             // refusal. The ASSERT inside returns from this lambda only, not from the test.
             plain(fs::perms(0600))();
             if (geteuid() == 0) {
                 ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
             }
         },
         "another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another owner" && geteuid() != 0) continue;  // only root can give a file away
        fs::remove_all(file);
        fs::remove_all(elsewhere);
        // The log starts anew for each case; otherwise the "mode must be 0600" of one case would
        // satisfy the search in the next.
        CleanUpLog();
        fs::remove_all(m_root / "log");
        StartUpLog((m_root / "log").c_str());
        c.make();

        ProtectedStore store(m_root / "home");
        if (*c.reason == '\0') {
            EXPECT_EQ(store.Get(kRememberedLoginPassword), "topsecret");
            continue;
        }
        EXPECT_FALSE(store.Get(kRememberedLoginPassword));
        const std::string log = LogText();
        EXPECT_NE(log.find(file.string()), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(log.find("topsecret"), std::string::npos) << log;

        // A write starts afresh: a private plain file without the old values.
        if (fs::is_directory(fs::symlink_status(file))) {
            // The write ends in a rename, and a file cannot be renamed over a folder, so Set
            // reports failure.
            EXPECT_FALSE(store.Set(kOther, "new"));
            continue;
        }
        ASSERT_TRUE(store.Set(kOther, "new"));
        struct stat st {};
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(store.Get(kOther), "new");
        // The ignored file's document is never used as a base for the write, so its old entry must
        // be gone.
        EXPECT_FALSE(store.Get(kRememberedLoginPassword));
        EXPECT_EQ(Read(file).find("topsecret"), std::string::npos);
        // Only the link case creates this file. Its unchanged content shows that the write
        // replaced the link and did not go through it.
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(Read(elsewhere), content);
        }
    }
}

}  // namespace
