/*
 * Exports databases, maps and sounds into one packed archive, imports it again, and checks both
 * the results and the refusals. Archives come either from ExportConfigArchive or from the fixture,
 * which builds them byte by byte so that names, sizes and payloads can be wrong on purpose. Export
 * reads from the home folder; import extracts below temp/ and records the entries in the list at
 * ImportListPath(). The tests read that list back through Profile, compare extracted files with
 * their sources, and use FilesAround to see whether an import created anything elsewhere.
 */
#include "store/ConfigArchive.h"

#include "store/AccessDb.h"
#include "store/StoreSql.h"

#include "db/tests/SqlcipherCli.h"
#include "profile/Profile.h"
#include "store/tests/StoreTestHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace tarvo::store;
using tarvo::db::testing::RunSqlcipher;

namespace {

class ConfigArchiveTest : public tarvo::store::testing::StoreTestHome {
protected:
    // Creates missing parent folders and replaces an existing file. The stream is a temporary, so
    // it is closed when the statement ends and the content can be read by the next call.
    void Write(const std::string& relative, const std::string& content)
    {
        fs::create_directories(fs::path(Home(relative)).parent_path());
        std::ofstream(Home(relative), std::ios::binary) << content;
    }

    // An archive of the given entries, each packed; `magic` in the head.
    static std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries,
                               const std::string& magic = "kestrovanelcfg")
    {
        // Packs each payload on its own and leaves the layout to PackedArchive, so both helpers
        // produce the same heads. Names pass through unchecked, which lets tests use ones an
        // export would not write.
        std::vector<std::pair<std::string, std::string>> packedEntries;
        LzssPacker packer;
        for (const auto& [name, data] : entries) {
            std::istringstream in(data);
            std::ostringstream packed;
            packer.LzssEncode(in, packed);
            packedEntries.emplace_back(name, packed.str());
        }
        return PackedArchive(packedEntries, magic);
    }
    // An archive of entries given in their packed form.
    static std::string PackedArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                                     const std::string& magic = "kestrovanelcfg")
    {
        // The archive head is 28 zero bytes with the magic in the first 16 and the entry count at
        // offset 24. The count is written as a single byte here, so keep test archives below 256
        // entries.
        std::string out(28, '\0');
        std::memcpy(out.data(), magic.data(), std::min<size_t>(magic.size(), 16));
        out[24] = static_cast<char>(entries.size());
        for (const auto& [name, packed] : entries) {
            // Each entry has a 144-byte head: the name, zero padded, in the first 136 bytes, then
            // the packed size in 8 bytes. The packed data follows directly, without padding.
            std::string head(144, '\0');
            std::memcpy(head.data(), name.data(), std::min<size_t>(name.size(), 136));
            const std::uint64_t n = packed.size();
            // Stores the size with its lowest byte first, whatever the byte order of the host: 300
            // is 0x12C and becomes 2C 01 and six zeros.
            for (int i = 0; i < 8; ++i) head[136 + static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
            out += head + packed;
        }
        return out;
    }

    // Every file below the parent of the home folder: nothing may appear
    // outside temp/ by an import.
    std::set<std::string> FilesAround() const
    {
        // Directories go into the set as well as files, so a stray empty folder also shows up.
        // Only paths are collected: a changed content under an old name does not make two sets
        // differ.
        std::set<std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string p = it->path().string();
            // A result of 0 from rfind with start 0 means the path begins with the temp folder's
            // path; those entries are left out.
            if (p.rfind((m_home / "temp").string(), 0) != 0) files.insert(p);
        }
        return files;
    }

    std::string Profile(const char* section, const char* key)
    {
        return GetPrivateProfileString(section, key, "<none>", ImportListPath());
    }
};

