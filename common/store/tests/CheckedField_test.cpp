/*
 * Checks how an integer column limited to a set of values is read from a recordset. A permitted
 * value comes back as it is, null gives the default silently, and the other values give the
 * default plus one log line naming table, row and column. Each case uses a one-row recordset built
 * in memory and a real log in a temporary folder.
 */
#include "store/CheckedField.h"

#include "log/Log.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;
using tarvo::store::FieldValue;
using tarvo::store::GetCheckedField;
using tarvo::store::Recordset;
using tarvo::testsupport::LogLines;

namespace {

TEST(CheckedField, ColumnsOutsideTheirRangeGiveTheDefaultWithOneLogLineNamingTheRow)
{
    std::string dirTemplate = (fs::temp_directory_path() / "checked_field_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
    const fs::path logs = fs::path(dirTemplate) / "Log";
    ASSERT_TRUE(StartUpLog(logs.c_str()));

    constexpr int kLayouts[] = {1, 4, 9, 16};
    struct Case {
        FieldValue stored;
        int expected;
        const char* logged;  // null: no line
    };
    // Numbers too large for 64 bits are held at the nearest limit, while NaN and text without a
    // number read as 0. As 0 is not a permitted layout, those two are logged as well.
    const Case cases[] = {
        {FieldValue(), 4, nullptr},
        {FieldValue(std::int64_t(16)), 16, nullptr},
        {FieldValue(std::string("9")), 9, nullptr},
        {FieldValue(std::int64_t(2000000000)), 4, "\"2000000000\""},
        {FieldValue(std::int64_t(-1)), 4, "\"-1\""},
        {FieldValue(std::int64_t(50)), 4, "\"50\""},
        // 9 in its low 32 bits: the whole value counts.
        {FieldValue((std::int64_t(1) << 32) | 9), 4, "\"4294967305\""},
        {FieldValue(1e30), 4, "\"9223372036854775807\""},
        {FieldValue(-1e30), 4, "\"-9223372036854775808\""},
        {FieldValue(std::nan("")), 4, "\"0\""},
        {FieldValue(std::string("abc")), 4, "\"0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.ToText());
        Recordset rs;
        // The 7 in the ID column is where the row number in the log line comes from.
        rs.Open({"ID", "Layout"}, {{FieldValue(std::int64_t(7)), c.stored}});
        rs.MoveFirst();
        // The log keeps growing through the loop, so each case is judged by the lines it adds.
        const size_t before = LogLines(logs).size();
        EXPECT_EQ(GetCheckedField(rs, "Layout", tarvo::profile::OneOf(kLayouts), 4, "GroupInfo"), c.expected);
        const auto lines = LogLines(logs);
        ASSERT_EQ(lines.size(), before + (c.logged ? 1 : 0));
        if (c.logged) {
            EXPECT_NE(lines.back().find(std::string("GroupInfo row 7 column Layout: ") + c.logged + " is not usable, 4"),
                      std::string::npos)
                << lines.back();
        }
    }
    CleanUpLog();
    fs::remove_all(dirTemplate);
}

}  // namespace
