#pragma once
// The rewind3 program in tests: a suite home with the system database made
// from the store's schema, private folders for the programs' messages
// (XDG_RUNTIME_DIR) and the desktop's entries (XDG_DATA_HOME), a record
// file with pictures; and the program as a child process with arguments,
// ended with SIGTERM when the object goes.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PlayableRecord.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"

extern char** environ;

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
        tarvo::store::ConnectionHandle created;
        m_ready = tarvo::store::OpenDatabaseConnection(
                      created, (m_home / "Data" / "system data.accdb").string(),
                      tarvo::store::GetStoreSettings().password,
                      &tarvo::store::StoreSchema::Get(tarvo::store::StoreSchema::Kind::System)) == 1;
        tarvo::store::CloseDatabaseConnection(created);
        m_record = m_home / "record.h264";
        m_ready = m_ready && WritePlayableRecord(m_record, recordSeconds);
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

class Rewind3Process {
public:
    // Starts the program with the arguments; pid() is 0 when it did not start.
    Rewind3Process(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment)
    {
        std::vector<std::string> env(extraEnvironment);
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);  // the first of a name counts
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText{REWIND3_EXE};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, REWIND3_EXE, nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
    }
    ~Rewind3Process() { End(); }
    Rewind3Process(const Rewind3Process&) = delete;
    Rewind3Process& operator=(const Rewind3Process&) = delete;

    pid_t pid() const { return m_pid; }

    // Waits up to timeout_ms for the program to end; its wait status, or -1
    // while it still runs.
    int WaitForExit(int timeout_ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                return status;
            }
            if (std::chrono::steady_clock::now() > until)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    int End()
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGTERM);
        int status = WaitForExit(30000);
        if (status == -1) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
        return status;
    }

private:
    pid_t m_pid = 0;
};

}  // namespace rewind3::testing
