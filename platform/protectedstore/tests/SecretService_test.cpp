// The protected store against a real Secret Service: GNOME Keyring in a
// private D-Bus session (testing/secret-service-session). Values go to the
// service and never to the file, what the file held moves there whole, and
// each home keeps its own; secret-tool, the service's own client, reads
// them back.

#include "protectedstore/ProtectedStore.h"
#include "protectedstore/SecretService.h"
#include "protectedstore/tests/StoreHomeTest.h"

#include "log/Log.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using tarvo::protectedstore::kRelayhubRememberedLoginPassword;
using tarvo::protectedstore::kRememberedLoginPassword;
using tarvo::protectedstore::ProtectedKey;
using tarvo::protectedstore::ProtectedStore;

namespace {

constexpr ProtectedKey kMailPassword{"LocalCfg", "Password"};

class SecretServiceTest : public tarvo::protectedstore::testing::StoreHomeTest {
protected:
    SecretServiceTest() : StoreHomeTest("tarvo_secrets_") {}
    void SetUp() override
    {
        ASSERT_TRUE(tarvo::protectedstore::SecretService::Wanted()) << "run under testing/secret-service-session";
        StoreHomeTest::SetUp();
    }

    fs::path Home() const { return m_root / "home"; }
    fs::path File() const { return Home() / "Data" / "protected.ini"; }

    // What secret-tool finds for the entry of a home; nothing when it finds
    // no item.
    std::optional<std::string> Lookup(const fs::path& home, const ProtectedKey& entry) const
    {
        tarvo::testsupport::Redirect r;
        r.out = m_root / "lookup";
        const int status = tarvo::testsupport::RunProgram(
            {"secret-tool", "lookup", "home", home.string(), "section", entry.section, "key", entry.key}, r);
        if (status != 0) return std::nullopt;
        return tarvo::testsupport::ReadText(r.out);
    }

