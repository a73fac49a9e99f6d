#pragma once
// The protected store's tests: each test has a home of its own (home/Data)
// under a folder named for it, with the log written beside the home; the
// folder goes after the test.

#include "log/Log.h"
#include "support/TestFiles.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tarvo::protectedstore::testing {

class StoreHomeTest : public ::testing::Test {
protected:
    // `prefix` begins the folder's name in the temporary folder.
    explicit StoreHomeTest(std::string prefix) : m_prefix(std::move(prefix)) {}

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path() / (m_prefix + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "home" / "Data");
        StartUpLog((m_root / "log").c_str());
    }
    void TearDown() override
    {
        CleanUpLog();
        std::filesystem::remove_all(m_root);
    }

    // Every line the test logged.
    std::string LogText() const
    {
        std::string text;
        for (const auto& e : std::filesystem::directory_iterator(m_root / "log"))
            text += tarvo::testsupport::ReadText(e.path());
        return text;
    }

    std::filesystem::path m_root;

private:
    std::string m_prefix;
};

}  // namespace tarvo::protectedstore::testing
