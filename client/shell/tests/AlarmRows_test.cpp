// What the alarm intake writes: alarm and log list rows with their limit,
// recorder alarm rows, the record types of alarm recordings and the alarm
// record message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "client/shell/AlarmList.h"
#include "client/shell/AlarmMessages.h"
#include "client/shell/LinkedRecording.h"
#include "client/shell/RecorderAlarm.h"
#include "client/shell/ReportList.h"
#include "devicemodel/CNVR.h"

namespace client {
namespace {

// Records what the code under test does to a list. The count of clearings tells a list that was
// emptied and refilled from one that was never emptied, which the row count alone can't show.
class Rows : public IReportList {
public:
    int GetItemCount() override { return static_cast<int>(rows.size()); }
    void DeleteAllItems() override
    {
        // Only the rows go; images keeps an entry for every row ever appended, so its last element
        // still belongs to the newest row.
        rows.clear();
        ++cleared;
    }
    void AppendRow(const std::vector<std::u16string>& columns, int image) override
    {
        rows.push_back(columns);
        images.push_back(image);
    }
    std::vector<std::vector<std::u16string>> rows;
    std::vector<int> images;
    int cleared = 0;
};

// Answers every string id with "#" and the number, so an expected text such as "#374" shows which
// id was asked for, whatever the language.
class Texts : public devicemodel::ITextSource {
public:
    std::u16string TranslateString(int id) override
    {
        const std::string t = "#" + std::to_string(id);
        return std::u16string(t.begin(), t.end());
    }
};

// 2026-12-14 08:09:10 in the zone the test sets.
std::time_t LocalNoon()
{
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give December 2026. The -1 in
    // tm_isdst leaves daylight saving to mktime, which reads the process's zone; SetUp must
    // therefore have run first.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 8;
    t.tm_min = 9;
    t.tm_sec = 10;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class AlarmRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "Asia/Shanghai", 1);
        ::tzset();
    }
};

TEST_F(AlarmRows, TheRowAfterThe300thEmptiesTheListFirst)
{
    Rows list;
    Texts texts;
    AlarmQueueEntry e;
    e.user = u"admin";
    e.deviceName = u"Gate \"7\"";
    for (int i = 0; i < 300; ++i)
        AddAlarmLine(list, texts, e, LocalNoon());
    EXPECT_EQ(list.rows.size(), 300u);  // the 300th is still appended
    EXPECT_EQ(list.cleared, 0);
    // Another type than the 300 rows before, so the one row left proves to be the new one: the
    // list is emptied before the append, not after it.
    e.type = kAlarmAbnormalReboot;
    AddAlarmLine(list, texts, e, LocalNoon());
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.cleared, 1);
    EXPECT_EQ(list.rows[0], (std::vector<std::u16string>{u"2026-12-14", u"08:09:10", u"admin", u"#374", u"Gate \"7\""}));
    EXPECT_EQ(list.images.back(), 0);
}

TEST_F(AlarmRows, AlarmTypeTexts)
{
    Texts texts;
    // Types without a text, here 4, -1 and 12, give an empty string.
    const std::pair<int32_t, std::u16string> cases[] = {
        {kAlarmMotion, u"#162"}, {kAlarmInput, u"#246"}, {kAlarmVideoLoss, u"#163"}, {kAlarmVideoTamper, u"#164"}, {kAlarmAbnormalReboot, u"#374"}, {4, u""}, {-1, u""}, {12, u""}};
    for (const auto& [type, text] : cases)
        EXPECT_EQ(GetAlarmTypeText(type, texts), text) << type;
}

class RecorderList : public IRecorderAlarmList {
public:
    void AddAlarm(const RecorderAlarmRow& row) override { rows.push_back(row); }
    std::vector<RecorderAlarmRow> rows;
};

