/*
 * Checks the wire layout against literal offsets, the date conversions against known days, and the
 * list reader against scripted byte streams. The layout tests read raw bytes with their own
 * helpers, so an error made alike in encoding and decoding still shows. The reader tests build
 * streams from Header and Entry and play them through ByteSource, which stands in for the socket
 * and sets errno at the end of its bytes.
 */
#include "recordserver/RecordListReader.h"
#include "recordserver/RecordServerProtocol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace recordserver {
namespace {

// The top byte is widened to unsigned before the shift, because shifting a set bit 31 into an int
// would not fit.
uint32_t U32At(const uint8_t* b, std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// Unlike the decoder it does not stop at NUL, so a test can see the terminator itself.
std::u16string UnitsAt(const uint8_t* b, std::size_t at, std::size_t units)
{
    std::u16string out;
    for (std::size_t i = 0; i < units; ++i)
        out.push_back(static_cast<char16_t>(b[at + 2 * i] | b[at + 2 * i + 1] << 8));
    return out;
}

TEST(RecordServerProtocol, QueryFieldsSitAtTheirOffsets)
{
    RECSRV_QUERY q;
    q.recordType = 2;
    q.channel = 12;
    // Halves and quarters are exact in binary, so the dates can be compared for equality after the
    // round trip.
    q.start = 46005.5;
    q.startStatus = 0;
    q.end = 46006.25;
    q.endStatus = 1;
    q.clientId = 0x01020304;
    q.exactName = 1;
    q.deviceName = "门口Cam";
    const auto b = EncodeQuery(q);
    static_assert(std::tuple_size_v<decltype(b)> == 812);
    EXPECT_EQ(U32At(b.data(), 0), 0u);
    for (std::size_t i = 4; i < 516; ++i)
        ASSERT_EQ(b[i], 0) << "reserved byte " << i;
    EXPECT_EQ(U32At(b.data(), 516), 2u);
    EXPECT_EQ(U32At(b.data(), 520), 12u);
    double start = 0;
    std::memcpy(&start, &b[524], 8);
    EXPECT_EQ(start, 46005.5);
    EXPECT_EQ(U32At(b.data(), 532), 0u);
    EXPECT_EQ(U32At(b.data(), 544), 1u);
    // The lowest byte of 0x01020304 comes first and the highest last, which pins little-endian
    // order.
    EXPECT_EQ(b[548], 4);
    EXPECT_EQ(b[551], 1);
    EXPECT_EQ(U32At(b.data(), 552), 1u);
    // The name has 5 units; the sixth read must be the terminator.
    EXPECT_EQ(UnitsAt(b.data(), 556, 6), std::u16string(u"门口Cam") + u'\0');
    const RECSRV_QUERY back = DecodeQuery(b.data());
    EXPECT_EQ(back.deviceName, q.deviceName);
    EXPECT_EQ(back.end, q.end);
    EXPECT_EQ(back.clientId, q.clientId);

    // A name longer than the field keeps its terminator and no half pair.
    q.deviceName = std::string(126, 'a') + "\xF0\x9F\x98\x80";  // 126 units + a surrogate pair
    // The text has 128 units for a field of 127 plus terminator. A plain cut would keep the first
    // half of the pair, so 126 letters remain.
    const auto cut = EncodeQuery(q);
    EXPECT_EQ(DecodeQuery(cut.data()).deviceName, std::string(126, 'a'));
    EXPECT_EQ(cut[556 + 2 * 127], 0);
}

TEST(RecordServerProtocol, EntryAndDownloadRecords)
{
    // The negative end time and a size above 32 bits make both halves of the 64-bit fields matter:
    // the size must split into 9 and 1.
    RECORDFILEINFO e{"D:\\Record\\Alarm\\2026-12-14\\Cam(1.2.3.4_554)_3_x.h264", 7, 1, 3, 1797242400, -5,
                     (uint64_t{1} << 32) + 9};
    const auto b = EncodeEntry(e);
    static_assert(std::tuple_size_v<decltype(b)> == 560);
    EXPECT_EQ(U32At(b.data(), 520), 7u);
    EXPECT_EQ(U32At(b.data(), 524), 1u);
    EXPECT_EQ(U32At(b.data(), 528), 3u);
    EXPECT_EQ(U32At(b.data(), 532), 1797242400u);
    EXPECT_EQ(U32At(b.data(), 544), 0xFFFFFFFFu) << "high half of -5";
    EXPECT_EQ(U32At(b.data(), 548), 0u);
    EXPECT_EQ(U32At(b.data(), 552), 9u);
    EXPECT_EQ(U32At(b.data(), 556), 1u);
    EXPECT_EQ(DecodeEntry(b.data()), e);

    // A path that fills its field ends there; lone surrogates become U+FFFD.
    std::array<uint8_t, kEntrySize> raw{};
    // Fills the whole field without a NUL, so decoding has to stop at the field's width.
    for (std::size_t i = 0; i < 260; ++i)
        raw[2 * i] = 'p';
    // The first unit becomes 0xD800, a high surrogate followed by a plain letter.
    raw[0] = 0x00;
    raw[1] = 0xD8;
    const RECORDFILEINFO hostile = DecodeEntry(raw.data());
    EXPECT_EQ(hostile.path, "\xEF\xBF\xBD" + std::string(259, 'p'));

    // 300 letters exceed the 256-unit field, of which one unit is the terminator.
    const auto d = EncodeDownload({5, std::string(300, 'z')});
    static_assert(std::tuple_size_v<decltype(d)> == 516);
    EXPECT_EQ(U32At(d.data(), 0), 5u);
    EXPECT_EQ(DecodeDownload(d.data()).path, std::string(255, 'z')) << "cut to 255 characters";

    const auto h = EncodeHeader({812, 99});
    EXPECT_EQ(U32At(h.data(), 0), 812u);
    EXPECT_EQ(U32At(h.data(), 4), 99u);
}

TEST(RecordServerProtocol, OleDates)
{
    // The cases cover the epoch, both signs and the last second of a day.
    struct Case {
        double ole;
        DateParts parts;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0}},
        {2.5, {1900, 1, 1, 12, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0}},
        {46005.0, {2025, 12, 14, 0, 0, 0}},
        {46006.75, {2025, 12, 15, 18, 0, 0}},
        {36526.0 + 86399.0 / 86400.0, {2000, 1, 1, 23, 59, 59}},
    };
    for (const Case& c : cases) {
        DateParts parts;
        ASSERT_TRUE(OleDateParts(c.ole, parts)) << c.ole;
        EXPECT_EQ(parts, c.parts) << c.ole;
        // The tolerance of 1e-9 days is under a tenth of a millisecond.
        EXPECT_NEAR(OleDateFrom(c.parts), c.ole, 1e-9) << c.ole;
    }
    DateParts parts;
    // The value lies about 0.9 ms before midnight, so the nearest second is 86400 and the date
    // must move to the next day.
    EXPECT_TRUE(OleDateParts(46005.99999999, parts)) << "rounds up to midnight";
    EXPECT_EQ(parts, (DateParts{2025, 12, 15, 0, 0, 0}));
    // 3000000 is past the upper bound of 2958466.
    EXPECT_FALSE(OleDateParts(3e6, parts));
    EXPECT_FALSE(OleDateParts(std::nan(""), parts));
    EXPECT_TRUE(IsValidDate({2024, 2, 29, 0, 0, 0}));
    EXPECT_FALSE(IsValidDate({2026, 2, 29, 0, 0, 0}));
    EXPECT_FALSE(IsValidDate({2026, 2, 30, 0, 0, 0}));
    EXPECT_FALSE(IsValidDate({2026, 1, 1, 24, 0, 0}));
}

