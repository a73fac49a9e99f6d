// Clockset's pieces below the dialog: the device filter, the selection
// file with hostile contents, the date_time reply and URLs, and the worker
// against devsim cameras.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "tools/clockset/ClockWorker.h"
#include "tools/clockset/DeviceClock.h"
#include "tools/clockset/DeviceList.h"
#include "tools/clockset/DeviceTimeRecord.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvo::testsupport;

DeviceTimeRecord Device(const char16_t* name, std::uint32_t address = 0x7F000001, int channels = 1)
{
    DeviceTimeRecord r;
    r.address = address;
    r.rtspPort = 554;
    r.webPort = 80;
    r.channelCount = channels;
    r.name = name;
    r.user = u"admin";
    r.password = u"secret";
    return r;
}

// Reduces records to their names in order, so one comparison checks both the choice and the
// sequence.
std::vector<std::u16string> Names(const std::vector<DeviceTimeRecord>& records)
{
    std::vector<std::u16string> names;
    for (const DeviceTimeRecord& r : records)
        names.push_back(r.name);
    return names;
}

TEST(ClocksetDeviceFilter, ListsCamerasRelaysAndVideoServerChannelsWhereverTheRecorderStands)
{
    const auto row = [](std::int64_t id, std::int64_t type, std::int64_t parent, std::int64_t trans,
                        const char16_t* name) { return DeviceRow{id, type, parent, trans, Device(name)}; };
    // Recorder 9 has a channel on either side of it, and both must go. The channel of video server
    // 3 stays although the server itself is left out. Parent 42 is not in the table, so nothing
    // marks row 11 as a recorder's channel and it stays.
    const std::vector<DeviceRow> rows = {
        row(1, kChannel, 9, 0, u"recorder channel before its recorder"),
        row(2, 3, 0, 0, u"camera"),
        row(3, kVideoServer, 0, 0, u"video server"),
        row(4, kChannel, 3, 0, u"video server channel"),
        row(5, 3, 0, kThroughRelay, u"camera behind a relay"),
        row(6, 4, 0, 0, u"relay server"),
        row(9, kRecorder, 0, 0, u"recorder"),
        row(10, kChannel, 9, 0, u"recorder channel after its recorder"),
        row(11, kChannel, 42, 0, u"channel without parent"),
    };
    EXPECT_EQ(Names(FilterDevices(rows)),
              (std::vector<std::u16string>{u"camera", u"video server channel", u"relay server",
                                           u"channel without parent"}));
}

TEST(ClocksetDeviceFilter, SelectedDevicesTakeTheirCredentialsFromTheListedDeviceOfTheirAddressAndChannels)
{
    std::vector<DeviceTimeRecord> listed = {Device(u"one channel", 0x0A000001, 1), Device(u"four", 0x0A000001, 4)};
    listed[1].user = u"four-user";
    listed[1].password = u"four-pass";
    std::vector<DeviceTimeRecord> selected = {Device(u"four", 0x0A000001, 4), Device(u"gone", 0x0A000009, 1)};
    selected[0].user = selected[0].password = selected[1].user = selected[1].password = u"";
    FillCredentials(selected, listed);
    EXPECT_EQ(selected[0].user, u"four-user");
    EXPECT_EQ(selected[0].password, u"four-pass");
    // A selected device that is no longer listed keeps its empty credentials and does not borrow
    // another's.
    EXPECT_EQ(selected[1].user, u"");
}

class ClocksetSelectionFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into its argument, so this has to be an array and not a
        // string literal.
        char pattern[] = "/tmp/clockset_file.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path File() const { return m_dir / "Clockset.dat"; }
    void WriteBytes(const std::vector<std::uint8_t>& bytes) const { WriteFile(File(), bytes.data(), bytes.size()); }
    fs::path m_dir;
};

