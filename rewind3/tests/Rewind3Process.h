#pragma once
// The rewind3 program in tests: a suite home with the system database made
// from the store's schema, private folders for the programs' messages
// (XDG_RUNTIME_DIR) and the desktop's entries (XDG_DATA_HOME), a record
// file with pictures; and the program as a child process with arguments,
// ended with SIGTERM when the object goes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/tests/PlayableRecord.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/SystemDatabaseHome.h"
#include "support/ChildProgram.h"

namespace rewind3::testing {

class Rewind3Home {
public:
    explicit Rewind3Home(const std::string& name, int recordSeconds = 4)
        : m_home(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home / "run");
        ::chmod((m_home / "run").c_str(), 0700);
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_home / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_home / "xdg").c_str(), 1);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        m_ready = tarvo::store::testing::MakeSystemDatabase((m_home / "Data" / "system data.accdb").string());
        m_record = m_home / "record.h264";
        m_ready = m_ready && playback::testing::WritePlayableRecord(m_record, recordSeconds);
    }
    ~Rewind3Home()
    {
        tarvo::store::CloseDatabases();
        std::filesystem::remove_all(m_home);
    }
    Rewind3Home(const Rewind3Home&) = delete;
    Rewind3Home& operator=(const Rewind3Home&) = delete;

    bool Ready() const { return m_ready; }
    const std::filesystem::path& Home() const { return m_home; }
    const std::filesystem::path& Record() const { return m_record; }

private:
    std::filesystem::path m_home;
    std::filesystem::path m_record;
    bool m_ready = false;
};

class Rewind3Process : public tarvo::testsupport::ChildProgram {
public:
    // Starts the program with the arguments; pid() is 0 when it did not start.
    Rewind3Process(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment)
        : ChildProgram(REWIND3_EXE, args, extraEnvironment)
    {
    }
};

}  // namespace rewind3::testing
