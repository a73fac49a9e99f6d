#pragma once
// A fresh directory under /tmp for the files of one test, removed with
// everything in it when the object goes.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TestDir {
public:
    TestDir()
    {
        char name[] = "/tmp/muxkit_test_XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("no temporary directory");
        path_ = name;
    }
    ~TestDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
