// The pending configuration import at the Client's start: entries moved
// into place, hostile lists and folders that must touch nothing outside the
// home, and databases left for later while another program of the suite
// runs (a real program with a record in the inter-program folder).

#include "store/PendingImport.h"

#include "store/AccessDb.h"
#include "store/ConfigArchive.h"

#include "db/tests/SqlcipherCli.h"
#include "log/Log.h"
#include "profile/Profile.h"
#include "store/tests/StoreTestHome.h"
#include "support/PeerProcess.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace fs = std::filesystem;
using namespace tarvo::store;
using tarvo::db::testing::RunSqlcipher;

namespace {

// Runs ApplyPendingImport on a home of its own and looks at all it may change: the home, the
// folders beside it, the list and the log. The runtime folder is replaced through the environment,
// which child processes inherit, so a peer started by a test publishes its record where the import
// looks.
class PendingImportTest : public tarvo::store::testing::StoreTestHome {
protected:
    void SetUp() override
    {
        // The base class comes first because the log folder below is placed under m_root.
        StoreTestHome::SetUp();
        // Programs of other tests must not count as running: a folder of
        // our own for the inter-program records (a short path: socket
        // names have little room).
        m_run = fs::temp_directory_path() / ("tarvo_rt_" + std::to_string(getpid()));
        fs::create_directories(m_run);
        // Only the owner may enter, as the XDG rules demand of a runtime directory.
        fs::permissions(m_run, fs::perms::owner_all);
        // The value is copied before setenv, which may invalidate the pointer getenv returned. The
        // optional stays empty when the variable was not set, so TearDown can tell unset from
        // empty.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) m_runtime = runtime;
        setenv("XDG_RUNTIME_DIR", m_run.c_str(), 1);
        StartUpLog((m_root / "log").c_str());
    }
    void TearDown() override
    {
        // The log is closed before the base class takes its turn, in the reverse order of SetUp.
        CleanUpLog();
        if (m_runtime)
            setenv("XDG_RUNTIME_DIR", m_runtime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(m_run);
        StoreTestHome::TearDown();
    }

    fs::path m_run;                        // the inter-program folder of the test
    std::optional<std::string> m_runtime;  // the variable as it was

    void Write(const fs::path& path, const std::string& content)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    // A complete list of these entries ("1", "2", ... in order).
    void List(const std::vector<std::string>& names)
    {
        const fs::path list = ImportListPath();
        WritePrivateProfileString("FILECOUNT", "count", std::to_string(names.size()).c_str(), list);
        // Keys count from 1, so names[0] becomes key 1.
        for (std::size_t i = 0; i < names.size(); ++i)
            WritePrivateProfileString("FILELIST", std::to_string(i + 1).c_str(), names[i].c_str(), list);
        // The flag is written last: it declares the count and entries complete, and without it the
        // import does not start.
        WritePrivateProfileString("FLAG", "complete", "1", list);
    }

    std::string Entry(int number)
    {
        return GetPrivateProfileString("FILELIST", std::to_string(number), "<none>", ImportListPath());
    }

    // Every file below the test's folder outside the home, with its content
    // (links by their target); the log aside.
    std::map<std::string, std::string> Outside() const
    {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_root, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const fs::path p = it->path();
            const std::string s = p.string();
            if (s.starts_with(m_home.string()) || s.starts_with((m_root / "log").string())) continue;
            // symlink_status looks at the link itself. A link is therefore recorded by its target
            // and is not mistaken for the file or folder it points to.
            if (fs::is_symlink(fs::symlink_status(p)))
                files[s] = "-> " + fs::read_symlink(p).string();
            else if (fs::is_regular_file(fs::symlink_status(p)))
                files[s] = ReadFile(s);
            else
                files[s] = "<folder>";
        }
        return files;
    }

    std::string LogText() const
    {
        // Joins all the log files, so messages from earlier imports of the same test are still in
        // the text.
        std::string text;
        for (const auto& e : fs::directory_iterator(m_root / "log")) text += ReadFile(e.path().string());
        return text;
    }

