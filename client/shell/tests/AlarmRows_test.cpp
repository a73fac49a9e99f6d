// What the alarm intake writes: alarm and log list rows with their limit,
// recorder alarm rows, record file names and the alarm record message.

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
#include "devicemodel/CChannel.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/TableText.h"

namespace client {
namespace {

class Rows : public IReportList {
public:
    int GetItemCount() override { return static_cast<int>(rows.size()); }
    void DeleteAllItems() override
    {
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
    recorder.SetField36(1);
    Texts texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " on " + std::to_string(c.channel));
        RecorderList list;
        EXPECT_EQ(OnRecorderAlarm(c.kind, c.channel, recorder, list, texts, LocalNoon()), c.listed);
        ASSERT_EQ(list.rows.size(), c.listed ? 1u : 0u);
        if (!c.listed)
            continue;
        const std::string channel = c.channel ? std::to_string(c.channel) : "";
        const std::string kind = "#" + std::to_string(99999 + c.kind);
        EXPECT_EQ(list.rows[0].device, u"NVR 'east'");
        EXPECT_EQ(list.rows[0].channel, std::u16string(channel.begin(), channel.end()));
        EXPECT_EQ(list.rows[0].kind, std::u16string(kind.begin(), kind.end()));
        EXPECT_EQ(list.rows[0].time, u"2026-12-14 08:09:10");
    }

    // The recorder's alarm channel switched off: nothing at all.
    recorder.SetField36(0);
    RecorderList list;
    EXPECT_FALSE(OnRecorderAlarm(1, 0, recorder, list, texts, LocalNoon()));
    EXPECT_TRUE(list.rows.empty());
}

TEST_F(AlarmRows, RecordFileNames)
{
    devicemodel::CIPCamera camera;
    camera.SetName(u"Gate");
    camera.SetHost(u"192.168.1.20");
    camera.SetRtspPort(554);
    camera.SetChannelNum(1);

    devicemodel::CNVR recorder;
    recorder.SetName(u"NVR");
    recorder.SetRtspPort(8554);  // a channel reports its recorder's
    devicemodel::CChannel channel;
    channel.SetName(u"Lobby");
    channel.SetHost(u"10.0.0.5");
    channel.SetChannelNum(3);
    devicemodel::CChannel orphan;
    orphan.SetName(u"Yard");
    orphan.SetHost(u"10.0.0.6");
    orphan.SetChannelNum(2);
    ASSERT_EQ(channel.AttachParent(&recorder), 1);

    devicemodel::CIPCamera hostile;
    hostile.SetName(u"..\\..\\etc/x: \"q\"");
    hostile.SetHost(u"h/../");
    hostile.SetChannelNum(1);

    struct Case {
        const char* what;
        const devicemodel::CIDevice* device;
        int32_t type;
        char16_t drive;
        std::u16string name;
    };
    const Case cases[] = {
        {"alarm input", &camera, 7, u'D', u"D:\\Record\\Io\\2026-12-14\\Gate(192.168.1.20_554)_1_2026_12_14_08_09_10.h264"},
        {"motion", &camera, RecordTypeOfAlarm(kAlarmMotion), u'C',
         u"C:\\Record\\Motion\\2026-12-14\\Gate(192.168.1.20_554)_1_2026_12_14_08_09_10.h264"},
        {"abnormal reboot", &camera, RecordTypeOfAlarm(kAlarmAbnormalReboot), u'C',
         u"C:\\Record\\AbnormalReboot\\2026-12-14\\Gate(192.168.1.20_554)_1_2026_12_14_08_09_10.h264"},
        {"a channel takes its parent's name", &channel, 9, u'E',
         u"E:\\Record\\Manual\\2026-12-14\\NVR(10.0.0.5_8554)_3_2026_12_14_08_09_10.h264"},
        {"a channel without parent keeps its own", &orphan, 1, u'E',
         u"E:\\Record\\Auto\\2026-12-14\\Yard(10.0.0.6_554)_2_2026_12_14_08_09_10.h264"},
        {"names add no folders", &hostile, 7, u'C',
         u"C:\\Record\\Io\\2026-12-14\\.._.._etc_x_ _q_(h_..__554)_1_2026_12_14_08_09_10.h264"},
        {"type without folder", &camera, 3, u'C', u""},
        {"type out of range", &camera, 16, u'C', u""},
        {"no device", nullptr, 7, u'C', u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BuildRecordFileName(c.device, c.type, c.drive, LocalNoon()), c.name);
    }
    EXPECT_EQ(RecordTypeOfAlarm(kAlarmVideoLoss), -1);

    // A name too long for one file name is cut, the extension kept.
    devicemodel::CIPCamera longName;
    longName.SetName(std::u16string(300, u'\u95e8').c_str());
    const std::u16string path = BuildRecordFileName(&longName, 7, u'C', LocalNoon());
    const std::u16string file = path.substr(path.rfind(u'\\') + 1);
    std::string utf8;
    ASSERT_TRUE(devicemodel::Utf8FromWide(file, utf8));
    EXPECT_EQ(utf8.substr(utf8.size() - 5), ".h264");
    EXPECT_LE(utf8.size(), 255u);
    EXPECT_GT(utf8.size(), 245u);
}

TEST_F(AlarmRows, AlarmRecordMessageCarriesSpanAndType)
{
    struct Case {
        int32_t span, type;
        int32_t seconds;
    };
    const Case cases[] = {{30, 1, 30}, {1200, 11, 1200}, {3, 0, 3}, {0x12345, 1, 0x2345}, {-5, 1, -5}, {40000, 0, 40000 - 65536}};
    for (const Case& c : cases) {
        const intptr_t l = AlarmRecordParam(c.span, c.type);
        EXPECT_EQ(AlarmRecordSeconds(l), c.seconds) << c.span;
        EXPECT_EQ(AlarmRecordType(l), c.type) << c.span;
    }
}

}  // namespace
}  // namespace client
