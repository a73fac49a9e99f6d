#pragma once
// Test fixture: a fresh folder below the temp folder for each test with the
// suite's home inside it, set as the store's home; databases are closed and the folder removed after.

#include "store/AccessDb.h"
#include "store/tests/StoreInstallation.h"
#include "store/StoreSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace tarvo::store::testing {

class StoreTestHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path() /
                 ("tarvo_store_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        m_home = m_root / "suite";
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_home);
        StoreSettings s;
        s.homeDir = m_home.string();
        SetStoreSettings(s);
    }
    void TearDown() override
    {
        CloseDatabases();
        SetAdminSeed({});
        std::filesystem::remove_all(m_root);
    }

    std::string Home(const std::string& relative) const { return (m_home / relative).string(); }

    static void CreateInstallation() { testing::CreateInstallation(); }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::filesystem::path m_root;  // the test's folder, removed afterwards
    std::filesystem::path m_home;  // the suite's home inside it
};

}  // namespace tarvo::store::testing
