// Each test program's own folder of locks, window lists and temporary
// files: private, made before the test runs, the one the programs it starts
// are given, and gone once the test has ended, however it ended.

#include "support/PeerProcess.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

TEST(PrivateRuntime, TheTestAndItsProgramsShareAFolderOfTheirOwn)
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(folder, nullptr);
    const std::filesystem::path path(folder);
    EXPECT_EQ(std::filesystem::temp_directory_path(), path);
    EXPECT_EQ(path.filename().string().rfind("tarvo-test-", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::lstat(folder, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    tarvo::testsupport::PeerProcess child({"sh", "-c", "echo \"$XDG_RUNTIME_DIR\""});
    EXPECT_EQ(child.NextLine(), std::string(folder));
}

TEST(PrivateRuntime, TheFolderGoesHoweverTheTestEnds)
{
    struct Case {
        const char* ending;
        bool kill;  // SIGKILL, as CTest ends a test at its timeout
    };
    for (const Case c : {Case{"return", false}, Case{"abort", false}, Case{"wait", true}}) {
        SCOPED_TRACE(c.ending);
        tarvo::testsupport::PeerProcess probe({PRIVATE_RUNTIME_PROBE, c.ending});
        const std::optional<std::string> line = probe.NextLine();
        ASSERT_TRUE(line && !line->empty());
        const std::filesystem::path folder(*line);
        EXPECT_NE(folder, std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")));
        if (c.kill) {
            EXPECT_TRUE(std::filesystem::is_directory(folder));
            probe.Stop(true);
        } else {
            probe.Wait();
        }
        EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return !std::filesystem::exists(folder); },
                                                tarvo::testsupport::kPeerWaitMs))
            << folder;
    }
}

}  // namespace
