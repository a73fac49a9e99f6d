/*
 * Turns the argument list and the redirections into one posix_spawnp call, then blocks without a
 * time limit until the program ends.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarvo::testsupport {

int RunProgram(std::vector<std::string> args, const Redirect& redirect)
{
    // argv points into the strings of args, which is taken by value so that they stay alive and
    // writable through the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!redirect.in.empty())
        posix_spawn_file_actions_addopen(&actions, 0, redirect.in.c_str(), O_RDONLY, 0);
    if (!redirect.out.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, redirect.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (redirect.errToOut)
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // Added after the duplication above, so when errToOut and err are both given, err wins:
    // standard error ends up in its own file.
    if (!redirect.err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, redirect.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarvo::testsupport
