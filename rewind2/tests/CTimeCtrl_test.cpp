// The hour and minute picker: marks from the kept records, the reports of a
// chosen hour or minute, the busy flag, the labels and the cell colours.

#include "rewind2/windows/CTimeCtrl.h"

#include <gtest/gtest.h>

#include <ctime>

#include "lang/CLanguage2.h"
#include "rewind2/windows/CVQPlayerApp.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

void registerRewind2Resources();

namespace rewind2 {
namespace {

constexpr ui::MsgId kReport = 1329;

// A record starting today at the local hour and minute.
recordserver::RECORDFILEINFO At(int hour, int minute, const char* path)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    recordserver::RECORDFILEINFO r;
    r.path = path;
    r.start = static_cast<int64_t>(std::mktime(&local));
    return r;
}

class CTimeCtrlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerRewind2Resources();
        CLanguage2::instance()->SetInitLang(CVQPlayerApp::kProgramNumber, QStringLiteral("rewind2"));
        CLanguage2::instance()->SetLang(1033);
    }

    void SetUp() override
    {
        // The view's side: 0 begins, 1 ends, anything else is a record.
        target.handler = [this](ui::MsgId m, ui::WParam w, ui::LParam, ui::LResult& r) {
            if (m != kReport)
                return false;
            if (w == CTimeCtrl::kBegin)
                reports.push_back("begin");
            else if (w == CTimeCtrl::kEnd)
                reports.push_back("end");
            else
                reports.push_back(reinterpret_cast<const recordserver::RECORDFILEINFO*>(w)->path);
            r = 0;
            return true;
        };
        ASSERT_TRUE(target.create("PickerHost", "", ui::WS_VISIBLE, ui::Rect{0, 0, 260, 700}, ui::WindowHandle::None));
        ASSERT_TRUE(picker.Create(ui::Rect{0, 0, 210, 630}, target.handle(), 10000));
        picker.SetTarget(target.handle(), kReport);
    }

    ui::Point CentreOf(const ui::Rect& r) const { return ui::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    void Click(const ui::Rect& cell) { ui::testing::Input::click(picker.handle(), CentreOf(cell)); }

    ui::testing::MessageLog target;
    CTimeCtrl picker;
    std::vector<std::string> reports;
};

TEST_F(CTimeCtrlTest, HoursAndMinutesReportTheirRecords)
{
    picker.AddRecord(At(8, 15, "a"));
    picker.AddRecord(At(8, 47, "b"));
    picker.AddRecord(At(9, 15, "c"));
    EXPECT_TRUE(picker.Hour(8).hasRecords);
    EXPECT_TRUE(picker.Hour(9).hasRecords);
    EXPECT_FALSE(picker.Hour(7).hasRecords);

    struct Step {
        bool hour;  // an hour cell, else a minute cell
        int cell;
        std::vector<std::string> reports;
    };
    const Step steps[] = {
        {true, 8, {"begin", "a", "b", "end"}},
        {false, 15, {"begin", "a", "end"}},
        {false, 47, {"begin", "b", "end"}},
        {false, 16, {"begin"}},  // a minute without records
        {true, 7, {"begin"}},    // an hour without records
        {false, 15, {"begin"}},  // hour 7's minutes are unmarked
    };
    for (const Step& s : steps) {
        reports.clear();
        Click(s.hour ? picker.Hour(s.cell).rect : picker.Minute(s.cell).rect);
        EXPECT_EQ(reports, s.reports) << (s.hour ? "hour " : "minute ") << s.cell;
        EXPECT_TRUE(s.hour ? picker.Hour(s.cell).selected : picker.Minute(s.cell).selected);
    }
    EXPECT_FALSE(picker.Hour(8).selected);  // one hour chosen at a time

    // Back on hour 8: minutes 15 and 47 are marked, the others not.
    Click(picker.Hour(8).rect);
    for (int m = 0; m < 60; ++m)
        EXPECT_EQ(picker.Minute(m).hasRecords, m == 15 || m == 47) << m;

    // A new query clears the marks and the records.
    picker.Clear();
    EXPECT_FALSE(picker.Hour(8).hasRecords);
    reports.clear();
    picker.SelectHour(8);
    EXPECT_EQ(reports, std::vector<std::string>{"begin"});
}

