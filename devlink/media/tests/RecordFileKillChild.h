#pragma once
// The writer process that kill tests kill mid-record (RecordFileKillChild.cpp):
// started on a file, it writes a frame and reports the frame's time stamp
// as a line, then waits for one byte before the next frame.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern char** environ;

namespace devlink::testing {

class RecordFileKillChild {
public:
    // Starts `program` recording into `file`; Started() says whether it runs.
    RecordFileKillChild(const char* program, const std::string& file)
    {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        char* argv[] = {const_cast<char*>(program), const_cast<char*>(file.c_str()), nullptr};
        if (::posix_spawn(&m_pid, program, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_go = toChild[1];
        m_reports = ::fdopen(fromChild[0], "r");
    }
    ~RecordFileKillChild() { Kill(); }
    RecordFileKillChild(const RecordFileKillChild&) = delete;
    RecordFileKillChild& operator=(const RecordFileKillChild&) = delete;

    bool Started() const { return m_pid > 0 && m_reports; }
    // The time stamp of the frame it wrote next; false when it ended.
    bool NextReport(std::uint32_t& timeStampMs)
    {
        unsigned long ts = 0;
        if (!m_reports || std::fscanf(m_reports, "%lu", &ts) != 1)
            return false;
        timeStampMs = static_cast<std::uint32_t>(ts);
        return true;
    }
    // Lets it write the next frame.
    bool Go() { return ::write(m_go, "g", 1) == 1; }
    // SIGKILL and reap; true when it ended by the signal.
    bool Kill()
    {
        bool killed = false;
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            killed = WIFSIGNALED(status);
            m_pid = -1;
        }
        if (m_reports)
            std::fclose(m_reports);
        m_reports = nullptr;
        if (m_go >= 0)
            ::close(m_go);
        m_go = -1;
        return killed;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    FILE* m_reports = nullptr;
};

}  // namespace devlink::testing
