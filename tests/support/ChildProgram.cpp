/*
 * Starts a child with posix_spawn and follows it by polling waitpid. The process ID doubles as the
 * state: it is above 0 until the child has been reaped and 0 afterwards, so no later call signals
 * or waits for an ID that the system may have given to another process.
 */
#include "support/ChildProgram.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace tarvo::testsupport {

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnvironment)
{
    std::vector<std::string> env(extraEnvironment);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);  // the first of a name counts
    // Taken only once `env` is complete, since adding strings could move them and leave these
    // pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        m_pid = 0;
}

int ChildProgram::WaitForExit(int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (m_pid > 0) {
        int status = 0;
        // The check comes before the deadline, so a timeout of 0 still looks once. The result is
        // the raw wait status: exit code 3 comes back as 768.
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

int ChildProgram::End(std::chrono::milliseconds* took, int signal)
{
    if (m_pid <= 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    ::kill(m_pid, signal);
    int status = WaitForExit(static_cast<int>(kTermBound.count()));
    if (status == -1) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }
    if (took)
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return status;
}

}  // namespace tarvo::testsupport