// A record marks every hour it holds, and each of those hours and minutes
// reports it; the minute it ends at is not its own.
TEST_F(CTimeCtrlTest, ARecordOverSeveralHoursIsInEachOfThem)
{
    recordserver::RECORDFILEINFO longer = At(8, 50, "long");
    longer.end = At(10, 10, "").start;
    picker.AddRecord(longer);
    picker.AddRecord(At(9, 15, "short"));
    for (int h = 0; h < 24; ++h)
        EXPECT_EQ(picker.Hour(h).hasRecords, h >= 8 && h <= 10) << h;

    const struct {
        int hour;
        std::vector<std::string> reports;
        int firstMinute, lastMinute;  // marked in the hour
    } hours[] = {
        {8, {"begin", "long", "end"}, 50, 59},
        {9, {"begin", "long", "short", "end"}, 0, 59},
        {10, {"begin", "long", "end"}, 0, 9},
    };
    for (const auto& c : hours) {
        reports.clear();
        Click(picker.Hour(c.hour).rect);
        EXPECT_EQ(reports, c.reports) << c.hour;
        for (int m = 0; m < 60; ++m)
            EXPECT_EQ(picker.Minute(m).hasRecords, m >= c.firstMinute && m <= c.lastMinute) << c.hour << ":" << m;
    }
    const struct {
        int hour, minute;
        std::vector<std::string> reports;
    } minutes[] = {
        {9, 30, {"begin", "long", "end"}},
        {9, 15, {"begin", "long", "short", "end"}},
        {10, 9, {"begin", "long", "end"}},
        {10, 10, {"begin"}},  // the minute it ends at
    };
    for (const auto& c : minutes) {
        Click(picker.Hour(c.hour).rect);
        reports.clear();
        Click(picker.Minute(c.minute).rect);
        EXPECT_EQ(reports, c.reports) << c.hour << ":" << c.minute;
    }
}

TEST_F(CTimeCtrlTest, BusyIgnoresClicks)
{
    picker.AddRecord(At(8, 15, "a"));
    picker.SetBusy(true);
    Click(picker.Hour(8).rect);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(picker.Hour(8).selected);
    picker.SetBusy(false);
    Click(picker.Hour(8).rect);
    EXPECT_EQ(reports.size(), 3u);
}

TEST_F(CTimeCtrlTest, CellColoursAndTips)
{
    picker.AddRecord(At(8, 15, "a"));
    Click(picker.Hour(8).rect);
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(picker.handle());
    const auto inside = [](const ui::Rect& r) { return ui::Point{r.left + 3, r.top + 2}; };
    EXPECT_EQ(px.at(inside(picker.Hour(8).rect)), ui::rgb(0, 50, 0));                           // chosen
    EXPECT_EQ(px.at(inside(picker.Hour(3).rect)), ui::rgb(194, 224, 255));                      // empty
    EXPECT_EQ(px.at(inside(picker.Minute(15).rect)), ui::rgb(0, 128, 0));                       // has records
    EXPECT_EQ(px.at(picker.Hour(3).rect.left, picker.Hour(3).rect.top + 2), ui::rgb(0, 0, 0));  // outline

    ui::testing::Input::move(picker.handle(), CentreOf(picker.Hour(5).rect));
    EXPECT_EQ(picker.TipText(), QStringLiteral("Hour: 05"));
    ui::testing::Input::move(picker.handle(), CentreOf(picker.Minute(59).rect));
    EXPECT_EQ(picker.TipText(), QStringLiteral("Minute: 59"));
    ui::testing::Input::move(picker.handle(), ui::Point{2, 2});
    EXPECT_TRUE(picker.TipText().isEmpty());
}

}  // namespace
}  // namespace rewind2
