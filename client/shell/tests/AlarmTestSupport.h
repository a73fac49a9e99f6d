#pragma once
// Doubles of the alarm intake's tests: report lists, string tables and a
// store notice that record what they get, and a suite home with the
// system and alarm databases open.

#include <atomic>
#include <string>
#include <vector>

#include "client/shell/ReportList.h"
#include "client/shell/StoreFailure.h"
#include "client/shell/tests/ShellTestHome.h"
#include "db/tests/SqlcipherCli.h"
#include "devicemodel/ITextSource.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/StoreInstallation.h"

namespace client::testing {

class RecordingList : public IReportList {
public:
    int GetItemCount() override { return static_cast<int>(rows.size()); }
    void DeleteAllItems() override { rows.clear(); }
    void AppendRow(const std::vector<std::u16string>& columns, int) override { rows.push_back(columns); }
    std::vector<std::vector<std::u16string>> rows;
};

// "#<id>" for every string ID.
class NumberTexts : public devicemodel::ITextSource {
public:
    std::u16string TranslateString(int id) override
    {
        const std::string t = "#" + std::to_string(id);
        return std::u16string(t.begin(), t.end());
    }
};

class CountingNotice : public IStoreFailureNotice {
public:
    void ShowStoreFailure(const char* table) override
    {
        last = table;
        ++shown;
    }
    std::atomic<int> shown{0};
    std::string last;
};

inline std::string Utf8Of(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The suite home of ShellTestHome with the store's files below it and the
// system and alarm databases open.
class AlarmTestHome : public ShellTestHome {
protected:
    void SetUp() override
    {
        ShellTestHome::SetUp();
        ASSERT_NO_FATAL_FAILURE(tarvo::store::testing::OpenInstallation(m_root / "home"));
        ASSERT_EQ(tarvo::store::OpenAlarmDatabase(), 1) << tarvo::store::LastDatabaseError();
    }
    void TearDown() override
    {
        tarvo::store::CloseDatabases();
        ShellTestHome::TearDown();
    }

    // What the sqlcipher shell prints for the script on a database file.
    static std::string Cli(tarvo::store::StoreDb db, const std::string& script)
    {
        const auto r = tarvo::db::testing::RunSqlcipher(tarvo::store::DatabasePath(db),
                                                        tarvo::store::GetStoreSettings().password, script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }
};

}  // namespace client::testing
