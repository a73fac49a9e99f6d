// The desktop entry and the record file type, written at every start and
// checked with GIO's own type and handler look-up (gio).

#include "rewind3/FileTypeRegistration.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace rewind3 {
namespace {

namespace fs = std::filesystem;
using tarvo::testsupport::ReadText;

// Tells a rewritten file from an untouched one. The inode is compared along with the time because
// a file replaced by renaming a new one over it gets another inode, even when both writes fall in
// the same clock step.
struct FileStamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileStamp& o) const
    {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp StampOf(const fs::path& path)
{
    struct stat st {};
    // A missing file gives the zero stamp, so two missing files compare equal. The tests therefore
    // assert that the files exist before they compare stamps.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {st.st_ino, st.st_mtim};
}

// Points the XDG data and config folders into a private temporary folder, so that registering and
// the gio look-ups work there and not on the user's own desktop settings.
class FileTypeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time apart; the removal below
        // clears what an aborted run with the same id may have left.
        dir = fs::temp_directory_path() / ("rewind3_mime_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
    }
    // Runs gio with its output sent to files and returns the standard output. The exit status is
    // not looked at; callers check the text and print gio.err when a check fails.
    std::string Gio(std::vector<std::string> args)
    {
        args.insert(args.begin(), "gio");
        tarvo::testsupport::Redirect r;
        r.out = dir / "gio.out";
        r.err = dir / "gio.err";
        tarvo::testsupport::RunProgram(args, r);
        return ReadText(dir / "gio.out");
    }

    fs::path dir;
    const fs::path desktop() const { return dir / "data/applications/tarvo-rewind3.desktop"; }
    const fs::path package() const { return dir / "data/mime/packages/tarvo-rewind3.xml"; }
    const fs::path cache() const { return dir / "data/mime/mime.cache"; }
    const fs::path defaults() const { return dir / "data/applications/mimeapps.list"; }
};

TEST_F(FileTypeTest, WrittenOnceOverTwoStarts)
{
    EXPECT_EQ(XdgDataHome(), dir / "data");
    RegisterRecordFileType("/opt/tarvo/bin/rewind3");
    ASSERT_TRUE(fs::exists(desktop()));
    ASSERT_TRUE(fs::exists(package()));
    ASSERT_TRUE(fs::exists(cache())) << "the type database is refreshed";
    const std::string entry = ReadText(desktop());
    EXPECT_NE(entry.find("\nExec=\"/opt/tarvo/bin/rewind3\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=video/x-tarvo-record;\n"), std::string::npos) << entry;
    EXPECT_NE(ReadText(defaults()).find("video/x-tarvo-record=tarvo-rewind3.desktop"), std::string::npos);
    // Taken after the first start, as the base for the checks that later starts leave these files
    // alone.
    const FileStamp entryStamp = StampOf(desktop()), packageStamp = StampOf(package()), cacheStamp = StampOf(cache());
    const FileStamp defaultsStamp = StampOf(defaults());

    RegisterRecordFileType("/opt/tarvo/bin/rewind3");
    EXPECT_EQ(StampOf(desktop()), entryStamp) << "the second start writes nothing";
    EXPECT_EQ(StampOf(package()), packageStamp);
    EXPECT_EQ(StampOf(cache()), cacheStamp) << "nor refreshes the database";
    EXPECT_EQ(StampOf(defaults()), defaultsStamp);
    // The two entries are the desktop entry and mimeapps.list, which share this folder. A
    // temporary file left beside them would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop().parent_path()), fs::directory_iterator()), 2)
        << "no temporary file is left";

    // Another program's defaults in the same file stay.
    std::ofstream(defaults()) << "[Default Applications]\ntext/plain=editor.desktop\nvideo/x-tarvo-record=other.desktop\n";
    // The defaults file now names another program for the record type, so this start has to put
    // its own line back while it keeps the text/plain line.
    RegisterRecordFileType("/opt/tarvo/bin/rewind3");
    const std::string list = ReadText(defaults());
    EXPECT_NE(list.find("text/plain=editor.desktop"), std::string::npos) << list;
    EXPECT_NE(list.find("video/x-tarvo-record=tarvo-rewind3.desktop"), std::string::npos) << list;

    // Just the desktop entry holds the program's path, so it changes with the new path while the
    // type package keeps its old stamp.
    RegisterRecordFileType("/usr/lib/tarvo/rewind3");
    EXPECT_NE(ReadText(desktop()).find("\nExec=\"/usr/lib/tarvo/rewind3\" %f\n"), std::string::npos)
        << "a moved program is written again";
    EXPECT_EQ(StampOf(package()), packageStamp);
}

TEST_F(FileTypeTest, TheDesktopOpensRecordFilesWithTheProgram)
{
    // A stand-in for the program, in a folder whose name needs quoting, that
    // writes the argument it was started with.
    const fs::path program = dir / "my programs" / "rewind3";
    fs::create_directories(program.parent_path());
    // The script writes its first argument to a file named after itself with ".args" added, so the
    // test can read what the desktop passed for %f.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.args\"\n";
    fs::permissions(program, fs::perms::owner_all);
    RegisterRecordFileType(program);

    const fs::path record = dir / "cam(10.0.0.5_554)_1_2026_12_14_10_00_00.h264";
    std::ofstream(record) << "Kestrovanel" << std::string(100, '\0');
    EXPECT_NE(Gio({"info", "-a", "standard::content-type", record.string()}).find("video/x-tarvo-record"),
              std::string::npos);
    EXPECT_NE(Gio({"mime", "video/x-tarvo-record"}).find("tarvo-rewind3.desktop"), std::string::npos)
        << ReadText(dir / "gio.err");
    Gio({"open", record.string()});
    const fs::path args = program.string() + ".args";
    // The opened program runs on its own, so the test waits for its file. The size is checked too,
    // because the shell creates the file before printf writes into it.
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return fs::exists(args) && fs::file_size(args) > 0; }, 20000))
        << ReadText(dir / "gio.err");
    EXPECT_EQ(ReadText(args), record.string());
}

TEST_F(FileTypeTest, ProgramPathsAreQuotedForTheExecKey)
{
    RegisterRecordFileType("/opt/my tarvo/100%/$HOME\\\"x\"/rewind3");
    EXPECT_NE(ReadText(desktop()).find("\nExec=\"/opt/my tarvo/100%%/\\\\$HOME\\\\\\\\\\\\\"x\\\\\"/rewind3\" %f\n"),
              std::string::npos)
        << ReadText(desktop());
}

TEST_F(FileTypeTest, FailuresAreIgnored)
{
    // Plain files stand where the two folders belong, so the folders can't be created and nothing
    // can be written below them.
    std::ofstream(dir / "data/applications") << "a file where the folder should be";
    std::ofstream(dir / "data/mime") << "and here";
    RegisterRecordFileType("/opt/tarvo/bin/rewind3");  // no throw, no crash
    EXPECT_FALSE(fs::exists(desktop()));
}

}  // namespace
}  // namespace rewind3
