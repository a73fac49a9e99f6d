/*
 * Drives a time table window inside a logging parent window and checks what it stores, how it lays
 * itself out, what it paints and what it tells the parent. The fixture starts the application,
 * fills the table with seven rows and settles its size before a test body runs. Stored periods are
 * read straight from the rows, layout through getters, and painting from the pixels of the client
 * area.
 */
#include "panekit/LXTimeTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "panekit/LXApp.h"
#include "ui/Messages.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

namespace {

using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

using Frames = std::vector<std::pair<unsigned, unsigned>>;

// Unpacks each stored period into a (start, end) pair of minutes: the low 16 bits hold the start,
// the high 16 bits the end.
Frames frames(const LXTimeTableItem* row)
{
    Frames out;
    for (const std::uint32_t f : row->m_frames) out.emplace_back(f & 0xFFFF, f >> 16);
    return out;
}

class LXTimeTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(parent_.create("TableParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 600, 400},
                                   ui::WindowHandle::None));
        ASSERT_EQ(table_.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 500, 249), parent_.handle()), 1);
        for (const char16_t* day : {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"}) table_.InsertItem(99, day, 0);
        // Grows the table from 249 to 250 high once the rows are in; the expected layout numbers
        // are worked out for 250.
        table_.MoveWindow(0, 0, 500, 250);
    }
    void TearDown() override { app_.ExitInstance(); }

    LXApp app_;
    MessageLog parent_;
    LXTimeTable table_;
};

TEST_F(LXTimeTableTest, PeriodsAccumulateIntoFrames)
{
    struct Case {
        std::vector<std::pair<unsigned, unsigned>> puts;
        Frames expected;
    };
    // Times go in as hour * 100 + minute and come out as minutes of the day: 830 gives 8 * 60 + 30
    // = 510 and 1330 gives 810. Overlapping periods join into one, separate ones stay apart.
    const Case cases[] = {
        {{{830, 1200}, {1100, 1330}}, {{510, 810}}},
        {{{0, 100}}, {{0, 60}}},
        {{{2200, 2400}}, {{1320, 1440}}},
        {{{1200, 800}}, {}},  // start after end: nothing
        {{{0, 100}, {200, 300}}, {{0, 60}, {120, 180}}},
        {{{2300, 9999}}, {{1380, 1440}}},  // held within the day
    };
    for (const Case& c : cases) {
        table_.ClearTime();
        for (const auto& [start, end] : c.puts) table_.PutInTimeframe(0, start, end);
        EXPECT_EQ(frames(table_.GetItem(0)), c.expected);
    }
    table_.PutInTimeframe(7, 0, 100);  // no such row: nothing
    table_.ClearTime();
    for (int i = 0; i < table_.GetItemCount(); ++i) EXPECT_TRUE(table_.GetItem(i)->m_frames.empty());
}

TEST_F(LXTimeTableTest, LayoutSharesTheHeightAndWidth)
{
    EXPECT_EQ(table_.GetRowHeight(), 31);  // (250 - 2 - 30) / 7
    EXPECT_EQ(table_.GetRulerHeight(), 31);
    EXPECT_EQ(table_.InsertItem(-1, u"x", 0), 7);
    EXPECT_GT(table_.GetHourWidth(), 0);
    // The label column takes what 24 whole-pixel hours leave of the 493 pixels, so no rounding gap
    // remains.
    EXPECT_EQ(table_.GetLabelWidth() + 24 * table_.GetHourWidth(), 500 - 2 - 5);
}

TEST_F(LXTimeTableTest, BarsUnderTheRuler)
{
    table_.PutInTimeframe(2, 600, 1800);
    table_.updateWindow();
    const Pixels p = Pixels::ofClient(table_.GetHwnd());
    const int x0 = 1 + table_.GetLabelWidth(), hour = table_.GetHourWidth();
    // Row 2 starts at 1 + 31 + 62 = 94. The bar keeps 31 / 6 = 5 pixels clear above and below, so
    // it spans 99 to 120.
    const int top = 1 + table_.GetRulerHeight() + 2 * table_.GetRowHeight();
    EXPECT_EQ(p.extentOf(0x7BBD76), (ui::Rect{x0 + 6 * hour, top + 31 / 6, x0 + 18 * hour, top + 31 - 31 / 6}));
    EXPECT_EQ(p.at(x0 + 3, 10), 0xDFDEDBu);  // the ruler band
}

TEST_F(LXTimeTableTest, TheCornerCellReportsItsClick)
{
    Input::press(table_.GetHwnd(), {5, 5});
    Input::release(table_.GetHwnd(), {300, 200});  // released anywhere
    Input::click(table_.GetHwnd(), {300, 200});    // elsewhere: nothing
    const auto heard = parent_.only(LXTimeTable::kEditClicked);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].w, static_cast<ui::WParam>(static_cast<std::uint32_t>(table_.GetHwnd())));
}

TEST_F(LXTimeTableTest, EditPictureFilesAreOutsideInput)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.png"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A correct PNG signature with no valid chunks behind it, so the type looks right but decoding
    // fails.
    f.write("\x89PNG\r\n\x1a\n garbage");
    f.close();
    table_.SetEditImage(reinterpret_cast<const char16_t*>(bad.utf16()));
    table_.SetEditImage(u"/nonexistent.png");
    table_.SetEditImage(110);
    table_.updateWindow();
    EXPECT_GT(Pixels::ofClient(table_.GetHwnd()).colours(ui::Rect{1, 1, 40, 20}), 1);
}

}  // namespace
