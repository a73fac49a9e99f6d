#pragma once
// Test fixture: a system database file made with the store's schema in a
// folder of its own below the temp folder, opened with a password; the
// folder is removed after the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "db/tests/SqlcipherCli.h"
#include "store/AccessDb.h"

namespace devicemodel::testing {

class TableTestDb : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "table-key";

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path() /
                 ("tarvo_tables_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        m_path = (m_root / "system data.accdb").string();
        Reopen();
    }
    void TearDown() override
    {
        tarvo::store::CloseDatabaseConnection(m_conn);
        std::filesystem::remove_all(m_root);
    }

    // Closes the connection and opens the file again, as a restart does.
    void Reopen()
    {
        tarvo::store::CloseDatabaseConnection(m_conn);
        ASSERT_EQ(tarvo::store::OpenDatabaseConnection(
                      m_conn, m_path, kPassword,
                      &tarvo::store::StoreSchema::Get(tarvo::store::StoreSchema::Kind::System)),
                  1)
            << tarvo::store::LastDatabaseError();
    }

    void Exec(const std::string& sql, const tarvo::store::DbParams& params = {})
    {
        ASSERT_EQ(tarvo::store::ExecuteSql(m_conn, sql, params), 1) << tarvo::store::LastDatabaseError();
    }

    // Every row of the query, each as its fields' texts joined by "|",
    // rows joined by "\n".
    std::string Dump(const std::string& sql)
    {
        tarvo::store::Recordset rs;
        EXPECT_EQ(tarvo::store::OpenRecordset(m_conn, rs, sql), 1) << tarvo::store::LastDatabaseError();
        std::string out;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
            for (size_t i = 0; i < rs.FieldNames().size(); ++i)
                out += (i ? "|" : "") + rs.GetField(rs.FieldNames()[i]).ToText();
            out += "\n";
        }
        return out;
    }

    // What the sqlcipher shell prints for the script on the file.
    std::string Cli(const std::string& script)
    {
        auto r = tarvo::db::testing::RunSqlcipher(m_path, kPassword, script);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    std::filesystem::path m_root;
    std::string m_path;
    tarvo::store::ConnectionHandle m_conn;
};

}  // namespace devicemodel::testing