    static std::string Rows(const std::string& path, const std::string& query)
    {
        // The output has one line for each row, with its columns separated by a vertical bar.
        return RunSqlcipher(path, "qarfeno", query).output;
    }
};

TEST_F(PendingImportTest, NothingIsPendingWithoutACompleteList)
{
    EXPECT_EQ(ApplyPendingImport().outcome, PendingImportOutcome::None);
    // The list names entries in the Windows manner, lower case with backslashes, while the folder
    // on disk is Map. The entry map\a.png thus stands for temp/Map/a.png and would go to
    // Map/a.png.
    Write(Home("temp/Map/a.png"), "picture");
    List({"map\\a.png"});
    // The file and its entry are ready, so the flag is all that holds the import back; only the
    // value 1 counts as complete.
    for (const char* flag : {"0", "", "yes"}) {
        SCOPED_TRACE(flag);
        WritePrivateProfileString("FLAG", "complete", flag, ImportListPath());
        EXPECT_EQ(ApplyPendingImport().outcome, PendingImportOutcome::None);
        EXPECT_FALSE(fs::exists(Home("Map/a.png")));
        EXPECT_EQ(Entry(1), "map\\a.png");
    }
}

TEST_F(PendingImportTest, WithoutAFileCountTheImportStaysPending)
{
    Write(Home("temp/Map/a.png"), "picture");
    List({"map\\a.png"});
    // A null key removes the whole section, as in the Windows call of this name. The entry and the
    // flag stay.
    WritePrivateProfileString("FILECOUNT", nullptr, nullptr, ImportListPath());
    const PendingImport pending = ApplyPendingImport();
    EXPECT_EQ(pending.outcome, PendingImportOutcome::Failed);
    EXPECT_EQ(pending.result, kImportNoCount);
    EXPECT_FALSE(fs::exists(Home("Map/a.png")));
    EXPECT_EQ(Entry(1), "map\\a.png");
    // The flag is still set, so the next start tries again instead of forgetting the import.
    EXPECT_EQ(GetPrivateProfileString("FLAG", "complete", "", ImportListPath()), "1");
    EXPECT_NE(LogText().find("Error return code : -1"), std::string::npos);
}

TEST_F(PendingImportTest, EntriesMoveIntoPlaceAndTheListGoes)
{
    CreateInstallation();
    const std::string alarm = DatabasePath(StoreDb::Alarm), system = DatabasePath(StoreDb::System);
    // An imported alarm database replaces the file (and its stale journal);
    // an imported system database of the older layout has its rows copied.
    ASSERT_EQ(RunSqlcipher(alarm, "qarfeno", "INSERT INTO ALARM (DEVICE) VALUES ('old');").status, 0);
    fs::create_directories(Home("temp/Data"));
    // The copy has the tables of the installed file, so the two databases differ only in their
    // row, and the query below shows which one is in place.
    fs::copy_file(alarm, Home("temp/Data/Alarm.accdb"));
    ASSERT_EQ(RunSqlcipher(Home("temp/Data/Alarm.accdb"), "qarfeno",
                           "DELETE FROM ALARM; INSERT INTO ALARM (DEVICE) VALUES ('imported');")
                  .status,
              0);
    // SQLite looks for a journal by the database's name. One left from the replaced file would be
    // taken for the new file's, so it has to go with the old database.
    Write(alarm + "-journal", "stale journal");
    // This Device table lacks the Performance column of the current layout. The row must arrive
    // with -1 there, which shows that rows were copied into the installed database and the file
    // was not simply replaced.
    ASSERT_EQ(RunSqlcipher(Home("temp/Data/system data.accdb"), "qarfeno",
                           "CREATE TABLE Device(ID INTEGER, Type INTEGER, Name TEXT);"
                           "INSERT INTO Device VALUES(10, 3, 'older camera');")
                  .status,
              0);
    Write(Home("temp/Map/5f3-2a.png"), "picture");
    Write(Home("temp/Sound/警报.wav"), "sound");
    Write(Home("Map/5f3-2a.png"), "the picture before");
    // The empty second name stands for an entry already dealt with: it is counted among the five
    // but skipped, and the import still completes.
    List({"map\\5f3-2a.png", "", "sound\\警报.wav", "data\\alarm.accdb", "data\\system data.accdb"});
    // Keys outside the count or not in decimal are not entries.
    WritePrivateProfileString("FILELIST", "9", "map\\nine.png", ImportListPath());
    WritePrivateProfileString("FILELIST", "01", "map\\zero.png", ImportListPath());

    const PendingImport pending = ApplyPendingImport();
    EXPECT_EQ(pending.outcome, PendingImportOutcome::Applied);
    EXPECT_EQ(pending.result, kImportDone);
    EXPECT_EQ(ReadFile(Home("Map/5f3-2a.png")), "picture");
    EXPECT_EQ(ReadFile(Home("Sound/警报.wav")), "sound");
    EXPECT_EQ(Rows(alarm, "SELECT DEVICE FROM ALARM;"), "imported\n");
    EXPECT_FALSE(fs::exists(alarm + "-journal"));
    EXPECT_EQ(Rows(system, "SELECT ID, Name, Performance FROM Device;"), "10|older camera|-1\n");
    EXPECT_FALSE(fs::exists(ImportListPath()));
    // The source is gone as well: entries are moved, not copied.
    EXPECT_FALSE(fs::exists(Home("temp/Map/5f3-2a.png")));
    EXPECT_EQ(ApplyPendingImport().outcome, PendingImportOutcome::None);
}

TEST_F(PendingImportTest, HostileListsTouchNothingOutsideTheHome)
{
    const fs::path outside = m_root / "outside";
    struct Case {
        const char* what;
        std::vector<std::string> names;
        // Kept as a function because the loop empties the home before each case; what a case needs
        // can be laid out only after that.
        std::function<void()> prepare;
        int result;
        // What the next start gets: a refused entry is cleared, so the import
        // completes; a home folder that is a link refuses every time.
        int next = kImportDone;
    } cases[] = {
        {"parent folder", {"..\\x"}, [&] { Write(Home("temp/x"), "evil"); }, kImportRefused},
        {"absolute path", {"/etc/tarvo-import-test"}, [&] { Write(Home("temp/etc/tarvo-import-test"), "evil"); }, kImportRefused},
        {"climbing out of a folder", {"map\\..\\..\\outside\\x"}, [] {}, kImportRefused},
        {"forward slashes", {"map/../../outside/x"}, [] {}, kImportRefused},
        {"link in temp", {"map\\pic.png"}, [&] {
             // The entry's source is a link. Moving it would leave a link in the home's Map folder
             // that leads outside.
             fs::create_directories(Home("temp/Map"));
             fs::create_symlink(outside / "x", Home("temp/Map/pic.png"));
         },
         kImportRefused},
        {"linked temp folder", {"map\\x"}, [&] {
             // Here the folder of the source is the link: the entry would take x away from the
             // outside folder.
             fs::create_directories(Home("temp"));
             fs::create_directory_symlink(outside, Home("temp/Map"));
         },
         kImportRefused},
        {"linked home folder", {"map\\pic.png"}, [&] {
             // Here the folder of the target is the link: the picture would land in the outside
             // folder. Clearing the entry does not alter the link, so this case expects a refusal
             // the second time too.
             Write(Home("temp/Map/pic.png"), "picture");
             fs::create_directory_symlink(outside, Home("Map"));
         },
         kImportRefused,
         kImportRefused},
        {"unknown folder", {"logo\\a.bmp"}, [&] { Write(Home("temp/Logo/a.bmp"), "logo"); }, kImportRefused},
        {"configuration file", {"data\\config.ini"}, [&] { Write(Home("temp/Data/config.ini"), "[Store]\n"); }, kImportRefused},
        {"login picture", {"data\\login.bmp"}, [&] { Write(Home("temp/Data/login.bmp"), "bmp"); }, kImportRefused},
        {"file of the home itself", {"login.bmp"}, [&] { Write(Home("temp/login.bmp"), "bmp"); }, kImportRefused},
        {"older database name", {"data\\system data.mdb"}, [&] { Write(Home("temp/Data/system data.mdb"), "mdb"); }, kImportRefused},
        {"link in the target's place is replaced", {"map\\pic.png"}, [&] {
             // A link in the place of the target file is no reason to refuse. The moved file must
             // replace the link itself; writing through it would overwrite x outside.
             Write(Home("temp/Map/pic.png"), "picture");
             fs::create_directories(Home("Map"));
             fs::create_symlink(outside / "x", Home("Map/pic.png"));
         },
         kImportDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a link and not what it points to, so links from the case before do
        // not reach outside. Both trees are then built anew, and no list or file carries over.
        fs::remove_all(m_home);
        fs::remove_all(outside);
        Write(outside / "x", "keep");
        Write(Home("Data/config.ini"), "original");
        c.prepare();
        List(c.names);
        // Taken after prepare and List, so differences can come only from the import.
        const auto before = Outside();

        const PendingImport pending = ApplyPendingImport();
        EXPECT_EQ(pending.result, c.result);
        EXPECT_EQ(Outside(), before);
        EXPECT_FALSE(fs::exists("/etc/tarvo-import-test"));
        EXPECT_FALSE(fs::exists(Home("x")));
        EXPECT_FALSE(fs::exists(Home("Logo")));
        EXPECT_EQ(ReadFile(Home("Data/config.ini")), "original");
        if (c.result == kImportRefused) {
            EXPECT_EQ(pending.outcome, PendingImportOutcome::Failed);
            // symlink_status makes the check fail for a dangling link too, which a plain exists
            // would report as absent.
            EXPECT_FALSE(fs::exists(fs::symlink_status(Home("Map/pic.png"))));
            EXPECT_EQ(ApplyPendingImport().result, c.next);
            EXPECT_EQ(Outside(), before);
        } else {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Home("Map/pic.png"))));
            EXPECT_EQ(ReadFile(Home("Map/pic.png")), "picture");
        }
    }
    EXPECT_NE(LogText().find("refused: ..\\x"), std::string::npos);
}

