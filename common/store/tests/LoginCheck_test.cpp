// The check of typed names and passwords against USER of the system
// database, with its rehashing, back-off and LOG rows, and the lookup of
// operation rights, on a real SQLCipher file in a temporary home.

#include "store/LoginCheck.h"

#include "log/Log.h"
#include "store/AccessDb.h"
#include "store/PasswordHash.h"

#include "store/tests/StoreTestHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using tarvo::store::LoginCheck;
using tarvo::store::PasswordHash;

namespace {

class LoginCheckTest : public tarvo::store::testing::StoreTestHome {
protected:
    // The order matters: the base class prepares the home, the database must be open before
    // AddUser can insert, and the log folder must exist before the log starts. Each test then
    // finds 'operator' with a clear password, right 1 and the operation mask 0x110.
    void SetUp() override
    {
        StoreTestHome::SetUp();
        CreateInstallation();
        ASSERT_EQ(tarvo::store::OpenSystemDatabase(), 1) << tarvo::store::LastDatabaseError();
        std::filesystem::create_directories(m_root / "log");
        ASSERT_TRUE(StartUpLog((m_root / "log").c_str()));
        AddUser("operator", "operator", 1, 0x10 | 0x100);
    }
    void TearDown() override
    {
        // The log lies below m_root, so it is closed before the base class takes down the home.
        CleanUpLog();
        StoreTestHome::TearDown();
    }

    // Stores the password text as given, clear or hashed, and does not check whether the name
    // exists, so tests can add second rows for a name. A failed assertion ends this helper but not
    // the calling test.
    static void AddUser(const std::string& name, const std::string& stored, int right, int operate)
    {
        ASSERT_EQ(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                           "INSERT INTO [USER] ([USERNAME], [PASSWORD], [RIGHT], [OPERATE]) "
                                           "VALUES (?, ?, ?, ?)",
                                           {name, stored, right, operate}),
                  1);
    }

    // The first column of every row, one a line.
    static std::string Column(const std::string& sql)
    {
        tarvo::store::Recordset rs;
        // A failed query gives "error" without a line end, which differs from a row holding that
        // word. A query without rows gives an empty string.
        if (!tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, sql)) return "error";
        std::string out;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) out += rs.GetField(rs.FieldNames()[0]).ToText() + "\n";
        return out;
    }

    // Joins whatever files the folder holds, so tests need not know how the log names them.
    std::string LogText() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(m_root / "log")) all += ReadFile(entry.path());
        return all;
    }
};

TEST_F(LoginCheckTest, OlderAndCheaperPasswordsAreHashedAgainAtTheirFirstLogin)
{
    const std::uint8_t salt[16] = {1, 2, 3};
    struct Case {
        const char* name;
        std::string stored;
    };
    // One row holds the password in clear, the other a hash made with 1000 rounds instead of the
    // current 600000. The quote in the password would also break SQL that pasted it in.
    const Case cases[] = {{"clear", "pla'in text"}, {"cheap", PasswordHash::Make("pla'in text", salt, 1000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                             "UPDATE [USER] SET [PASSWORD] = ? WHERE [USERNAME] = 'operator'", {c.stored}));
        // A new object for each case starts with no failures, so the wrong password below does not
        // add up across cases.
        LoginCheck check;
        // A wrong password leaves the row as it was.
        EXPECT_EQ(check.Check(u"operator", u"wrong", u"login").status, LoginCheck::Status::Refused);
        EXPECT_EQ(Column("SELECT [PASSWORD] FROM [USER] WHERE [USERNAME] = 'operator'"), c.stored + "\n");
        const auto result = check.Check(u"operator", u"pla'in text", u"login");
        EXPECT_EQ(result.status, LoginCheck::Status::Accepted);
        EXPECT_EQ(result.right, 1);
        std::string now = Column("SELECT [PASSWORD] FROM [USER] WHERE [USERNAME] = 'operator'");
        // Column ends each row with a line break, which is not part of the stored hash and must go
        // before Verify sees it.
        now.pop_back();
        EXPECT_EQ(now.rfind("pbkdf2-sha256$600000$", 0), 0u) << now;
        EXPECT_TRUE(PasswordHash::Verify("pla'in text", now).matches);
        // A current hash is kept as it is.
        EXPECT_EQ(check.Check(u"operator", u"pla'in text", u"login").status, LoginCheck::Status::Accepted);
        EXPECT_EQ(Column("SELECT [PASSWORD] FROM [USER] WHERE [USERNAME] = 'operator'"), now + "\n");
    }
}