TEST_F(ConfigArchiveTest, DatabasesMapsAndSoundsRoundTrip)
{
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1);
    ASSERT_EQ(OpenAlarmDatabase(), 1);
    ASSERT_EQ(ExecuteSql(SystemDatabase(), sql::kInsertLog,
                         {std::string("2026-12-14"), std::string("10:00:00"), std::string("admin"),
                          std::string("登录"), std::string("admin 登录")}),
              1);
    // One transaction around the 500 rows spares a commit for each insert.
    ASSERT_EQ(ExecuteSql(AlarmDatabase(), "BEGIN"), 1);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(ExecuteSql(AlarmDatabase(), sql::kInsertAlarm,
                             {std::string("2026-12-14"), std::string("10:00:00"), std::string("0"),
                              std::string("Camera ") + std::to_string(i), std::string("admin")}),
                  1);
    ASSERT_EQ(ExecuteSql(AlarmDatabase(), "COMMIT"), 1);
    std::string picture(300000, '\0');
    // The low byte comes from bits 5 to 12 of the product, so the pattern repeats only after 8192
    // bytes: it starts 0, 247, 238. It includes zeros and values above 127, which a text-mode copy
    // or a string cut at a zero would damage.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 7919) >> 5);
    Write("Map/40a-1b.png", picture);
    // This file and readme.txt must stay out of the archive, as the entry count of 4 below shows.
    // The upper-case .WAV is taken, so the extension compares without case while the name keeps
    // its spelling.
    Write("Map/.hidden", "no");
    Write("Sound/alarm.WAV", std::string(5000, 'w'));
    Write("Sound/readme.txt", "no");

    std::vector<int> steps;
    std::string message;
    const std::string archive = Home("VMS Config.cfg");
    // Runs while both databases are still open, so the rows must reach the archive without closing
    // them first.
    ASSERT_EQ(ExportConfigArchive(
                  archive, {}, [&](int p) { steps.push_back(p); }, message),
              1)
        << message;
    EXPECT_EQ(steps.back(), 100);
    std::string bytes = ReadFile(archive);
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(bytes.substr(0, 16), std::string("kestrovanelcfg\0\0", 16));
    EXPECT_EQ(bytes[24], 4);  // the server database does not exist
    // The first entry starts right after the 28-byte head. Its name has a lower-case folder and a
    // backslash, unlike the path on disk, and is followed by a zero.
    EXPECT_EQ(bytes.substr(28, 17), std::string("data\\alarm.accdb\0", 17));
    CloseDatabases();

    steps.clear();
    ASSERT_EQ(ImportConfigArchive(
                  archive, [&](int p) { steps.push_back(p); }, message),
              1)
        << message;
    EXPECT_EQ(steps.front(), 0);
    EXPECT_EQ(steps.back(), 100);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    // The list numbers its entries from 1 and keeps the names as the archive spells them. The
    // complete flag belongs to a finished import.
    EXPECT_EQ(Profile("FILECOUNT", "count"), "4");
    EXPECT_EQ(Profile("FILELIST", "1"), "data\\alarm.accdb");
    EXPECT_EQ(Profile("FILELIST", "2"), "data\\system data.accdb");
    EXPECT_EQ(Profile("FILELIST", "3"), "map\\40a-1b.png");
    EXPECT_EQ(Profile("FILELIST", "4"), "sound\\alarm.WAV");
    EXPECT_EQ(Profile("FLAG", "complete"), "1");

    // Extraction goes to the spelling used on disk, Data/Alarm.accdb, not the archive's
    // data\alarm.accdb. The copy still opens with the database password and holds all 500 rows.
    EXPECT_EQ(RunSqlcipher(Home("temp/Data/Alarm.accdb"), "qarfeno", "PRAGMA integrity_check; SELECT count(*) FROM ALARM;")
                  .output,
              "ok\n500\n");
    EXPECT_EQ(RunSqlcipher(Home("temp/Data/system data.accdb"), "qarfeno", "SELECT DETAIL FROM LOG;").output,
              "admin 登录\n");
    EXPECT_EQ(ReadFile(Home("temp/Map/40a-1b.png")), picture);
    EXPECT_EQ(ReadFile(Home("temp/Sound/alarm.WAV")), std::string(5000, 'w'));
}

TEST_F(ConfigArchiveTest, ExportOfAnEmptySoundFolderHasNoEntries)
{
    fs::create_directories(Home("Sound"));
    std::string message;
    // The four flags select what is exported; the last one stands for sounds. An empty folder
    // still gives a valid archive: the 28-byte head alone, with a count of 0. A null progress
    // callback is accepted.
    ArchiveSelection onlySounds{false, false, false, true};
    ASSERT_EQ(ExportConfigArchive(Home("a.cfg"), onlySounds, nullptr, message), 1);
    EXPECT_EQ(ReadFile(Home("a.cfg")), std::string("kestrovanelcfg") + std::string(14, '\0'));
    EXPECT_EQ(ExportConfigArchive(Home("no/such/folder/a.cfg"), onlySounds, nullptr, message), 0);
    EXPECT_EQ(message, "create config file failed");
}

TEST_F(ConfigArchiveTest, OlderMagicImports)
{
    Write("old.cfg", Archive({{"sound\\door.wav", "RIFF...."}}, "tarvocfg"));
    std::string message;
    ASSERT_EQ(ImportConfigArchive(Home("old.cfg"), nullptr, message), 1) << message;
    EXPECT_EQ(ReadFile(Home("temp/Sound/door.wav")), "RIFF....");
}

TEST_F(ConfigArchiveTest, EntryCopyingUnwrittenRingPositionsExtractsZeros)
{
    // A pair that copies ring positions 4080 onwards, before anything was
    // written there: the extracted file holds zeros, never memory contents.
    Write("ring.cfg", PackedArchive({{"map\\ring.png", std::string("\x00\xf0\xff", 3)}}));
    std::string message;
    ASSERT_EQ(ImportConfigArchive(Home("ring.cfg"), nullptr, message), 1) << message;
    EXPECT_EQ(ReadFile(Home("temp/Map/ring.png")), std::string(16, '\0') + "  ");
}