// Bytes as the list reader's source; `waiting` says whether more are
// pending after each read.
class ByteSource final : public IReplySource {
public:
    // closeError is the errno that a short read reports: 0 plays a closed connection, ETIMEDOUT a
    // time-out.
    explicit ByteSource(std::string bytes, int closeError = 0) : m_bytes(std::move(bytes)), m_error(closeError) {}
    int Read(void* buffer, std::size_t length) override
    {
        // Clips the read to what is left, so a script that ends early yields a short count instead
        // of an overrun.
        const std::size_t n = std::min(length, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        errno = n < length ? m_error : 0;
        return static_cast<int>(n);
    }
    bool HasData() override { return m_at < m_bytes.size(); }

private:
    std::string m_bytes;
    std::size_t m_at = 0;
    int m_error;
};

std::string Header(uint32_t length, uint32_t command)
{
    const auto h = EncodeHeader({length, command});
    return std::string(h.begin(), h.end());
}

// The origin defaults to 0, so a 1 in the result proves that the reader set it. The channel also
// goes into the path, which tells entries apart.
std::string Entry(uint32_t channel, uint32_t origin = 0)
{
    const auto b = EncodeEntry({"p" + std::to_string(channel), 1, origin, channel, 0, 0, 0});
    return Header(560, kCmdEntry) + std::string(b.begin(), b.end());
}

TEST(RecordListReader, EndsOfTheList)
{
    // `error` is what the source reports when it runs dry, `errnoAfter` what the reader must leave
    // behind. A cut entry body ends the list as Complete, a cut header as Failed.
    struct Case {
        const char* what;
        std::string bytes;
        int error;
        ListEnd end;
        std::size_t entries;
        int errnoAfter;
    } cases[] = {
        {"103 at once", Header(0, 103), 0, ListEnd::Complete, 0, 0},
        {"two entries and the end", Entry(1) + Entry(2) + Header(0, 103), 0, ListEnd::Complete, 2, 0},
        {"closed after an entry", Entry(1), 0, ListEnd::Failed, 1, 0},
        {"timed out after an entry", Entry(1), ETIMEDOUT, ListEnd::Failed, 1, ETIMEDOUT},
        {"half a header", Entry(1) + Header(0, 103).substr(0, 5), 0, ListEnd::Failed, 1, 0},
        {"short entry body", Entry(1) + Entry(2).substr(0, 300), 0, ListEnd::Complete, 1, 0},
        {"unknown command with body skipped", Header(16, 55) + std::string(16, 'x') + Entry(1) + Header(0, 103), 0,
         ListEnd::Complete, 1, 0},
        {"unknown command without body", Header(0, 1) + Entry(1) + Header(0, 103), 0, ListEnd::Complete, 1, 0},
        {"unknown body over 1 MiB", Entry(1) + Header((1u << 20) + 1, 55), 0, ListEnd::Failed, 1, 0},
        {"unknown body cut short", Header(100, 55) + std::string(10, 'x'), ETIMEDOUT, ListEnd::Failed, 0, ETIMEDOUT},
        {"entry length ignored", Header(4, kCmdEntry) + Entry(3).substr(8) + Header(0, 103), 0, ListEnd::Complete, 1,
         0},
    };
    for (const Case& c : cases) {
        ByteSource source(c.bytes, c.error);
        std::vector<RECORDFILEINFO> got;
        const ListEnd end = ReadRecordList(source, [&](std::vector<RECORDFILEINFO> batch) {
            for (auto& e : batch)
                got.push_back(std::move(e));
        });
        EXPECT_EQ(end, c.end) << c.what;
        EXPECT_EQ(got.size(), c.entries) << c.what;
        // errno carries a meaning after Failed alone, so the other endings are not checked for it.
        if (end == ListEnd::Failed) {
            EXPECT_EQ(errno, c.errnoAfter) << c.what;
        }
        for (const auto& e : got)
            EXPECT_EQ(e.origin, 1u) << c.what << ": every received entry is marked as the server's";
    }
}

TEST(RecordListReader, BatchesAndTheCap)
{
    std::string bytes;
    // 1200 entries make two full batches of 512 and a rest of 176. Bytes wait until the end
    // message is read, so no batch is handed on early.
    for (int i = 0; i < 1200; ++i)
        bytes += Entry(static_cast<uint32_t>(i));
    bytes += Header(0, 103);
    ByteSource source(bytes);
    std::vector<std::size_t> sizes;
    std::vector<uint32_t> order;
    EXPECT_EQ(ReadRecordList(source, [&](std::vector<RECORDFILEINFO> batch) {
                  sizes.push_back(batch.size());
                  for (const auto& e : batch)
                      order.push_back(e.channel);
              }),
              ListEnd::Complete);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{512, 512, 176}));
    // Channels were numbered in sending order, so this shows that batching neither reorders nor
    // repeats entries.
    for (std::size_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], i);

    // The same stream stops at 1000, inside the second batch; the 488 entries collected by then
    // must still arrive.
    ByteSource capped(bytes);
    std::size_t count = 0;
    EXPECT_EQ(ReadRecordList(
                  capped, [&](std::vector<RECORDFILEINFO> batch) { count += batch.size(); }, 1000),
              ListEnd::Capped);
    EXPECT_EQ(count, 1000u);
}

}  // namespace
}  // namespace recordserver