TEST_F(LoginCheckTest, NamesCompareExactlyAndTheFirstRowDecides)
{
    AddUser("operator", "second", 0, 0);
    AddUser("Operator", "other", 0, 0);
    LoginCheck check;
    // 'second' is the password of the later operator row, so accepting it would mean that rows
    // after the first are tried. This and the next two refusals make three failures, still below
    // the limit, so the login as Operator is checked at once instead of waiting.
    EXPECT_EQ(check.Check(u"operator", u"second", u"login").status, LoginCheck::Status::Refused);
    EXPECT_EQ(check.Check(u"OPERATOR", u"operator", u"login").status, LoginCheck::Status::Refused);
    EXPECT_EQ(check.Check(u"nobody", u"", u"login").status, LoginCheck::Status::Refused);
    // Right 0 comes from Operator's own row; a match without case would have met the operator row
    // with right 1.
    EXPECT_EQ(check.Check(u"Operator", u"other", u"login").right, 0);
    tarvo::store::CloseDatabases();
    EXPECT_EQ(check.Check(u"operator", u"operator", u"login").status, LoginCheck::Status::DatabaseError);
}

TEST_F(LoginCheckTest, RepeatedFailuresWaitLongerEachTime)
{
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The clock returns the test's own variable by reference, so time passes only where now is
    // changed and no test has to sleep.
    LoginCheck check([&] { return now; });
    // This text goes into the OPERATE column of each failure row, which the count at the end
    // relies on.
    check.SetLogTexts({u"login failed"});
    for (int i = 1; i < LoginCheck::kFreeFailures; ++i) {
        EXPECT_EQ(check.Check(u"operator", u"guess", u"login").status, LoginCheck::Status::Refused);
        EXPECT_EQ(check.WaitLeft().count(), 0) << i;
    }
    // This is failure number kFreeFailures, the first one to start a wait.
    EXPECT_EQ(check.Check(u"operator", u"guess", u"login").status, LoginCheck::Status::Refused);
    EXPECT_EQ(check.WaitLeft(), std::chrono::milliseconds(LoginCheck::kFirstBackOff));
    // While waiting even the right password is not checked.
    EXPECT_EQ(check.Check(u"operator", u"operator", u"login").status, LoginCheck::Status::Waiting);
    // Moving on by exactly the wait is enough for the next attempt to be checked. Its failure
    // doubles the wait.
    now += LoginCheck::kFirstBackOff;
    EXPECT_EQ(check.Check(u"operator", u"guess", u"login").status, LoginCheck::Status::Refused);
    EXPECT_EQ(check.WaitLeft(), std::chrono::milliseconds(2 * LoginCheck::kFirstBackOff));
    // The longest wait passes before each attempt, so all twelve are checked and counted. They use
    // another name, yet the wait stays at its cap: failures are counted for the object, not for
    // each name.
    for (int i = 0; i < 12; ++i) {
        now += LoginCheck::kMaxBackOff;
        check.Check(u"nobody", u"guess", u"login");
    }
    EXPECT_EQ(check.WaitLeft(), std::chrono::milliseconds(LoginCheck::kMaxBackOff));
    now += LoginCheck::kMaxBackOff;
    const auto right = check.Check(u"operator", u"operator", u"login");
    EXPECT_EQ(right.status, LoginCheck::Status::Accepted);
    // One accepted login clears the whole series.
    EXPECT_EQ(check.Failures(), 0);
    // The 18 rows are 4 failures without a wait, the fifth, one after the first wait and 12 in the
    // loop. The attempt answered with Waiting leaves no row, nor does the accepted login.
    EXPECT_EQ(Column("SELECT count(*) FROM [LOG] WHERE [OPERATE] = 'login failed'"), "18\n");
    EXPECT_EQ(Column("SELECT [DETAIL] FROM [LOG] ORDER BY [ID] LIMIT 1"), "operator login\n");
    // The log file names the place and the count, never a password.
    const std::string log = LogText();
    EXPECT_NE(log.find("Login failed (login, 5 in a row)"), std::string::npos) << log;
    EXPECT_EQ(log.find("guess"), std::string::npos);
}

TEST_F(LoginCheckTest, OperateRightsOfTheFirstRowOfAName)
{
    using Lookup = LoginCheck::Rights::Lookup;
    // The second operator row must not count: the expected mask is 0x10 | 0x100 = 0x110 from the
    // first row, neither 0xFF nor a mix of both.
    AddUser("operator", "", 1, 0xFF);
    struct Case {
        const char* name;
        Lookup lookup;
        std::uint32_t mask;
    } cases[] = {{"operator", Lookup::Found, 0x110},
                 {"Operator", Lookup::NoSuchUser, 0},
                 {"x' OR '1'='1", Lookup::NoSuchUser, 0}};
    // The name with quotes is compared as plain text and finds nobody. A mask of 0 alone does not
    // say why there are no rights; lookup tells an unknown name from a closed database.
    for (const Case& c : cases) {
        const auto rights = LoginCheck::OperateRights(c.name);
        EXPECT_EQ(rights.lookup, c.lookup) << c.name;
        EXPECT_EQ(rights.mask, c.mask) << c.name;
    }
    tarvo::store::CloseDatabases();
    EXPECT_EQ(LoginCheck::OperateRights("operator").lookup, Lookup::DatabaseError);
}

}  // namespace
