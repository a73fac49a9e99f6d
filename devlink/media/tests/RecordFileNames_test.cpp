/*
 * Checks what is learned from a recording's name and file state, and the login setting of the
 * record server. RecordFilePath builds a path from drive, record type, source and begin time, and
 * the parsers for start time, channel and device must get the same values back out of it. The time
 * tests write real record files, set their modification times and ask RecordFileTimes for begin
 * and end, where a missing trailer and a recent write mean that recording goes on. The login test
 * points TARVO_HOME at a scratch folder before it loads anything.
 */
#include "media/RecordFileNames.h"
#include "media/RecordFileTimes.h"
#include "media/RecordServerLogin.h"

#include "media/tests/RecordFileTestStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "paths/Paths.h"
#include "profile/Profile.h"

namespace devlink {
namespace {

namespace fs = std::filesystem;

TEST(RecordFileNames, NamesOfFoldersAndFiles)
{
    // A folder name needs three numeric parts that form a real calendar date; single digits are
    // accepted. February 29 passes for 2028, a leap year, and fails for 2026.
    struct DateCase {
        const char* name;
        bool ok;
        int y, m, d;
    } dates[] = {
        {"2026-12-14", true, 2026, 12, 14},
        {"2026-1-2", true, 2026, 1, 2},
        {"2026-02-30", false, 0, 0, 0},
        {"2026-12", false, 0, 0, 0},
        {"nodate", false, 0, 0, 0},
        {"2026-13-01", false, 0, 0, 0},
        {"2026-x-01", false, 0, 0, 0},
        {"2026-12-1234567890", false, 0, 0, 0},
        {"2028-02-29", true, 2028, 2, 29},
        {"2026-02-29", false, 0, 0, 0},
    };
    for (const auto& c : dates) {
        FolderDate d;
        EXPECT_EQ(ParseDateFolderName(c.name, d), c.ok) << c.name;
        // The date is compared on success only; what the parser leaves in it after a refusal is
        // not part of the test.
        if (c.ok) {
            EXPECT_EQ(std::tie(d.year, d.month, d.day), std::tie(c.y, c.m, c.d)) << c.name;
        }
    }
    // The channel is the number between the ")_" that closes the host part and the next
    // underscore. Parentheses and underscores in the device name must not mislead the parser, as
    // in the second case, and an empty, signed or non-numeric field is refused.
    struct ChannelCase {
        const char* name;
        bool ok;
        int channel;
    } channels[] = {
        {"cam(10.0.0.5_554)_3_2026_12_14_10_00_00.h264", true, 3},
        {"cam_x(a_b)(10.0.0.5_554)_12_2026.h264", true, 12},
        {"cam(10.0.0.5_554)3.h264", false, 0},
        {"cam 10.0.0.5_554_3_x.h264", false, 0},
        {"cam(10.0.0.5_554)_x_2026.h264", false, 0},
        {"cam(10.0.0.5_554)__2026.h264", false, 0},
        {"cam(10.0.0.5_554)_-3_2026.h264", false, 0},
    };
    for (const auto& c : channels) {
        int ch = -1;
        EXPECT_EQ(GetChannelFromFileName(c.name, ch), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(ch, c.channel) << c.name;
        }
    }
    // The whole text before the host's parenthesis has to equal the device name, with ASCII case
    // ignored. The device name is given as the user wrote it, so "a/b" has to match the "a_b" in
    // the file name.
    struct DeviceCase {
        const char* file;
        const char* device;
        bool match;
    } devices[] = {
        {"Cam(10.0.0.5_554)_1_x.h264", "cam", true},
        {"Front Door(10.0.0.5_554)_1_x.h264", "FRONT DOOR", true},
        {"cam2(10.0.0.5_554)_1_x.h264", "cam", false},  // not a substring match
        {"xcam(10.0.0.5_554)_1_x.h264", "cam", false},
        {"MyCam(10.0.0.5_554)_1_x.h264", "Cam", false},
        {"a_b(10.0.0.5_554)_1_x.h264", "a/b", true},  // sanitised as the recorder did
        {"cam_10.0.0.5_554_1_x.h264", "cam", false},
        {"大门(10.0.0.5_554)_1_x.h264", "大门", true},
    };
    for (const auto& c : devices)
        EXPECT_EQ(MatchDeviceName(c.file, c.device), c.match) << c.file << " / " << c.device;
}

TEST(RecordFileNames, StartTimeInTheName)
{
    // The name must end in six underscore-separated fields and .h264, and they must form a real
    // date and time: February 30 and hour 24 are refused, and so are dashes within the date.
    struct Case {
        const char* name;
        bool ok;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {"cam(10.0.0.5_554)_1_2026_12_14_09_30_05.h264", true, 2026, 12, 14, 9, 30, 5},
        {"cam(10.0.0.5_554)_1_2026_02_30_09_30_05.h264", false, 0, 0, 0, 0, 0, 0},
        {"cam(10.0.0.5_554)_1_2026_12_14_24_00_00.h264", false, 0, 0, 0, 0, 0, 0},
        {"cam(10.0.0.5_554)_1_2026-12-14_09_30_05.h264", false, 0, 0, 0, 0, 0, 0},
        {"cam(10.0.0.5_554)_1_2026_12_14_09_30_05.avi", false, 0, 0, 0, 0, 0, 0},
        {"cam(1_2)_1_.h264", false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::time_t t = 0;
        EXPECT_EQ(NameStartTime(c.name, t), c.ok) << c.name;
        if (c.ok) {
            // The expected value also goes through local time, so the test holds in whatever time
            // zone the machine is set to.
            EXPECT_EQ(t, LocalTime(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.name;
        }
    }
}

// The file name of one path: the text after its last '\'.
std::string FileOf(const std::string& path)
{
    // Without a backslash rfind returns npos, and npos + 1 wraps to 0, so the whole text is
    // returned.
    return path.substr(path.rfind('\\') + 1);
}

TEST(RecordFileNames, RecordFilePathOfEachRecord)
{
    const std::time_t begin = LocalTime(2026, 12, 14, 8, 9, 10);
    struct Case {
        const char* what;
        char drive;
        int type;
        // Device name, host, port and channel, in this order.
        RecordFileSource source;
        // Empty where no path may be made: a type without folder, a type out of range or a drive
        // that is no letter.
        std::string path;
    };
    // Separators and reserved characters become '_', so a device or host cannot add a folder
    // level. Dots and spaces at the end are dropped: "Cam. " becomes "Cam", and the host "h/../.."
    // becomes "h_.._", which with "_554" reads "h_..__554". A device name with nothing left
    // becomes "_", while an empty host stays empty.
    const Case cases[] = {
        {"alarm input", 'D', 7, {"Gate", "192.168.1.20", 554, 1}, "D:\\Record\\Io\\2026-12-14\\Gate(192.168.1.20_554)_1_2026_12_14_08_09_10.h264"},
        {"motion", 'C', 2, {"Gate", "192.168.1.20", 554, 1}, "C:\\Record\\Motion\\2026-12-14\\Gate(192.168.1.20_554)_1_2026_12_14_08_09_10.h264"},
        {"abnormal reboot", 'C', 15, {"Gate", "192.168.1.20", 554, 1}, "C:\\Record\\AbnormalReboot\\2026-12-14\\Gate(192.168.1.20_554)_1_2026_12_14_08_09_10.h264"},
        {"manual, a recorder's channel", 'E', 9, {"NVR", "10.0.0.5", 8554, 3}, "E:\\Record\\Manual\\2026-12-14\\NVR(10.0.0.5_8554)_3_2026_12_14_08_09_10.h264"},
        {"by schedule", 'E', 1, {"Yard", "10.0.0.6", 554, 2}, "E:\\Record\\Auto\\2026-12-14\\Yard(10.0.0.6_554)_2_2026_12_14_08_09_10.h264"},
        {"names add no folders", 'C', 7, {"..\\..\\etc/x: \"q\"", "h/../", 554, 1}, "C:\\Record\\Io\\2026-12-14\\.._.._etc_x_ _q_(h_..__554)_1_2026_12_14_08_09_10.h264"},
        {"nor do hosts", 'D', 9, {"../../../tmp/x", "h/../..", 554, 1}, "D:\\Record\\Manual\\2026-12-14\\.._.._.._tmp_x(h_..__554)_1_2026_12_14_08_09_10.h264"},
        {"reserved characters", 'D', 9, {"a:b*c?", "\\\\server\\share", 554, 1}, "D:\\Record\\Manual\\2026-12-14\\a_b_c_(__server_share_554)_1_2026_12_14_08_09_10.h264"},
        {"dots alone", 'D', 9, {"..", "..", 554, 1}, "D:\\Record\\Manual\\2026-12-14\\_(__554)_1_2026_12_14_08_09_10.h264"},
        {"the name as readers match it", 'D', 9, {"Cam. ", "10.0.0.7", 554, 1}, "D:\\Record\\Manual\\2026-12-14\\Cam(10.0.0.7_554)_1_2026_12_14_08_09_10.h264"},
        {"no name", 'D', 9, {"", "10.0.0.7", 554, 1}, "D:\\Record\\Manual\\2026-12-14\\_(10.0.0.7_554)_1_2026_12_14_08_09_10.h264"},
        {"no host", 'D', 9, {"Gate", "", 554, 1}, "D:\\Record\\Manual\\2026-12-14\\Gate(_554)_1_2026_12_14_08_09_10.h264"},
        {"type without folder", 'C', 3, {"Gate", "192.168.1.20", 554, 1}, ""},
        {"type out of range", 'C', 16, {"Gate", "192.168.1.20", 554, 1}, ""},
        {"negative type", 'C', -1, {"Gate", "192.168.1.20", 554, 1}, ""},
        {"drive that is no letter", '1', 9, {"Gate", "192.168.1.20", 554, 1}, ""},
        {"no drive", '\0', 9, {"Gate", "192.168.1.20", 554, 1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = RecordFilePath(c.drive, c.type, c.source, begin);
        EXPECT_EQ(path, c.path);
        // A refused record has no name to take apart.
        if (path.empty())
            continue;
        // What every reader takes apart again.
        const std::string file = FileOf(path);
        // The round trip: each path made above must give back its begin time, its channel and its
        // device. The device is passed in its raw form, which shows that the matcher replaces
        // characters just as the path builder does.
        std::time_t named = 0;
        int channel = -1;
        EXPECT_TRUE(NameStartTime(file, named) && named == begin);
        EXPECT_TRUE(GetChannelFromFileName(file, channel) && channel == c.source.channel);
        EXPECT_TRUE(MatchDeviceName(file, c.source.device));
    }

    // A file name that would pass 255 bytes is cut in the device name, then
    // in the host, on a character boundary; it keeps what readers parse.
    const std::string gate(900, 'g');
    // Each character takes three bytes in UTF-8, so the name has 900 bytes and most byte positions
    // would split a character.
    std::string door;
    for (int i = 0; i < 300; ++i)
        door += "\u95e8";
    // The three cases are a long device name alone, both parts long, and a short name with a long
    // host, where the host has to give way.
    const RecordFileSource longOnes[] = {{door, "", 554, 1}, {door, gate, 554, 1}, {"Gate", gate, 554, 1}};
    for (const RecordFileSource& source : longOnes) {
        SCOPED_TRACE(source.host.size());
        const std::string file = FileOf(RecordFilePath('C', 7, source, begin));
        EXPECT_LE(file.size(), 255u);
        // The lower bound shows that no more is cut than needed. It leaves some room because a cut
        // on a character boundary can fall short of 255 by a byte or two.
        EXPECT_GT(file.size(), 245u);
        EXPECT_TRUE(file.ends_with("_554)_1_2026_12_14_08_09_10.h264")) << file;
        EXPECT_NE(file.front(), '(');  // some of the name stays
        // What stands before the parenthesis must be an unchanged beginning of the device name. A
        // full device match is not asked for, since a shortened name cannot equal the original.
        EXPECT_TRUE(source.device.starts_with(file.substr(0, file.find('(')))) << file;
        std::time_t named = 0;
        EXPECT_TRUE(NameStartTime(file, named) && named == begin);
    }
}

// The name of the next second, as the writer takes it for a record begun
// in the second of a file that exists.
TEST(RecordFileNames, NextSecondName)
{
    // The added second carries through minute, day, month and year, including into February 29 of
    // 2028. Only the file name changes; the folders before it stay as they are. There is no
    // successor for a name that does not end in a valid time, or for the last second of 9999,
    // whose next year would need five digits.
    const struct {
        const char* name;
        const char* next;  // null: none
    } cases[] = {
        {"cam(10.0.0.5_554)_1_2026_12_14_09_30_05.h264", "cam(10.0.0.5_554)_1_2026_12_14_09_30_06.h264"},
        {"cam(10.0.0.5_554)_1_2026_12_14_09_30_59.h264", "cam(10.0.0.5_554)_1_2026_12_14_09_31_00.h264"},
        {"cam(10.0.0.5_554)_1_2026_12_14_23_59_59.h264", "cam(10.0.0.5_554)_1_2026_12_15_00_00_00.h264"},
        {"cam(10.0.0.5_554)_1_2026_12_31_23_59_59.h264", "cam(10.0.0.5_554)_1_2027_01_01_00_00_00.h264"},
        {"cam(10.0.0.5_554)_1_2028_02_28_23_59_59.h264", "cam(10.0.0.5_554)_1_2028_02_29_00_00_00.h264"},
        {"D:\\Record\\Manual\\2026-12-14\\cam(10.0.0.5_554)_1_2026_12_14_09_30_05.h264",
         "D:\\Record\\Manual\\2026-12-14\\cam(10.0.0.5_554)_1_2026_12_14_09_30_06.h264"},
        {"/srv/rec/2026_12_14_09_30_05.h264", "/srv/rec/2026_12_14_09_30_06.h264"},
        {"cam.h264", nullptr},
        {"cam(10.0.0.5_554)_1_2026_12_14_09_30_05.avi", nullptr},
        {"cam(10.0.0.5_554)_1_2026_02_30_09_30_05.h264", nullptr},
        {"cam(10.0.0.5_554)_1_2026_12_14_09_30_05_2.h264", nullptr},
        {"cam(10.0.0.5_554)_1_9999_12_31_23_59_59.h264", nullptr},
    };
    for (const auto& c : cases) {
        std::string next;
        EXPECT_EQ(NextSecondName(c.name, next), c.next != nullptr) << c.name;
        if (c.next) {
            EXPECT_EQ(next, c.next);
        }
    }
}

// Gives each test a folder of its own process and a known grace period, and builds the record
// files whose times are examined.
class RecordFileTimesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("record_file_times_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The tests lean on these 10 seconds: a file without trailer last written 1 second ago
        // counts as still recording, one written 60 seconds ago as finished.
        SetRecordingGraceSeconds(10);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A record file of one second written by the record writer; without
    // trailer as a writer leaves it while it records or after it was killed.
    fs::path Write(const std::string& name, bool trailer)
    {
        const fs::path path = dir / name;
        RecordFileWriter writer;
        EXPECT_TRUE(writer.Open(path.string()));
        EXPECT_TRUE(writer.WriteHeader(testing::SyntheticFileHeader()));
        for (std::uint32_t i = 0; i < 50; ++i)
            EXPECT_TRUE(testing::WriteSynthetic(writer, i));
        // The trailer's size depends on the number of index entries, 38 bytes for one entry, so
        // the count is needed to cut off exactly the trailer below.
        const size_t entries = writer.Index().size();
        EXPECT_EQ(writer.Close(), RecordFileWriter::CloseResult::kComplete);
        if (!trailer)
            fs::resize_file(path, fs::file_size(path) - recordfile::TrailerSize(entries));
        return path;
    }
    static void SetModified(const fs::path& path, std::time_t when)
    {
        // The first element is the access time and the second the modification time, which is the
        // one the tests are about.
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // Formats in local time because the parsers read the stamp in a file name as local time.
    static std::string Stamp(std::time_t t)
    {
        std::tm tm{};
        localtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &tm);
        return text;
    }

    fs::path dir;
};

// Takes one file through its states: still recording, left by a dead writer, then a finished one
// with trailer. `now` is read once and passed to each call, so the results do not depend on how
// long the test runs.
TEST_F(RecordFileTimesTest, RecordingsInProgressAndOfDeadWriters)
{
    const std::time_t now = std::time(nullptr);
    const std::time_t begin = now - 120;
    std::time_t b = 0, e = 0;

    const fs::path live = Write("cam(10.0.0.5_554)_1_" + Stamp(begin) + ".h264", false);
    // Has to follow the writing, which sets the modification time itself.
    SetModified(live, now - 1);
    ASSERT_TRUE(RecordFileTimes(live.string(), live.filename().string(), now, b, e));
    EXPECT_EQ(b, begin) << "the begin is the name's start time";
    EXPECT_EQ(e, now) << "without trailer and written just now: still being recorded";
    // Starts as true so that the false expected below can only come from the call; the later check
    // for true starts from that false in the same way.
    bool trailer = true;
    ASSERT_TRUE(RecordFileTimes(live.string(), live.filename().string(), now, b, e, &trailer));
    EXPECT_FALSE(trailer);

    // Same file, but its last write now lies beyond the grace period, so the end moves from `now`
    // to that write.
    SetModified(live, now - 60);
    ASSERT_TRUE(RecordFileTimes(live.string(), live.filename().string(), now, b, e));
    EXPECT_EQ(e, now - 60) << "a writer that died a minute ago: finished at its last write";

    const fs::path done = Write("cam(10.0.0.5_554)_2_" + Stamp(begin) + ".h264", true);
    SetModified(done, now - 1);
    ASSERT_TRUE(RecordFileTimes(done.string(), done.filename().string(), now, b, e, &trailer));
    EXPECT_EQ(e, now - 1) << "a file with trailer is finished";
    EXPECT_TRUE(trailer);

    // A name without start time, or one whose time lies after the last
    // write: the birth time (or the end) stands in.
    for (const char* name : {"cam(1_2)_1_.h264", "cam(1_2)_1_2099_01_01_00_00_00.h264"}) {
        // A copy of the finished file, so the trailer is present and the end is simply the
        // modification time; what is tested is the begin.
        const fs::path odd = dir / name;
        fs::copy_file(done, odd);
        SetModified(odd, now - 30);
        ASSERT_TRUE(RecordFileTimes(odd.string(), odd.filename().string(), now, b, e)) << name;
        EXPECT_EQ(e, now - 30) << name;
        // The copy is created after `now` was read, so its birth time may be slightly later; one
        // second is allowed for that.
        EXPECT_LE(b, now + 1) << name;
        EXPECT_NE(b, LocalTime(2099, 1, 1, 0, 0, 0)) << name;
    }
}

TEST_F(RecordFileTimesTest, OnlyRegularFilesAreExamined)
{
    std::time_t b = 0, e = 0;
    // The name is a valid record name, so the refusal has to come from the kind of file.
    const fs::path fifo = dir / "cam(10.0.0.5_554)_1_2026_12_14_09_30_05.h264";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(RecordFileTimes(fifo.string(), fifo.filename().string(), std::time(nullptr), b, e))
        << "a FIFO would block whoever opens it";
    fs::create_directory(dir / "folder(1_2)_1_x.h264");
    // The folder too is named like a record, and the call after it covers a path that does not
    // exist.
    EXPECT_FALSE(RecordFileTimes((dir / "folder(1_2)_1_x.h264").string(), "folder(1_2)_1_x.h264", 0, b, e));
    EXPECT_FALSE(RecordFileTimes((dir / "missing.h264").string(), "missing.h264", 0, b, e));
}

// Loads the login twice, without and then with settings in the configuration file.
TEST(RecordServerLogin, OneSettingWithTheShippedDefault)
{
    const fs::path home = fs::temp_directory_path() / ("record_server_login_" + std::to_string(::getpid()));
    // With the folder gone there is no configuration to read, so the first load has to return the
    // defaults.
    fs::remove_all(home);
    ::setenv("TARVO_HOME", home.c_str(), 1);
    const RecordServerLogin shipped = LoadRecordServerLogin();
    EXPECT_EQ(shipped.user, "tvkor");
    EXPECT_EQ(shipped.password, "tvkor");
    EXPECT_TRUE(shipped.IsShipped());

    // The test creates neither the home folder nor Data, so the first write below also has to make
    // the folders.
    const fs::path config = home / "Data" / "config.ini";
    ASSERT_TRUE(WritePrivateProfileString("RecordServer", "user", "operator", config));
    ASSERT_TRUE(WritePrivateProfileString("RecordServer", "password", "s3cret", config));
    // Loading again must show the new values, so the first result may not be kept for the life of
    // the process.
    const RecordServerLogin changed = LoadRecordServerLogin();
    EXPECT_EQ(changed.user, "operator");
    EXPECT_EQ(changed.password, "s3cret");
    EXPECT_FALSE(changed.IsShipped());
    fs::remove_all(home);
}

}  // namespace
}  // namespace devlink