TEST_F(AlarmRows, RecorderAlarmKindsAndChannels)
{
    struct Case {
        int32_t kind, channel;
        bool listed;
    };
    // Kinds 1, 5, 8 and 13 are listed even on channel 0, while 2 and 7 are listed with a channel
    // but not on 0. Kinds outside 1 to 13 are refused even with a channel.
    const Case cases[] = {
        {1, 0, true},
        {1, 3, true},
        {2, 0, false},
        {2, 1, true},
        {3, 0, false},
        {4, 0, false},
        {5, 0, true},
        {6, 0, false},
        {7, 0, false},
        {7, 255, true},
        {8, 0, true},
        {13, 0, true},
        {0, 1, false},
        {14, 1, false},
        {255, 1, false},
        {-1, 0, false},
    };
    devicemodel::CNVR recorder;
    recorder.SetName(u"NVR 'east'");
    // Must be non-zero for any row to be listed; the end of the test sets it to 0.
    recorder.SetField36(1);
    Texts texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " on " + std::to_string(c.channel));
        RecorderList list;
        EXPECT_EQ(OnRecorderAlarm(c.kind, c.channel, recorder, list, texts, LocalNoon()), c.listed);
        // Fatal on a mismatch, because the checks below read the first row.
        ASSERT_EQ(list.rows.size(), c.listed ? 1u : 0u);
        if (!c.listed)
            continue;
        // Channel 0 shows as an empty text, not as "0".
        const std::string channel = c.channel ? std::to_string(c.channel) : "";
        // The text id is 99999 plus the kind: kind 1 asks for 100000, kind 13 for 100012.
        const std::string kind = "#" + std::to_string(99999 + c.kind);
        EXPECT_EQ(list.rows[0].device, u"NVR 'east'");
        EXPECT_EQ(list.rows[0].channel, std::u16string(channel.begin(), channel.end()));
        EXPECT_EQ(list.rows[0].kind, std::u16string(kind.begin(), kind.end()));
        EXPECT_EQ(list.rows[0].time, u"2026-12-14 08:09:10");
    }

    // The recorder's alarm channel switched off: nothing at all.
    recorder.SetField36(0);
    RecorderList list;
    // Kind 1 on channel 0 was listed above, so only the changed field can refuse it here.
    EXPECT_FALSE(OnRecorderAlarm(1, 0, recorder, list, texts, LocalNoon()));
    EXPECT_TRUE(list.rows.empty());
}

// The folder of an alarm's recording (the record file name itself is
// devicemodel::BuildRecordFileName's).
TEST_F(AlarmRows, AlarmRecordTypes)
{
    EXPECT_EQ(RecordTypeOfAlarm(kAlarmMotion), 2);           // Motion
    EXPECT_EQ(RecordTypeOfAlarm(kAlarmInput), 7);            // Io
    EXPECT_EQ(RecordTypeOfAlarm(kAlarmAbnormalReboot), 15);  // AbnormalReboot
    // A type without a recording folder gives -1.
    EXPECT_EQ(RecordTypeOfAlarm(kAlarmVideoLoss), -1);
}

TEST_F(AlarmRows, AlarmRecordMessageCarriesSpanAndType)
{
    struct Case {
        int32_t span, type;
        int32_t seconds;
    };
    // The span comes back as a signed 16-bit number: 0x12345 loses its top digit and 40000 turns
    // into -25536. The type must survive each time, so neither the excess bits nor the sign of -5
    // may spill into it.
    const Case cases[] = {{30, 1, 30}, {1200, 11, 1200}, {3, 0, 3}, {0x12345, 1, 0x2345}, {-5, 1, -5}, {40000, 0, 40000 - 65536}};
    for (const Case& c : cases) {
        const intptr_t l = AlarmRecordParam(c.span, c.type);
        EXPECT_EQ(AlarmRecordSeconds(l), c.seconds) << c.span;
        EXPECT_EQ(AlarmRecordType(l), c.type) << c.span;
    }
}

}  // namespace
}  // namespace client