TEST_F(ClocksetSelectionFile, RoundTripKeepsTheRecordsButNoCredentialsAndOnlyItsOwnerReadsIt)
{
    DeviceTimeRecord https = Device(u"门口摄像机", 0xC0A80102, 4);
    https.https = 1;
    https.webPort = 443;
    // A negative port shows that the sign survives the way through the unsigned 32-bit field.
    https.rtspPort = -1;
    https.name = std::u16string(DeviceTimeRecord::kNameUnits, u'x');  // the whole field, no terminator
    ASSERT_TRUE(WriteSelectionFile(File(), {Device(u"门口摄像机"), https}));

    EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::uint8_t> bytes = ReadFile(File());
    // Four bytes of count and two records: 4 + 2 * 468 = 940.
    ASSERT_EQ(bytes.size(), 4 + 2 * DeviceTimeRecord::kSize);
    EXPECT_EQ(bytes[0], 2);
    // User name, password and the closing two bytes occupy 274 to 467 of a record, after the count
    // 278 to 471 of the file. Just the first record is inspected; the reads below cover its empty
    // credentials from the other side.
    for (std::size_t i = 4 + 274; i < 4 + DeviceTimeRecord::kSize; ++i)
        ASSERT_EQ(bytes[i], 0) << "credential byte " << i;

    const std::vector<DeviceTimeRecord> read = ReadSelectionFile(File());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, u"门口摄像机");
    EXPECT_EQ(read[0].address, 0x7F000001u);
    EXPECT_EQ(read[0].user, u"");
    EXPECT_EQ(read[0].password, u"");
    // The text ends with its field when there is no terminator, so exactly 128 units come back.
    EXPECT_EQ(read[1].name, std::u16string(DeviceTimeRecord::kNameUnits, u'x'));
    EXPECT_EQ(read[1].https, 1);
    EXPECT_EQ(read[1].webPort, 443);
    EXPECT_EQ(read[1].rtspPort, -1);
    EXPECT_EQ(read[1].channelCount, 4);
    EXPECT_EQ(read[1].address, 0xC0A80102u);
}

// Texts are kept whole up to their field's full length or refused; never
// cut.
TEST_F(ClocksetSelectionFile, TextsComeBackWholeOrAreRefused)
{
    // The lengths are UTF-16 units, given for name, user name and password in turn.
    struct Case {
        std::size_t name, user, password;
        bool fits;
    };
    // One below each limit, exactly at it, and then one above it for a single field at a time, so
    // a refusal can be traced to that field.
    const Case cases[] = {
        {127, 31, 63, true},
        {128, 32, 64, true},
        {129, 0, 0, false},
        {1, 33, 0, false},
        {1, 0, 65, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.user << " " << c.password);
        DeviceTimeRecord r = Device(u"");
        // This character has a non-zero high byte, so the round trip also checks that both bytes
        // of a unit are stored.
        r.name = std::u16string(c.name, u'名');
        r.user = std::u16string(c.user, u'u');
        r.password = std::u16string(c.password, u'p');
        EXPECT_EQ(r.Fits(true), c.fits);
        if (!c.fits)
            continue;
        // The serialized bytes live until the end of this statement; Parse copies the texts into
        // its own strings before that.
        const DeviceTimeRecord again = DeviceTimeRecord::Parse(r.Serialize(true).data());
        EXPECT_EQ(again.name, r.name);
        EXPECT_EQ(again.user, r.user);
        EXPECT_EQ(again.password, r.password);
    }

    // A name that does not fit keeps the file as it was.
    ASSERT_TRUE(WriteSelectionFile(File(), {Device(u"kept")}));
    DeviceTimeRecord longer = Device(u"");
    longer.name = std::u16string(DeviceTimeRecord::kNameUnits + 1, u'x');
    EXPECT_FALSE(longer.Fits(false));
    // The first record would fit, yet the save is refused as a whole. The file must not end up
    // holding just the new record.
    EXPECT_FALSE(WriteSelectionFile(File(), {Device(u"new"), longer}));
    const std::vector<DeviceTimeRecord> read = ReadSelectionFile(File());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, u"kept");
    // Credentials are not written, so a long password does not stop a save.
    DeviceTimeRecord secret = Device(u"secret");
    secret.password = std::u16string(100, u'p');
    EXPECT_TRUE(WriteSelectionFile(File(), {secret}));
}

TEST_F(ClocksetSelectionFile, HostileFilesGiveOnlyTheWholeRecordsThatAreThere)
{
    const std::vector<std::uint8_t> one = Device(u"one").Serialize(true);
    // Builds a file whose count and number of record bytes are independent of each other. The
    // valid record is repeated, so every full 468 bytes parse as "one" and a wrong start would
    // show in the name.
    const auto file = [&](std::int32_t count, std::size_t recordBytes) {
        std::vector<std::uint8_t> bytes(4);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> (8 * i));
        for (std::size_t i = 0; i < recordBytes; ++i)
            bytes.push_back(one[i % one.size()]);
        return bytes;
    };
    // The smaller of count and whole records decides: a count of 2 with 468 + 100 bytes gives one
    // record, as 568 / 468 = 1. Fewer than four bytes hold no count and give none.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t records;
    } cases[] = {
        {"count too large", file(1000000, 2 * DeviceTimeRecord::kSize), 2},
        {"count negative", file(-1, 2 * DeviceTimeRecord::kSize), 0},
        {"largest count", file(INT32_MAX, DeviceTimeRecord::kSize), 1},
        {"truncated record", file(2, DeviceTimeRecord::kSize + 100), 1},
        {"count alone", file(3, 0), 0},
        {"shorter than the count", {1, 0}, 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases) {
        WriteBytes(c.bytes);
        const std::vector<DeviceTimeRecord> read = ReadSelectionFile(File());
        EXPECT_EQ(read.size(), c.records) << c.what;
        for (const DeviceTimeRecord& r : read)
            EXPECT_EQ(r.name, u"one") << c.what;
    }
    EXPECT_TRUE(ReadSelectionFile(m_dir / "missing.dat").empty());
}

