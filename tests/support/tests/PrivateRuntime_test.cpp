// Each test program's own folder of locks and window lists: private, made
// before the test runs, and the one the programs it starts are given.

#include "support/PeerProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(PrivateRuntime, TheTestAndItsProgramsShareAFolderOfTheirOwn)
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(folder, nullptr);
    const std::filesystem::path path(folder);
    EXPECT_EQ(path.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(path.filename().string().rfind("tarvo-test-", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::lstat(folder, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    tarvo::testsupport::PeerProcess child({"sh", "-c", "echo \"$XDG_RUNTIME_DIR\""});
    EXPECT_EQ(child.NextLine(), std::string(folder));
}

}  // namespace
