/*
 * Gives each test its own database folder and helpers that read the tables back as text. SetUp
 * points the environment and the store settings to the folder before it opens the database, then
 * builds the log on that connection. TearDown frees the log before the connection closes and
 * deletes the folder after that.
 */
#include "relayhub/core/tests/RelayhubFixture.h"

#include "store/StoreSettings.h"

#include <unistd.h>

namespace relayhub::testing {

void RelayhubFixture::SetUp()
{
    static int serial = 0;
    // The process ID separates test programs running side by side, the serial the tests within
    // one.
    m_home = std::filesystem::temp_directory_path() /
             ("relayhub_core_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::remove_all(m_home);
    std::filesystem::create_directories(m_home);
    ::setenv("TARVO_HOME", m_home.c_str(), 1);
    tarvo::store::StoreSettings settings;
    settings.homeDir = m_home.string();
    settings.password.clear();
    tarvo::store::SetStoreSettings(settings);
    tarvo::store::SetAdminSeed({"admin", ""});
    ASSERT_EQ(tarvo::store::OpenServerDatabase(), 1) << tarvo::store::LastDatabaseError();
    m_log = std::make_unique<RelayOperationLog>(Conn(), m_logList);
    m_log->SetUser("admin");
}

void RelayhubFixture::TearDown()
{
    m_log.reset();
    tarvo::store::CloseDatabases();
    std::filesystem::remove_all(m_home);
    ::unsetenv("TARVO_HOME");
}

std::vector<std::string> RelayhubFixture::Column(const std::string& sql, const tarvo::store::DbParams& params)
{
    tarvo::store::Recordset rs;
    std::vector<std::string> values;
    if (!tarvo::store::OpenRecordset(Conn(), rs, sql, params))
        return values;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        values.push_back(rs.GetField(rs.FieldNames().at(0)).ToText());
    return values;
}

int RelayhubFixture::CountRows(const std::string& table)
{
    auto v = Column("SELECT COUNT(*) AS n FROM [" + table + "]");
    // A failed query gives -1, so it differs from an empty table's 0.
    return v.empty() ? -1 : std::stoi(v[0]);
}

RelayDeviceList::Services RelayhubFixture::Services()
{
    RelayDeviceList::Services s;
    s.conn = Conn();
    s.log = m_log.get();
    s.showMessage = [this](const std::string& text) { m_messages.push_back(text); };
    return s;
}

}  // namespace relayhub::testing