TEST_F(PendingImportTest, ALinkedListOrTempFolderIsRefused)
{
    const fs::path outside = m_root / "outside";
    // Complete and valid in itself, with its picture beside it, so only the link can be the reason
    // for the refusal.
    Write(outside / "list.ini", "[FILECOUNT]\ncount=1\n[FILELIST]\n1=map\\a.png\n[FLAG]\ncomplete=1\n");
    Write(outside / "Map/a.png", "picture");
    // The list a link to a file elsewhere.
    Write(Home("temp/Map/a.png"), "picture");
    fs::create_symlink(outside / "list.ini", ImportListPath());
    auto before = Outside();
    PendingImport pending = ApplyPendingImport();
    EXPECT_EQ(pending.outcome, PendingImportOutcome::Failed);
    EXPECT_EQ(pending.result, kImportRefused);
    EXPECT_EQ(Outside(), before);
    EXPECT_FALSE(fs::exists(Home("Map/a.png")));
    // The link is removed, while the comparison above shows that its target stays as it was.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ImportListPath())));  // refused once

    // The temp folder a link to a folder elsewhere.
    fs::remove_all(Home("temp"));
    // The list is copied to the name the import looks for, so it is found as soon as temp leads to
    // this folder.
    fs::copy_file(outside / "list.ini", outside / "import.ini");
    fs::create_directory_symlink(outside, Home("temp"));
    // Taken again, since import.ini has been added outside.
    before = Outside();
    pending = ApplyPendingImport();
    EXPECT_EQ(pending.outcome, PendingImportOutcome::Failed);
    EXPECT_EQ(pending.result, kImportRefused);
    EXPECT_EQ(Outside(), before);
    EXPECT_FALSE(fs::exists(Home("Map/a.png")));
}

