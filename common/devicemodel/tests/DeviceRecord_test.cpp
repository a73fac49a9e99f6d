// The device record's defaults and the stored form of its preset list.

#include <gtest/gtest.h>

#include "devicemodel/DeviceRecord.h"

namespace devicemodel {
namespace {

TEST(DeviceRecord, FreshRecordHoldsTheRowDefaults)
{
    // The record is built with no arguments, so each value below has to come from the type's own
    // defaults. A changed default fails here before it reaches rows that were stored with the old
    // one.
    const DeviceRecord r;
    EXPECT_EQ(r.Type, kDeviceChannel);
    EXPECT_EQ(r.ID, 0u);
    EXPECT_EQ(r.HostType, kHostAddress);
    EXPECT_EQ(r.Protocol, 1);
    EXPECT_EQ(r.HttpPort, 80);
    EXPECT_EQ(r.RtspPort, 554);
    EXPECT_EQ(r.GroupSeq, -1);
    EXPECT_EQ(r.OnlineState, -1);
    EXPECT_EQ(r.TransSvrHostType, kHostAddress);
    EXPECT_EQ(r.TransSvrPort, 554);
    EXPECT_EQ(r.TransChannelID, 0);
    EXPECT_EQ(r.BackgroundRecord, 0);
    EXPECT_EQ(r.PTZSpeed, 16);
    EXPECT_EQ(r.PTZPollInterval, 5);
    EXPECT_TRUE(r.Host.empty() && r.Name.empty() && r.PTZPreset.empty());
    for (int32_t id : r.TriggerID)
        EXPECT_EQ(id, 0);
}

TEST(DeviceRecord, CopyOwnsItsTextsAndPresets)
{
    DeviceRecord a;
    a.Name = u"gate";
    a.PTZPreset = {1, 2};
    // The copy is taken first and the source is changed afterwards, one member by assignment and
    // one by growing in place. If the two records shared storage, b would show the third preset.
    DeviceRecord b = a;
    a.Name = u"other";
    a.PTZPreset.push_back(3);
    EXPECT_EQ(b.Name, u"gate");
    EXPECT_EQ(b.PTZPreset, (std::vector<uint32_t>{1, 2}));
}

TEST(DeviceRecord, PresetListStoredFormRoundTrips)
{
    // One entry more than the stored form takes. The values run from 1 to 101, so no zero ends the
    // text early and the read-back must be exactly 1 to 100.
    std::vector<uint32_t> hundredAndOne(101);
    for (size_t i = 0; i < hundredAndOne.size(); ++i)
        hundredAndOne[i] = uint32_t(i + 1);
    const std::vector<uint32_t> firstHundred(hundredAndOne.begin(), hundredAndOne.begin() + 100);

    struct Case {
        const char* what;
        std::vector<uint32_t> list;
        std::u16string stored;
        std::vector<uint32_t> readBack;
    } cases[] = {
        {"empty", {}, u"", {}},
        {"in order", {5, 7, 9}, u"\u0005\u0007\u0009", {5, 7, 9}},
        {"zero ends the text", {3, 0, 2}, u"\u0003", {3}},
        {"low 16 bits", {0x10005}, u"\u0005", {5}},
        {"a preset of 0x10000 ends it", {4, 0x10000, 6}, u"\u0004", {4}},
        {"at most 100", hundredAndOne, std::u16string(), firstHundred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string stored = EncodePTZPresetText(c.list);
        // The 101-entry case leaves its expected text empty, so its text is not compared and only
        // the length and the read-back are checked. The empty list is still compared, because
        // there an empty text is the real expectation.
        if (!c.stored.empty() || c.list.empty()) {
            EXPECT_EQ(stored, c.stored);
        }
        EXPECT_LE(stored.size(), 100u);
        EXPECT_EQ(DecodePTZPresetText(stored), c.readBack);
    }
}

}  // namespace
}  // namespace devicemodel