TEST_F(ConfigArchiveTest, HostileArchivesAreRefusedInsideTemp)
{
    std::string good = Archive({{"map\\a.png", std::string(3000, 'p')}});
    // Bad names, a wrong magic and a head under 28 bytes share one message, while damaged payloads
    // fail later with "Decode failed". The huge size replaces the 8 bytes at offset 28 + 136 with
    // FF, which reads as 2^64 - 1.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"traversal in data", Archive({{"data\\..\\..\\evil", "x"}}), "Invalid cfg file!"},
        {"traversal in map", Archive({{"map\\..\\..\\evil", "x"}}), "Invalid cfg file!"},
        {"parent folder", Archive({{"..\\evil", "x"}}), "Invalid cfg file!"},
        {"absolute path", Archive({{"/tmp/evil", "x"}}), "Invalid cfg file!"},
        {"slash inside", Archive({{"map\\sub/evil", "x"}}), "Invalid cfg file!"},
        {"deeper folder", Archive({{"map\\sub\\evil", "x"}}), "Invalid cfg file!"},
        {"drive letter", Archive({{"C:\\evil", "x"}}), "Invalid cfg file!"},
        {"foreign database", Archive({{"data\\evil.accdb", "x"}}), "Invalid cfg file!"},
        {"sound not wav", Archive({{"sound\\evil.sh", "x"}}), "Invalid cfg file!"},
        {"control character", Archive({{"map\\ev\nil", "x"}}), "Invalid cfg file!"},
        {"dot name", Archive({{"map\\..", "x"}}), "Invalid cfg file!"},
        {"bad entry after a good one", Archive({{"map\\ok.png", "ok"}, {"map\\..\\..\\evil", "x"}}),
         "Invalid cfg file!"},
        {"wrong magic", Archive({{"map\\a.png", "x"}}, "notacfgfile"), "Invalid cfg file!"},
        {"short head", good.substr(0, 20), "Invalid cfg file!"},
        {"payload cut", good.substr(0, good.size() - 3), "Decode failed"},
        {"huge packed size", good.substr(0, 28 + 136) + std::string(8, '\xff') + good.substr(28 + 144),
         "Decode failed"},
    };
    // Taken before hostile.cfg exists, which is why that path is erased from each later snapshot
    // before the two are compared.
    const std::set<std::string> before = FilesAround();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("hostile.cfg", c.bytes);
        std::string message;
        EXPECT_EQ(ImportConfigArchive(Home("hostile.cfg"), nullptr, message), 0);
        EXPECT_EQ(message, c.message);
        // Even when a good entry came before the bad one, the list must not be marked complete.
        // Files already extracted below temp/ are not checked here.
        EXPECT_EQ(Profile("FLAG", "complete"), "<none>");
        std::set<std::string> after = FilesAround();
        after.erase(Home("hostile.cfg"));
        EXPECT_EQ(after, before);
    }
    std::string message;
    EXPECT_EQ(ImportConfigArchive(Home("missing.cfg"), nullptr, message), 0);
    EXPECT_EQ(message, "open cfg file failed");
}

TEST_F(ConfigArchiveTest, LinkedTempFolderIsRefused)
{
    fs::create_directories(Home("elsewhere"));
    fs::create_directories(Home("temp"));
    // The link takes the place of the folder that map entries are extracted to, so following it
    // would put a.png into elsewhere. The import has to fail and leave that folder empty.
    fs::create_directory_symlink(Home("elsewhere"), Home("temp/Map"));
    Write("a.cfg", Archive({{"map\\a.png", "x"}}));
    std::string message;
    EXPECT_EQ(ImportConfigArchive(Home("a.cfg"), nullptr, message), 0);
    EXPECT_TRUE(fs::is_empty(Home("elsewhere")));
}

// Folder and database names match without case and come back in their spelling on disk, while map
// and sound names are kept as given, UTF-8 included. A path below a database name, an empty file
// name and an entry for temp yield no path.
TEST(ArchiveEntryPathTest, NamesMapToTheirFolders)
{
    EXPECT_EQ(ArchiveEntryPath("data\\alarm.accdb"), "Data/Alarm.accdb");
    EXPECT_EQ(ArchiveEntryPath("DATA\\System Data.ACCDB"), "Data/system data.accdb");
    EXPECT_EQ(ArchiveEntryPath("data\\server data.accdb"), "Data/Server data.accdb");
    EXPECT_EQ(ArchiveEntryPath("Map\\5f3-2a.jpg"), "Map/5f3-2a.jpg");
    EXPECT_EQ(ArchiveEntryPath("sound\\警报.wav"), "Sound/警报.wav");
    EXPECT_FALSE(ArchiveEntryPath("data\\alarm.accdb\\x"));
    EXPECT_FALSE(ArchiveEntryPath("map\\"));
    EXPECT_FALSE(ArchiveEntryPath("temp\\import.ini"));
}

}  // namespace