    void WriteFile(const std::string& text, fs::perms mode = fs::perms(0600)) const
    {
        std::ofstream(File()) << text;
        fs::permissions(File(), mode);
    }
};

TEST_F(SecretServiceTest, ValuesGoToTheServiceAndNeverToTheFile)
{
    ProtectedStore store(Home());
    EXPECT_FALSE(store.Get(kRememberedLoginPassword));
    for (const std::string value : {"secret", " blanks around ", "\"quoted\"", "a=b ; c # d", "密码", ""}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(store.Set(kRememberedLoginPassword, value));
        EXPECT_EQ(store.Get(kRememberedLoginPassword), value);
        EXPECT_EQ(ProtectedStore(Home()).Get(kRememberedLoginPassword), value);
        EXPECT_EQ(Lookup(Home(), kRememberedLoginPassword), value);
    }
    EXPECT_FALSE(store.Set(kRememberedLoginPassword, "two\nlines"));
    EXPECT_EQ(store.Get(kRememberedLoginPassword), "");
    EXPECT_FALSE(fs::exists(File()));

    ASSERT_TRUE(store.Remove(kRememberedLoginPassword));
    EXPECT_FALSE(store.Get(kRememberedLoginPassword));
    EXPECT_FALSE(Lookup(Home(), kRememberedLoginPassword));
    EXPECT_TRUE(store.Remove(kRememberedLoginPassword));
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_EQ(LogText(), "");
}

TEST_F(SecretServiceTest, EachHomeKeepsItsOwn)
{
    const fs::path other = m_root / "other home";
    ASSERT_TRUE(ProtectedStore(Home()).Set(kMailPassword, "first"));
    ASSERT_TRUE(ProtectedStore(other).Set(kMailPassword, "second"));
    EXPECT_EQ(ProtectedStore(Home()).Get(kMailPassword), "first");
    EXPECT_EQ(ProtectedStore(other).Get(kMailPassword), "second");
    // The same home by another name is the same home.
    EXPECT_EQ(ProtectedStore(Home() / "Data" / "..").Get(kMailPassword), "first");
    ASSERT_TRUE(ProtectedStore(other).Remove(kMailPassword));
    EXPECT_EQ(ProtectedStore(Home()).Get(kMailPassword), "first");
    ASSERT_TRUE(ProtectedStore(Home()).Remove(kMailPassword));
}

// A file from before the service was there (or from a call it did not
// answer): each value moves to the service when it is read, the file keeps
// the others until they move too and then goes; a Set takes the file's
// older copy out. The log names what moved, never a value.
TEST_F(SecretServiceTest, ValuesOfTheFileMoveToTheServiceWithoutLoss)
{
    WriteFile("[REMEMBERME]\npassword=\"login pass\"\n[LocalCfg]\nPassword=\"mail 密码\"\n"
              "[REMEMBERME-TRANS]\npassword=\"relay pass\"\n");
    ProtectedStore store(Home());
    EXPECT_EQ(store.Get(kRememberedLoginPassword), "login pass");
    EXPECT_EQ(Lookup(Home(), kRememberedLoginPassword), "login pass");
    std::string text = tarvo::testsupport::ReadText(File());
    EXPECT_EQ(text.find("login pass"), std::string::npos) << text;
    EXPECT_NE(text.find("relay pass"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ASSERT_TRUE(store.Set(kRelayhubRememberedLoginPassword, "new relay pass"));
    text = tarvo::testsupport::ReadText(File());
    EXPECT_EQ(text.find("relay pass"), std::string::npos) << text;
    EXPECT_EQ(store.Get(kRelayhubRememberedLoginPassword), "new relay pass");

    EXPECT_EQ(store.Get(kMailPassword), "mail 密码");
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_EQ(ProtectedStore(Home()).Get(kMailPassword), "mail 密码");
    EXPECT_EQ(ProtectedStore(Home()).Get(kRememberedLoginPassword), "login pass");

    const std::string log = LogText();
    EXPECT_NE(log.find("[REMEMBERME] password moved"), std::string::npos) << log;
    EXPECT_NE(log.find("[LocalCfg] Password moved"), std::string::npos) << log;
    for (const char* value : {"login pass", "mail", "relay pass"}) EXPECT_EQ(log.find(value), std::string::npos) << log;
    for (const ProtectedKey& k : {kRememberedLoginPassword, kRelayhubRememberedLoginPassword, kMailPassword})
        ASSERT_TRUE(store.Remove(k));
}

// A file others may read is not trusted: nothing of it moves, and it stays
// as it is.
TEST_F(SecretServiceTest, AnIgnoredFileIsNotMoved)
{
    const std::string content = "[REMEMBERME]\npassword=\"topsecret\"\n";
    WriteFile(content, fs::perms(0644));
    ProtectedStore store(Home());
    EXPECT_FALSE(store.Get(kRememberedLoginPassword));
    EXPECT_FALSE(Lookup(Home(), kRememberedLoginPassword));
    EXPECT_EQ(tarvo::testsupport::ReadText(File()), content);
    EXPECT_EQ(LogText().find("topsecret"), std::string::npos);
}

// TARVO_SECRET_STORE=file keeps a program's secrets in the file on a desktop
// too, where an unattended run of it (no session bus) must find them.
TEST_F(SecretServiceTest, TheFileCanBeChosen)
{
    ASSERT_EQ(setenv("TARVO_SECRET_STORE", "file", 1), 0);
    ProtectedStore store(Home());
    EXPECT_TRUE(store.Set(kRelayhubRememberedLoginPassword, "unattended"));
    EXPECT_EQ(store.Get(kRelayhubRememberedLoginPassword), "unattended");
    ASSERT_EQ(unsetenv("TARVO_SECRET_STORE"), 0);
    EXPECT_FALSE(Lookup(Home(), kRelayhubRememberedLoginPassword));
    EXPECT_NE(tarvo::testsupport::ReadText(File()).find("unattended"), std::string::npos);
}

}  // namespace
