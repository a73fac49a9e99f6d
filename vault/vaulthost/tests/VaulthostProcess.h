#pragma once
// The vaulthost program as a child process of a test, with this process's
// environment (TARVO_HOME, XDG_RUNTIME_DIR) and extra variables. Ended with
// SIGTERM when the object goes.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vaulthosttest {

class VaulthostProcess {
public:
    // Starts the program; pid() is 0 when it did not start.
    explicit VaulthostProcess(const std::vector<std::string>& extraEnvironment)
    {
        std::vector<std::string> env(extraEnvironment);
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);  // the first of a name counts
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VAULTHOST_EXE;
        char* argv[] = {program.data(), nullptr};
        if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            m_pid = 0;
    }
    ~VaulthostProcess() { End(); }
    VaulthostProcess(const VaulthostProcess&) = delete;
    VaulthostProcess& operator=(const VaulthostProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Waits up to timeout_ms for the program to end by itself; its wait
    // status, or -1 while it still runs.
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

    // Ends the program as a service manager does (SIGTERM, then SIGKILL
    // after 30 s); its wait status.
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

}  // namespace vaulthosttest
