#include "toolkit/CRuleCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Input;

namespace {

// A dialog-like parent that answers 2025 with SetPos, as the Client's
// dialogs do, and logs the ticks.
struct Host {
    ui::testing::MessageLog parent;
    CRuleCtrl rule;
    std::vector<int> ticks;
    explicit Host(int minTick, int maxTick, bool halfTicks, int mode, int width = 420)
    {
        parent.handler = [this](MsgId m, WParam w, LParam, LResult& r) {
            if (m != CRuleCtrl::kTickMessage) return false;
            ticks.push_back(static_cast<int>(w));
            rule.SetPos(static_cast<int>(w));
            r = 0;
            return true;
        };
        EXPECT_TRUE(parent.create("RuleHost", "", WS_VISIBLE, Rect{0, 0, width + 20, 100}, WindowHandle::None));
        rule.minTick = minTick;
        rule.maxTick = maxTick;
        rule.halfTicks = halfTicks;
        rule.labelMode = mode;
        EXPECT_TRUE(rule.create("Static", "", WS_CHILD | WS_VISIBLE, Rect{10, 10, 10 + width, 70}, parent.handle()));
        rule.SetPos(0);
    }
};

// The x of every grey tick column along the row just above the middle line.
std::vector<int> tickColumns(const CRuleCtrl& rule)
{
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(rule.handle());
    const Rect c = rule.getClientRect();
    const int y = c.bottom - c.height() / 2 - 1;
    std::vector<int> xs;
    for (int x = 0; x < c.width(); ++x)
        if (px.at(x, y) == rgb(127, 127, 127)) xs.push_back(x);
    return xs;
}

TEST(CRuleCtrl, RangesGiveTheirTicksAndLabels)
{
    struct Case {
        int minTick, maxTick;
        bool halfTicks;
        int mode;
        int ticks;
        std::vector<std::pair<int, QString>> labels;  // value, label
    };
    const Case cases[] = {
        {0, 40, true, 0, 41, {{0, "0"}, {7, "7"}, {20, "20"}}},
        {0, 8, false, 1, 9, {{0, "1/16"}, {1, "1/8"}, {2, "1/4"}, {3, "1/2"}, {4, "1"}, {5, "2"}, {6, "4"}, {7, "8"}, {8, "16"}}},
        {0, 10, false, 2, 11, {{3, ""}}},
        {5, 5, true, 0, 1, {{0, "0"}}},   // no range: one tick
        {10, 2, true, 0, 1, {{0, "0"}}},  // an inverted range: one tick as well
    };
    for (const Case& c : cases) {
        Host host(c.minTick, c.maxTick, c.halfTicks, c.mode);
        EXPECT_EQ(host.rule.getStyle() & SS_NOTIFY, SS_NOTIFY);
        EXPECT_EQ(static_cast<int>(host.rule.TickPositions().size()), c.ticks) << c.maxTick;
        EXPECT_EQ(static_cast<int>(tickColumns(host.rule).size()), c.ticks) << c.maxTick;
        for (const auto& [value, label] : c.labels) EXPECT_EQ(host.rule.LabelOf(value), label) << value;
    }
}

// The labels stand under their own ticks and never touch: every column of
// ink below the groove lies in the box of an expected label, centred on its
// tick, and every expected label left ink. A ruler too narrow for all its
// labels shows every 2nd, 5th, 10th ... one.
TEST(CRuleCtrl, LabelsStandUnderTheirTicksWithoutOverlapping)
{
    struct Case {
        const char* what;
        int width, height, maxTick;
        bool halfTicks;
        int mode, fontSize;
        std::vector<int> labelled;  // the ticks that carry a label
    };
    const Case cases[] = {
        {"the camera page's performance", 160, 36, 40, true, 0, 100, {0, 10, 20, 30, 40}},
        {"a wide performance ruler", 620, 36, 40, true, 0, 100, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40}},
        {"Rewind2's speeds", 200, 30, 6, false, 1, 90, {0, 1, 2, 3, 4, 5, 6}},
        {"narrow speeds keep 1", 120, 30, 8, false, 1, 90, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host(0, c.maxTick, c.halfTicks, c.mode, c.width);
        CRuleCtrl& rule = host.rule;
        rule.fontSize = c.fontSize;
        rule.moveWindow(Rect{10, 10, 10 + c.width, 10 + c.height});
        const std::vector<int> xs = rule.TickPositions();
        ui::ClientDc measure;
        LogFont font;
        font.height = -(c.fontSize * 96 / 720);
        font.face = QStringLiteral("MS Shell Dlg");
        measure.selectFont(font);
        std::vector<std::pair<int, int>> boxes;  // first and last column
        for (int tick : c.labelled) {
            const int w = measure.getTextExtent(rule.LabelOf(c.halfTicks ? tick / 2 : tick)).cx;
            const int x = xs[static_cast<std::size_t>(tick)];
            boxes.emplace_back(x - w / 2 - 2, x + w / 2 + 2);
        }
        for (std::size_t i = 1; i < boxes.size(); ++i) ASSERT_LT(boxes[i - 1].second, boxes[i].first) << i;

        rule.updateWindow();
        const ui::testing::Pixels px = ui::testing::Pixels::ofClient(rule.handle());
        const Rect client = rule.getClientRect();
        const int belowGroove = client.top + client.height() / 2 + 2 + rule.thumbHeight;
        std::vector<bool> inked(boxes.size(), false);
        for (int x = 0; x < client.width(); ++x) {
            bool ink = false;
            for (int y = belowGroove; y < client.bottom; ++y) ink = ink || px.at(x, y) != rule.backColor;
            if (!ink) continue;
            const auto box = std::find_if(boxes.begin(), boxes.end(),
                                          [&](const auto& b) { return b.first <= x && x <= b.second; });
            ASSERT_NE(box, boxes.end()) << "ink at " << x;
            inked[static_cast<std::size_t>(box - boxes.begin())] = true;
        }
        for (std::size_t i = 0; i < inked.size(); ++i) EXPECT_TRUE(inked[i]) << "label at tick " << c.labelled[i];
    }
}

// The groove runs above the labels' rows, never through them: a ruler as
// low as the camera page's (36 px) lifts it with the ticks and the thumb;
// one tall enough keeps the rows its halves give.
TEST(CRuleCtrl, TheGrooveNeverRunsThroughTheLabels)
{
    for (const int height : {30, 36, 60, 80}) {
        SCOPED_TRACE(height);
        Host host(0, 40, true, 0, 160);
        CRuleCtrl& rule = host.rule;
        rule.moveWindow(Rect{10, 10, 170, 10 + height});
        rule.SetPos(20);
        const CRuleCtrl::Rows rows = rule.Bands();
        EXPECT_LE(rows.grooveTop + rule.thumbHeight, rows.labelTop);
        EXPECT_EQ(rule.thumbRect.top, rows.grooveTop) << "the thumb stands on the groove";
        EXPECT_LT(rows.tickTop, rows.middle);
        EXPECT_LE(rows.middle, rows.grooveTop);
        if (rows.labelTop >= height / 2 + 2 + rule.thumbHeight) {
            EXPECT_EQ(rows.grooveTop, height / 2 + 2);
            EXPECT_EQ(rows.middle, height - height / 2);
            EXPECT_EQ(rows.tickTop, height / 4);
        }
        // No label's ink in the groove's rows but the groove's own colours.
        rule.updateWindow();
        const ui::testing::Pixels px = ui::testing::Pixels::ofClient(rule.handle());
        const std::vector<int> xs = rule.TickPositions();
        for (int y = rows.grooveTop + 1; y < rows.grooveTop + rule.thumbHeight - 1; ++y)
            for (int x = xs.front() + 1; x < xs.back(); ++x) {
                if (std::abs(x - (rule.thumbRect.left + rule.thumbRect.right) / 2) > rule.thumbHeight) {
                    ASSERT_EQ(px.at(x, y), rule.backColor) << x << "," << y;
                }
            }
    }
}

TEST(CRuleCtrl, DraggingReportsEachTickAndTheThumbsOwnTickNothing)
{
    Host host(0, 40, true, 0);
    CRuleCtrl& rule = host.rule;
    const std::vector<int> xs = rule.TickPositions();
    const int mid = rule.getClientRect().height() / 2;
    // A click on the thumb's tick posts nothing.
    Input::click(rule.handle(), Point{xs[0], mid});
    ui::testing::pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(host.ticks.empty());
    EXPECT_FALSE(rule.dragging);
    // A drag over five ticks posts each of them once, the parent moves the thumb.
    Input::press(rule.handle(), Point{xs[0], mid});
    for (int i = 1; i <= 5; ++i) {
        Input::move(rule.handle(), Point{xs[static_cast<std::size_t>(i)], mid});
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return rule.pos == i; })) << i;
    }
    Input::release(rule.handle(), Point{xs[5], mid});
    EXPECT_EQ(host.ticks, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(rule.dragging);
    // The thumb lies under tick 5, its point up.
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(rule.handle());
    EXPECT_EQ(px.at(xs[5], rule.thumbRect.top), rgb(0, 0, 0));
    EXPECT_EQ(px.at(xs[5], rule.thumbRect.top + 3), rgb(127, 127, 127));
    EXPECT_EQ(rule.thumbRect.left, xs[5] - 8);
    EXPECT_EQ(rule.thumbRect.right, xs[5] + 8);
}

TEST(CRuleCtrl, ARangeOfNoTicksPostsNothing)
{
    Host host(3, 3, false, 0);
    const int x = host.rule.TickPositions().front();
    EXPECT_EQ(x, host.rule.getClientRect().width() / 2);
    Input::press(host.rule.handle(), Point{x, 20});
    Input::move(host.rule.handle(), Point{x + 30, 20});
    Input::move(host.rule.handle(), Point{x - 30, 20});
    Input::release(host.rule.handle(), Point{x, 20});
    ui::testing::pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(host.ticks.empty());
}

}  // namespace
