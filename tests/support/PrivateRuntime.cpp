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
// With TARVO_TEST_KEEP naming a folder (scripts/test-under-load sets it), a
// test program that does not pass leaves what it had there, in
// <keep>/<program>-<pid>/: "command", its arguments (each ended by a NUL);
// "at-failure/<Suite.Case>/", its folder as it was when that case first
// failed, before the case's clean-up removed anything (files hard-linked
// where they can be: a log written on afterwards is kept whole), with the
// X screen then ("screen.png") when the test has a display;
// "screenshots/", the screen shots it kept (KeepScreenShot); "at-end/", its
// folder as it ended. A program passes when GoogleTest says every test
// passed: it writes a mark into the pipe, and the remover then removes the
// program's folder there too. A crash or a kill keeps everything.
//
// The linker keeps this file in every program that links the support
// library (tarvo_test_runtime's -u option in CMakeLists.txt).

#include "support/KeptFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// What a program that passed writes into the pipe before it ends.
constexpr char kPassedMark = 'P';

// The pipe's write end, open for the rest of the process; -1 without one.
int g_pipeWrite = -1;
// The test's folder, and where it is kept (empty when it is not).
std::string g_folder;
std::string g_kept;

// Copies the files and folders of `from` into `to` (made as needed),
// hard-linked when `link` and the file system allow, copied otherwise;
// sockets, pipes and symbolic links are left out. Goes on past what it
// cannot copy.
void CopyTree(const fs::path& from, const fs::path& to, bool link)
{
    std::error_code error;
    fs::create_directories(to, error);
    fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path target = to / it->path().lexically_relative(from);
        std::error_code ignored;
        const fs::file_type type = it->symlink_status(ignored).type();
        if (type == fs::file_type::directory) {
            fs::create_directories(target, ignored);
        } else if (type == fs::file_type::regular) {
            std::error_code linked;
            if (link)
                fs::create_hard_link(it->path(), target, linked);
            if (!link || linked)
                fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ignored);
        }
    }
}

// The X screen of an end-to-end test as it is now, by ImageMagick's import.
void GrabScreen(const fs::path& to)
{
    const std::string file = to.string();
    const char* argv[] = {"import", "-window", "root", file.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// In the remover: waits until every writer of the pipe has gone, then
// removes the folder, or moves it to `kept`/at-end when the program kept
// its files and did not pass. Never returns.
[[noreturn]] void RemoveWhenClosed(int readEnd, const std::string& folder, const std::string& kept)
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
    bool passed = false;
    for (;;) {
        char bytes[16];
        const ssize_t n = ::read(readEnd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        passed = passed || std::find(bytes, bytes + n, kPassedMark) != bytes + n;
    }
    std::error_code ignored;
    if (kept.empty() || passed) {
        fs::remove_all(folder, ignored);
        if (!kept.empty())
            fs::remove_all(kept, ignored);
    } else {
        std::error_code moved;
        fs::rename(folder, fs::path(kept) / "at-end", moved);
        if (moved) {  // another file system
            CopyTree(folder, fs::path(kept) / "at-end", false);
            fs::remove_all(folder, ignored);
        }
    }
    ::_exit(0);
}

// Starts the remover of the folder, detached from the test: a child that
// forks it and ends at once. False when it could not be started.
bool StartRemover(const std::string& folder, const std::string& kept)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[1]);
        if (::fork() == 0)
            RemoveWhenClosed(pipe[0], folder, kept);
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
    // The write end stays open for the rest of the process.
    g_pipeWrite = pipe[1];
    return true;
}

// With TARVO_TEST_KEEP: this program's folder there, made, with the
// program's arguments in "command"; empty without it or when it cannot be
// made.
std::string MakeKeptFolder()
{
    const char* keep = std::getenv("TARVO_TEST_KEEP");
    if (!keep || !*keep)
        return {};
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string command{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
    const std::string program = fs::path(command.substr(0, command.find('\0'))).filename().string();
    const fs::path kept = fs::path(keep) / (program + "-" + std::to_string(::getpid()));
    std::error_code error;
    fs::create_directories(kept, error);
    std::ofstream(kept / "command", std::ios::binary) << command;
    return error ? std::string() : kept.string();
}

// Keeps the folder as it is at each case's first failure; marks the pipe
// when every test passed. (GoogleTest reports a failure under a lock that
// current_test_info takes: the case's name comes from its start.)
class KeepFailures : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        m_test = std::string(test.test_suite_name()) + "." + test.name();
        std::replace(m_test.begin(), m_test.end(), '/', '_');
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        m_test = "outside-the-tests";
        m_kept = false;
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed() || m_kept || g_kept.empty())
            return;
        m_kept = true;
        const fs::path kept = fs::path(g_kept) / "at-failure" / m_test;
        CopyTree(g_folder, kept, true);
        if (const char* display = std::getenv("DISPLAY"); display && *display)
            GrabScreen(kept / "screen.png");
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        if (unit.Passed() && g_pipeWrite >= 0)
            while (::write(g_pipeWrite, &kPassedMark, 1) < 0 && errno == EINTR) {
            }
    }

private:
    std::string m_test = "outside-the-tests";  // Suite.Case of the case that runs
    bool m_kept = false;                       // its folder is kept already
};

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
    g_folder = folder;
    g_kept = MakeKeptFolder();
    if (!StartRemover(folder, g_kept))
        std::fprintf(stderr, "test support: %s will stay: no remover: %s\n", folder.c_str(), std::strerror(errno));
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ::setenv("TMPDIR", folder.c_str(), 1);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const std::string place = folder + "/" + variable;
        std::error_code ignored;
        std::filesystem::create_directory(place, ignored);
        ::setenv(variable, place.c_str(), 1);
    }
    // Programs without tests never call it.
    ::testing::UnitTest::GetInstance()->listeners().Append(new KeepFailures);
}

[[maybe_unused]] const bool privateFolderMade = (MakePrivateFolder(), true);

}  // namespace

namespace tarvo::testsupport {

std::filesystem::path KeptFilesFolder(const char* what)
{
    if (g_kept.empty())
        return {};
    const fs::path folder = fs::path(g_kept) / what;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

}  // namespace tarvo::testsupport

// The symbol the linker is told to keep (-u), which pulls this file in.
extern "C" const int tarvo_test_private_runtime = 0;
