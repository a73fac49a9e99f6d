// The list parsers on crafted bodies: capacity limits, long texts, broken
// elements. The happy paths run against the simulators and the record file
// server in the export tests.

#include "control/RecorderLists.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

using namespace devlink;

namespace {

// Clears the whole object byte by byte, so T must be a plain struct for which that is valid. The
// heap keeps these large lists off the stack.
template <typename T>
std::unique_ptr<T> Zeroed()
{
    auto p = std::make_unique<T>();
    std::memset(p.get(), 0, sizeof(T));
    return p;
}

// Each row is built in scratch and returned by reference, so scratch must live through the loop.
// The line break between the "Data" key and its bracket checks that the parser accepts white space
// there.
std::string Rows(int n, const std::string& (*row)(int, std::string&))
{
    std::string body = "{\"Response\":\"Success\",\"Data\":\r\n[";
    std::string scratch;
    for (int i = 0; i < n; ++i)
        body += (i ? ",\r\n" : "") + row(i, scratch);
    return body + "]}";
}

// Channel numbers are ten times the row's position counted from 1, so row 149 has channel 1500 and
// cannot be mistaken for its index.
const std::string& VaultRow(int i, std::string& out)
{
    out = "{\"chan\":\"" + std::to_string((i + 1) * 10) + "\",\"type\":\"1\",\"name\":\"cam" +
          std::to_string(i) + "\"}";
    return out;
}

TEST(RecorderLists, QuotedValuesAndNumbers)
{
    std::string_view value;
    // 18 is the position just past the closing quote of "two", from where a search for the next
    // key can go on.
    EXPECT_EQ(FindQuotedValue("{\"a\":\"1\",\"b\":\"two\"}", 0, "b", value), 18u);
    EXPECT_EQ(value, "two");
    EXPECT_EQ(FindQuotedValue("{\"b\":\"unterminated}", 0, "b", value), std::string_view::npos);
    EXPECT_EQ(FindQuotedValue("{\"b\"}", 0, "b", value), std::string_view::npos);
    // A start of npos gives npos again, so the result of a failed lookup can be passed on to the
    // next one.
    EXPECT_EQ(FindQuotedValue("{\"b\":\"1\"}", std::string_view::npos, "b", value), std::string_view::npos);
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit, a text without digits gives 0, and values out of range are held at the limits of int.
    const struct {
        const char* text;
        int value;
    } numbers[] = {{"42", 42}, {" -7x", -7}, {"+3", 3}, {"", 0}, {"abc", 0}, {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN}};
    for (const auto& n : numbers)
        EXPECT_EQ(TextToInt(n.text), n.value) << n.text;
}

TEST(RecorderLists, VaultChannelsCountPast127AndStopAt200)
{
    auto list = Zeroed<ChannelList>();
    // 150 is more than a signed 8-bit count could hold.
    EXPECT_EQ(ParseVaultChannels(Rows(150, VaultRow), *list), 150);
    EXPECT_EQ(list->count, 150);
    EXPECT_EQ(list->entries[149].channel, 1500);
    EXPECT_STREQ(list->entries[149].name, "cam149");

    list = Zeroed<ChannelList>();
    EXPECT_EQ(ParseVaultChannels(Rows(250, VaultRow), *list), 200);
    EXPECT_EQ(list->count, 200);

    // A name longer than its field is cut with its terminator in place.
    list = Zeroed<ChannelList>();
    const std::string longName(300, 'n');
    EXPECT_EQ(ParseVaultChannels("{\"Data\":[{\"chan\":\"5\",\"type\":\"3\",\"name\":\"" + longName + "\"}]}", *list), 1);
    EXPECT_EQ(std::string(list->entries[0].name), longName.substr(0, 126));
    EXPECT_EQ(list->entries[0].type, 3);
    EXPECT_EQ(list->entries[0].channel, 5);
    // A body without "Data" gives -1, which callers can tell from an empty list.
    EXPECT_EQ(ParseVaultChannels("{\"Records\":[]}", *list), -1);
}

TEST(RecorderLists, RecorderChannelsNeedAnAddressThatScans)
{
    // An element without a usable address is skipped and does not end the scan. Channel 3
    // therefore lands in slot 1, so a slot number says nothing about the channel. Any four numbers
    // scan, including -1 and 99999.
    auto list = Zeroed<NVRChannelList>();
    EXPECT_EQ(ParseNvrChannels("{\"Data\":[{\"chan\":\"1\",\"addr\":\"1.2.168.192\"},"
                               "{\"chan\":\"2\",\"addr\":\"bad\"},"
                               "{\"chan\":\"3\",\"addr\":\"-1.99999.3.4\"},"
                               "{\"chan\":\"4\"}]}",
                               *list),
              2);
    EXPECT_STREQ(list->entries[0].address, "192.168.2.1");
    EXPECT_STREQ(list->entries[1].address, "4.3.99999.-1");
    EXPECT_EQ(list->entries[1].channel, 3);
    EXPECT_EQ(ParseNvrChannels("no data here", *list), -1);
}

TEST(RecorderLists, RecordsSplitTypesUpToTheListsCapacity)
{
    const std::string row = "{\"chan\":\"2\",\"type\":\"1,2,4\",\"begin\":\"20261214100000123\","
                            "\"end\":\"20261214101000\",\"lock\":\"1\",\"id\":\"12\"}";
    std::string body = "{\"Records\":[";
    // 900 rows of three types would make 2700 entries, more than fit. The comma after the last row
    // must not disturb the parser.
    for (int i = 0; i < 900; ++i)
        body += row + ",";
    body += "]}";
    auto list = Zeroed<RecordList>();
    EXPECT_EQ(ParseRecords(body, *list, true), RECORD_LIST_CAPACITY);
    EXPECT_EQ(list->count, RECORD_LIST_CAPACITY);
    EXPECT_STREQ(list->records[0].begin, "20261214100000");            // cut to 14 characters
    EXPECT_EQ(list->records[RECORD_LIST_CAPACITY - 1].recordType, 4);  // 2400 = 800 x 3

    // Without splitting the type is one number; an element missing a key ends the scan.
    list = Zeroed<RecordList>();
    // The second element has no "id", so the scan stops with one record. The type "1,2,4" is read
    // as a number up to its first comma, which gives 1.
    EXPECT_EQ(ParseRecords("{\"Records\":[" + row + "," +
                               "{\"chan\":\"3\",\"type\":\"1\",\"begin\":\"b\",\"end\":\"e\",\"lock\":\"0\"}]}",
                           *list, false),
              1);
    EXPECT_EQ(list->records[0].recordType, 1);
    EXPECT_EQ(ParseRecords("{}", *list, false), -1);
}

TEST(RecorderLists, PresetsStopAtTheirCapacity)
{
    std::string body = "{\"Data\":[";
    // Tests both limits at once: 120 presets are more than the list holds, and a name of 200
    // characters is cut to 127.
    for (int i = 0; i < 120; ++i)
        body += "{\"preset\":\"" + std::to_string(i) + "\",\"name\":\"" + std::string(200, 'p') + "\"},";
    body += "]}";
    auto list = Zeroed<PresetList>();
    EXPECT_EQ(ParsePresets(body, *list), NVR_PRESET_CAPACITY);
    EXPECT_EQ(list->entries[99].preset, 99);
    EXPECT_EQ(std::strlen(list->entries[99].name), 127u);
}

}  // namespace
