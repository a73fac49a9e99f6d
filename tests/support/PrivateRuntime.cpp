// Every test program runs with a folder of its own for the programs' locks
// and window lists (XDG_RUNTIME_DIR, see ipc/IpcDirectory.h): made before
// main, under the temporary folder, removed at exit. The one-instance locks
// and windows of two tests (two runs of the suite, two test processes of
// one run) then never meet in the machine-wide folder, and a program a test
// starts inherits the test's folder. A test that sets the variable itself
// (a test home) keeps its own.
//
// The linker keeps this file in every program that links the support
// library (tarvo_test_runtime's -u option in CMakeLists.txt).

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateRuntime {
public:
    PrivateRuntime()
    {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/tarvo-test-XXXXXX";
        // mkdtemp makes the folder readable by its owner only.
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "test support: cannot make a private folder %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            return;
        }
        m_folder = pattern;
        ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    }

    ~PrivateRuntime()
    {
        // A forked child that ends through exit() leaves the folder to the test.
        if (m_folder.empty() || ::getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    PrivateRuntime(const PrivateRuntime&) = delete;
    PrivateRuntime& operator=(const PrivateRuntime&) = delete;

private:
    pid_t m_owner = ::getpid();
    std::filesystem::path m_folder;
};

const PrivateRuntime privateRuntime;

}  // namespace

// The symbol the linker is told to keep (-u), which pulls this file in.
extern "C" const int tarvo_test_private_runtime = 0;