TEST(ClocksetClockReply, FieldsReadUpToTheirLineEndAndMissingOnesAreZero)
{
    // Fields are found by name in any order. Blanks before a number are skipped and letters after
    // it ignored; a number too large becomes INT_MAX, and -3 is passed on without a range check. A
    // value whose line end is missing may have been cut off, so "second=5" at the end counts as
    // absent.
    const struct {
        const char* body;
        ClockTime time;
    } cases[] = {
        {"year=2026\r\nmonth=12\r\nday=15\r\nhour=8\r\nminute=5\r\nsecond=59\r\n", {2026, 12, 15, 8, 5, 59}},
        {"year=2026\r\nmonth=1\r\nday=2\r\nhour=3\r\nsecond=4\r\n", {2026, 1, 2, 3, 0, 4}},          // no minute
        {"year=2026\r\nmonth=1\r\nday=2\r\nhour=3\r\nminute=4\r\nsecond=5", {2026, 1, 2, 3, 4, 0}},  // no last CR LF
        {"second=7\r\nyear= 2030x\r\n", {2030, 0, 0, 0, 0, 7}},
        {"year=99999999999999999999\r\nmonth=-3\r\n", {INT_MAX, -3, 0, 0, 0, 0}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseClockReply(c.body), c.time) << c.body;
}

TEST(ClocksetClockReply, UrlsNameTheSchemeAddressAndPortOfTheDevice)
{
    // The address reads from the top byte down: C0 A8 01 02 is 192.168.1.2.
    DeviceTimeRecord d = Device(u"cam", 0xC0A80102);
    d.webPort = 8080;
    EXPECT_EQ(GetClockUrl(d), "http://192.168.1.2:8080/goform/date_time?cmd=get");
    // HTTPS changes the scheme but not the port, which stays 8080. Month to second are padded to
    // two digits.
    d.https = 1;
    EXPECT_EQ(SetClockUrl(d, {2026, 3, 4, 5, 6, 7}),
              "https://192.168.1.2:8080/goform/date_time?cmd=set&updatemode=2&updatemode=2&year=2026&month=03&day=04"
              "&hour=05&minute=06&second=07");
}

// A Synchronise that arrives while the worker is busy with a pass is
// carried out in a pass of its own.
TEST(ClocksetWorker, ARequestDuringAPassIsNotLost)
{
    devsim::SimCamera camera;
    devsim::SimServer server(camera);
    ASSERT_TRUE(server.Start());
    DeviceTimeRecord device = Device(u"cam");
    device.webPort = server.Port();

    std::mutex lock;
    std::condition_variable changed;
    int reports = 0;
    bool released = false;
    // The callback runs on the worker's thread and holds it inside the first pass. The wait gives
    // up the lock meanwhile, so the test can read the count. The worker is declared after the
    // lock, the condition and the counters it uses, so it is destroyed before them.
    ClockWorker worker(
        [&](const DeviceTimeRecord&, bool set) {
            std::unique_lock<std::mutex> g(lock);
            EXPECT_TRUE(set);
            ++reports;
            changed.notify_all();
            // The first pass waits until the second request is in.
            changed.wait(g, [&] { return released; });
        },
        "");
    ASSERT_TRUE(worker.Start());
    worker.Synchronise({device});
    {
        // Once the first report is in, the worker is known to be inside its pass, so the next
        // request really arrives during it.
        std::unique_lock<std::mutex> g(lock);
        ASSERT_TRUE(changed.wait_for(g, std::chrono::milliseconds(kPeerWaitMs), [&] { return reports == 1; }));
    }
    // Two entries make this request distinguishable: 1 + 2 = 3 reports come out only if it is
    // carried out in full after the first.
    worker.Synchronise({device, device});
    {
        std::lock_guard<std::mutex> g(lock);
        released = true;
        changed.notify_all();
    }
    // The count is changed on the worker's thread, so the lock is taken for each look at it.
    EXPECT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> g(lock); return reports == 3; }, kPeerWaitMs));
    worker.Stop();
    // Three requests at the camera confirm that each report stands for a clock that was really
    // contacted.
    EXPECT_EQ(camera.WebClock().Requests().size(), 3u);
}

}  // namespace
