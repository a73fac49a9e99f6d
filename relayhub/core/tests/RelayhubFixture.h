#pragma once
// A relay database in a fresh home folder for each test: the relay
// server's tables as a new installation makes them (unencrypted, so tests
// open it fast), opened as the process-wide connection.

#include "relayhub/core/RelayDeviceList.h"
#include "relayhub/core/RelayLog.h"
#include "store/AccessDb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace relayhub::testing {

class RelayhubFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    tarvo::store::ConnectionHandle& Conn() { return tarvo::store::SystemDatabase(); }
    // The first column of every row of the query, as text.
    std::vector<std::string> Column(const std::string& sql, const tarvo::store::DbParams& params = {});
    int CountRows(const std::string& table);
    // A device list on the fixture's database with a recording tree.
    RelayDeviceList::Services Services();

    std::filesystem::path m_home;
    RelayLogList m_logList;
    std::unique_ptr<RelayOperationLog> m_log;
    std::vector<std::string> m_messages;
};

}  // namespace relayhub::testing
