// Every test program runs with a folder of its own, made before main under
// the temporary folder: the programs' locks and window lists go there
// (XDG_RUNTIME_DIR, see ipc/IpcDirectory.h), and so does every temporary
// file of the test and of the programs it starts (TMPDIR), and the user's
// data and settings folders (XDG_DATA_HOME, which holds the suite's default
// home, and XDG_CONFIG_HOME). The one-instance locks and windows of two
// tests (two runs of the suite, two test processes of one run) then never
// meet in the machine-wide folder, and no test writes into the home of
// whoever runs it. A test that sets a variable itself (a test home) keeps
// its own. The cache folder stays the user's: GStreamer keeps its registry
// of plugins there, which each peer would otherwise build again.
//
// The folder goes when the test process ends, however it ends: returning,
// aborting, or killed by CTest at its timeout. A remover process waits for
// the end of a pipe that only the test holds (the kernel closes it at the
// test's end, and programs the test starts do not inherit it) and then
// removes the folder. The remover is no child of the test, so CTest, which
// kills a timed-out test's children with it, leaves it to do its work.
//
// The linker keeps this file in every program that links the support
// library (tarvo_test_runtime's -u option in CMakeLists.txt).

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// In the remover: waits until every writer of the pipe has gone, removes
// the folder and ends. Never returns.
[[noreturn]] void RemoveWhenClosed(int readEnd, const std::string& folder)
{
    // A session of its own: a terminal's Ctrl-C that ends the test does not
    // reach it.
    ::setsid();
    // Nothing of the test's stays open here but the pipe's read end: CTest
    // waits for the end of the test's output, and the remover must see the
    // pipe close.
    readEnd = ::fcntl(readEnd, F_DUPFD, 3);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    ::close_range(3, static_cast<unsigned>(readEnd) - 1, 0);
    ::close_range(static_cast<unsigned>(readEnd) + 1, ~0U, 0);
    char byte = 0;
    while (::read(readEnd, &byte, 1) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ::_exit(0);
}

// Starts the remover of the folder, detached from the test: a child that
// forks it and ends at once. False when it could not be started.
bool StartRemover(const std::string& folder)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[1]);
        if (::fork() == 0)
            RemoveWhenClosed(pipe[0], folder);
        ::_exit(0);
    }
    ::close(pipe[0]);
    if (child < 0) {
        ::close(pipe[1]);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The write end stays open, unused, for the rest of the process.
    return true;
}

void MakePrivateFolder()
{
    const char* temp = std::getenv("TMPDIR");
    std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/tarvo-test-XXXXXX";
    // mkdtemp makes the folder readable by its owner only.
    if (!::mkdtemp(folder.data())) {
        std::fprintf(stderr, "test support: cannot make a private folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return;
    }
    if (!StartRemover(folder))
        std::fprintf(stderr, "test support: %s will stay: no remover: %s\n", folder.c_str(), std::strerror(errno));
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ::setenv("TMPDIR", folder.c_str(), 1);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const std::string place = folder + "/" + variable;
        std::error_code ignored;
        std::filesystem::create_directory(place, ignored);
        ::setenv(variable, place.c_str(), 1);
    }
}

[[maybe_unused]] const bool privateFolderMade = (MakePrivateFolder(), true);

}  // namespace

// The symbol the linker is told to keep (-u), which pulls this file in.
extern "C" const int tarvo_test_private_runtime = 0;