TEST_F(PendingImportTest, DatabasesWaitWhileAnotherProgramOfTheSuiteRuns)
{
    CreateInstallation();
    const std::string alarm = DatabasePath(StoreDb::Alarm);
    const std::string before = ReadFile(alarm);
    fs::create_directories(Home("temp/Data"));
    ASSERT_EQ(RunSqlcipher(Home("temp/Data/Alarm.accdb"), "qarfeno",
                           "CREATE TABLE ALARM(ID INTEGER PRIMARY KEY, DEVICE TEXT); INSERT INTO ALARM (DEVICE) "
                           "VALUES ('imported');")
                  .status,
              0);
    Write(Home("temp/Map/a.png"), "picture");
    // The database comes first, so the picture's move shows that an entry left waiting does not
    // stop those after it.
    List({"data\\alarm.accdb", "map\\a.png"});
    {
        // A running program of the suite: the inter-program test peer,
        // which publishes its record and waits.
        tarvo::testsupport::PeerProcess relay({IPC_PEER, "serve", "ImportTestClass", "x"});
        // The peer must have published its record before the import looks for running programs;
        // without this wait the result would depend on timing.
        ASSERT_TRUE(relay.WaitForLine("ready"));
        const PendingImport pending = ApplyPendingImport();
        EXPECT_EQ(pending.outcome, PendingImportOutcome::InUse);
        EXPECT_EQ(pending.result, kImportInUse);
        EXPECT_EQ(ReadFile(alarm), before);
        EXPECT_EQ(Entry(1), "data\\alarm.accdb");  // stays for the next start
        EXPECT_EQ(ReadFile(Home("Map/a.png")), "picture");
        EXPECT_EQ(Entry(2), "");
        EXPECT_NE(LogText().find("Error return code : -5"), std::string::npos);
    }
    // The relay's scope has ended. Only entry 1 is still to be done, since entry 2 was cleared in
    // the first pass, and with it the list is finished and removed.
    const PendingImport pending = ApplyPendingImport();
    EXPECT_EQ(pending.outcome, PendingImportOutcome::Applied);
    EXPECT_EQ(Rows(alarm, "SELECT DEVICE FROM ALARM;"), "imported\n");
    EXPECT_FALSE(fs::exists(ImportListPath()));
}

}  // namespace
