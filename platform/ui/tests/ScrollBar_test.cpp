/*
 * Checks the scroll bars that a window carries as part of itself: the room they take, the rules
 * for range, page and position, and the messages they send. Each test makes a pane inside the
 * fixture's parent window, acts on it through Wnd or through the QScrollBar beneath, and reads the
 * results from the pane's message log. An operator's action only sends a code; the position
 * changes when the program answers with setScrollPos.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include "ui/Wnd.h"
#include "ui/testing/MessageLog.h"

using namespace ui;
using ui::testing::MessageLog;

namespace {

// The parent belongs to the fixture and the panes are locals of the test bodies, so every pane is
// destroyed before its parent.
class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.create("Top", "", WS_POPUP | WS_VISIBLE, Rect{0, 0, 400, 300}, WindowHandle::None));
    }
    // Finds the Qt bar behind a window's scroll bar, or null if none shows. isVisibleTo asks about
    // visibility relative to the pane, so a bar that exists but is hidden is passed over.
    QScrollBar* bar(const Wnd& w, Qt::Orientation o)
    {
        for (QScrollBar* b : w.widget()->findChildren<QScrollBar*>())
            if (b->orientation() == o && b->isVisibleTo(w.widget())) return b;
        return nullptr;
    }
    // The scroll codes the window got, in order.
    static std::vector<int> codes(const MessageLog& w, MsgId m)
    {
        std::vector<int> out;
        // The low word of the message's first parameter is the code; the high word can hold a
        // position.
        for (const auto& e : w.only(m)) out.push_back(loWord(e.w));
        return out;
    }
    MessageLog parent;
};

TEST_F(ScrollBarTest, BarsTakeTheirWidthFromTheClientArea)
{
    const struct {
        std::uint32_t style;
        Rect client;
        bool vertical, horizontal;
        LResult hitRightMiddle;
    } cases[] = {
        {0, {0, 0, 200, 100}, false, false, HTCLIENT},
        {WS_VSCROLL, {0, 0, 200 - kScrollBarSize, 100}, true, false, HTVSCROLL},
        {WS_HSCROLL, {0, 0, 200, 100 - kScrollBarSize}, false, true, HTCLIENT},
        {WS_VSCROLL | WS_HSCROLL, {0, 0, 200 - kScrollBarSize, 100 - kScrollBarSize}, true, true, HTVSCROLL},
        {WS_VSCROLL | WS_BORDER, {0, 0, 198 - kScrollBarSize, 98}, true, false, HTVSCROLL},
    };
    // All panes are 200 by 100 outside. A border takes one pixel on each side, leaving 198 by 98
    // before the bar is taken off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        MessageLog w;
        ASSERT_TRUE(w.create("Pane", "", WS_CHILD | WS_VISIBLE | c.style, Rect{10, 10, 210, 110}, parent.handle()));
        EXPECT_EQ(w.getClientRect(), c.client);
        EXPECT_EQ(bar(w, Qt::Vertical) != nullptr, c.vertical);
        EXPECT_EQ(bar(w, Qt::Horizontal) != nullptr, c.horizontal);
        if (QScrollBar* v = bar(w, Qt::Vertical)) {
            // The bar's geometry counts from the outer edge of the widget and the client area from
            // inside the border, hence the extra pixel.
            EXPECT_EQ(v->geometry().left(), c.client.right + (c.style & WS_BORDER ? 1 : 0));
        }
        const Rect wr = w.getWindowRect();
        // In screen coordinates, as the hit test expects. Three pixels in from the right clears
        // the border and falls on a vertical bar if there is one.
        const Point rightMiddle{wr.right - 3, wr.top + 40};
        EXPECT_EQ(w.sendMessage(WM_NCHITTEST, 0, lParamFromPoint(rightMiddle)), c.hitRightMiddle);
    }
}

TEST_F(ScrollBarTest, InfoIsClampedAndARangeTheyDoNotNeedHidesThem)
{
    MessageLog w;
    ASSERT_TRUE(w.create("Pane", "", WS_CHILD | WS_VISIBLE, Rect{0, 0, 200, 100}, parent.handle()));
    ScrollInfo none;
    EXPECT_FALSE(w.getScrollInfo(SB_VERT, none));  // never had one

    // The rows build on each other, as each sets only the fields in its mask. The highest position
    // is max - page + 1: 99 - 10 + 1 = 90, so 95 becomes 90. A page of 100 leaves only position 0
    // and hides the bar. In the fifth row the page is still 20 and covers 0 to 5, but
    // SIF_DISABLENOSCROLL keeps the bar, disabled.
    const struct {
        const char* what;
        ScrollInfo set;
        int pos;       // after clamping
        bool shown;    // WS_VSCROLL afterwards
        bool enabled;  // when shown
    } cases[] = {
        {"a range bigger than the page shows the bar", {SIF_ALL, 0, 99, 10, 95, 0}, 90, true, true},
        {"position below the range", {SIF_POS, 0, 0, 0, -5, 0}, 0, true, true},
        {"page covering the range hides it", {SIF_PAGE, 0, 0, 100, 0, 0}, 0, false, false},
        {"shown again", {SIF_PAGE | SIF_POS, 0, 0, 20, 50, 0}, 50, true, true},
        {"disabled instead of hidden", {SIF_RANGE | SIF_DISABLENOSCROLL, 0, 5, 0, 0, 0}, 0, true, false},
        {"an empty range hides", {SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops earlier messages, so that the WM_SIZE count below covers this row alone.
        w.entries.clear();
        // Must be read before setScrollInfo, which may change the style.
        const bool wasShown = (w.getStyle() & WS_VSCROLL) != 0;
        EXPECT_EQ(w.setScrollInfo(SB_VERT, c.set), c.pos);
        EXPECT_EQ(w.getScrollPos(SB_VERT), c.pos);
        EXPECT_EQ((w.getStyle() & WS_VSCROLL) != 0, c.shown);
        EXPECT_EQ(w.getClientRect().right, c.shown ? 200 - kScrollBarSize : 200);
        if (wasShown != c.shown) {
            // The client area changed: the window hears of it.
            ASSERT_EQ(w.only(WM_SIZE).size(), 1u);
            EXPECT_EQ(loWord(static_cast<WParam>(w.only(WM_SIZE)[0].l)), c.shown ? 200 - kScrollBarSize : 200);
        } else {
            EXPECT_TRUE(w.only(WM_SIZE).empty());
        }
        if (c.shown) {
            EXPECT_EQ(bar(w, Qt::Vertical)->isEnabled(), c.enabled);
        }
    }
    ScrollInfo si;
    si.mask = SIF_RANGE | SIF_PAGE;
    // Succeeds although the bar is now hidden: once set, the values outlive the bar's display.
    ASSERT_TRUE(w.getScrollInfo(SB_VERT, si));
    EXPECT_EQ(si.max, 0);
    EXPECT_EQ(si.page, 0u);
}

TEST_F(ScrollBarTest, OperatorActionsArriveAsScrollCodesAndTheProgramMovesTheBar)
{
    MessageLog w;
    ASSERT_TRUE(w.create("Pane", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, Rect{0, 0, 200, 150}, parent.handle()));
    w.setScrollInfo(SB_VERT, ScrollInfo{SIF_ALL, 0, 99, 10, 40, 0});
    bool follow = false;  // the program answers by moving the position
    // Captures follow by reference, so the test can switch the program's answer on and off while
    // the handler stays in place.
    w.handler = [&](MsgId m, WParam wp, LParam, LResult&) {
        if (m != WM_VSCROLL || !follow) return false;
        const int code = loWord(wp);
        if (code == SB_LINEDOWN) w.setScrollPos(SB_VERT, w.getScrollPos(SB_VERT) + 1);
        if (code == SB_PAGEUP) w.setScrollPos(SB_VERT, w.getScrollPos(SB_VERT) - 10);
        if (code == SB_THUMBPOSITION) w.setScrollPos(SB_VERT, hiWord(wp));
        return false;
    };
    QScrollBar* v = bar(w, Qt::Vertical);
    ASSERT_NE(v, nullptr);
    // Qt's maximum is the last position and not the end of the range: 99 - 10 + 1 = 90.
    EXPECT_EQ(v->maximum(), 90);
    EXPECT_EQ(v->pageStep(), 10);

    const struct {
        QAbstractSlider::SliderAction action;
        int code;
    } actions[] = {
        {QAbstractSlider::SliderSingleStepAdd, SB_LINEDOWN},
        {QAbstractSlider::SliderSingleStepSub, SB_LINEUP},
        {QAbstractSlider::SliderPageStepAdd, SB_PAGEDOWN},
        {QAbstractSlider::SliderPageStepSub, SB_PAGEUP},
        {QAbstractSlider::SliderToMinimum, SB_TOP},
        {QAbstractSlider::SliderToMaximum, SB_BOTTOM},
    };
    // While follow is false each action must send exactly one code and leave the bar at 40, so
    // every row starts from the same position.
    for (const auto& a : actions) {
        SCOPED_TRACE(a.code);
        w.entries.clear();
        v->triggerAction(a.action);
        EXPECT_EQ(codes(w, WM_VSCROLL), std::vector<int>{a.code});
        EXPECT_EQ(w.only(WM_VSCROLL)[0].l, 0);  // a window's own bar, not a control
        EXPECT_EQ(v->sliderPosition(), 40);     // not moved by itself
        EXPECT_EQ(w.getScrollPos(SB_VERT), 40);
    }
    follow = true;
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(v->sliderPosition(), 41);

    // A press on the lower arrow scrolls one line and ends with SB_ENDSCROLL.
    w.entries.clear();
    // Four pixels above the lower end, within the arrow button.
    const QPoint arrow(v->width() / 2, v->height() - 4);
    QTest::mousePress(v, Qt::LeftButton, {}, arrow);
    QTest::mouseRelease(v, Qt::LeftButton, {}, arrow);
    EXPECT_EQ(codes(w, WM_VSCROLL), (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
    EXPECT_EQ(w.getScrollPos(SB_VERT), 42);

    // Dragging the thumb: tracking positions, then the final one and the end.
    w.entries.clear();
    // Stands for holding the thumb. During the drag only trackPos moves to 70; pos stays 42
    // because the handler does not answer SB_THUMBTRACK.
    v->setSliderDown(true);
    v->setSliderPosition(70);
    ScrollInfo track;
    track.mask = SIF_TRACKPOS | SIF_POS;
    ASSERT_TRUE(w.getScrollInfo(SB_VERT, track));
    EXPECT_EQ(track.trackPos, 70);
    EXPECT_EQ(track.pos, 42);
    // Letting go sends SB_THUMBPOSITION, whose high word the handler stores as the new position,
    // and then SB_ENDSCROLL.
    v->setSliderDown(false);
    EXPECT_EQ(codes(w, WM_VSCROLL), (std::vector<int>{SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(hiWord(w.only(WM_VSCROLL)[0].w), 70);
    EXPECT_EQ(w.getScrollPos(SB_VERT), 70);
    EXPECT_EQ(v->sliderPosition(), 70);

    // Without an answer the thumb goes back where the program has it.
    follow = false;
    // Drags from 70 to 20 with no answer, so the release must undo the move.
    v->setSliderDown(true);
    v->setSliderPosition(20);
    v->setSliderDown(false);
    EXPECT_EQ(v->sliderPosition(), 70);
}

}  // namespace
