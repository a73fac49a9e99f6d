#pragma once
// The fixture of the load counters' tests: a tree laid out as /proc and
// /sys are, in a fresh folder of the test's own below the temp folder
// (<prefix>_<pid>_<test>), set as the root the counters read; removed after
// the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "sys/SysStats.h"

namespace tarvo::sys::testing {

class SysRootTest : public ::testing::Test {
protected:
    explicit SysRootTest(std::string prefix) : m_prefix(std::move(prefix)) {}
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() /
                 (m_prefix + "_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_root);
        SetRoot(m_root);
    }
    void TearDown() override
    {
        SetRoot({});
        std::filesystem::remove_all(m_root);
    }
    // Writes the file at its path below the root, making its folders.
    void Write(const std::string& relative, const std::string& text)
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative) << text;
    }

    std::filesystem::path m_root;

private:
    std::string m_prefix;
};

}  // namespace tarvo::sys::testing
