/*
 * Checks the resize border of frameless windows and the shadow drawn around or beside a window.
 * LXSizeBox maps a client point to an edge and a cursor; a drag runs StartResize, Resize and
 * EndResize in that order, while Resize on its own just updates the cursor. LXWindowShadow is a
 * separate window that gets its place from the owner's rectangle through OnMove and hands clicks
 * on to the owner. LXShadowBorder instead paints into a given device context, once Create has
 * succeeded.
 */
#include <gtest/gtest.h>

#include <vector>

#include "panekit/LXSizeBox.h"
#include "panekit/LXWindowShadow.h"
#include "ui/Cursor.h"
#include "ui/Messages.h"
#include "ui/testing/Input.h"

namespace {

using ui::MsgId;

TEST(LXSizeBox, Zones)
{
    struct Case {
        LXPoint p;
        LXSizeBox::Edge edge;
        int cursor;
    };
    const LXRect client(0, 0, 500, 400);
    const Case cases[] = {
        {{3, 200}, LXSizeBox::Left, ui::IDC_SIZEWE},
        {{3, 3}, LXSizeBox::TopLeft, ui::IDC_SIZENWSE},
        {{6, 6}, LXSizeBox::None, ui::IDC_ARROW},
        {{497, 200}, LXSizeBox::Right, ui::IDC_SIZEWE},
        {{250, 2}, LXSizeBox::Top, ui::IDC_SIZENS},
        {{250, 399}, LXSizeBox::Bottom, ui::IDC_SIZENS},
        {{2, 398}, LXSizeBox::BottomLeft, ui::IDC_SIZENESW},
        {{498, 1}, LXSizeBox::TopRight, ui::IDC_SIZENESW},
        {{499, 399}, LXSizeBox::BottomRight, ui::IDC_SIZENWSE},
        {{494, 394}, LXSizeBox::None, ui::IDC_ARROW},
        {{600, 200}, LXSizeBox::None, ui::IDC_ARROW},
    };
    // With a border of 6 the inner rectangle runs from (6, 6) to (494, 394), and both of these
    // corners still count as inside, hence None. A point outside the client area, such as x = 600,
    // has no zone either. Opposite corners share a cursor.
    for (const Case& c : cases) {
        EXPECT_EQ(LXSizeBox::ZoneOf(client, 6, c.p), c.edge) << c.p.x << "," << c.p.y;
        EXPECT_EQ(LXSizeBox::CursorOf(c.edge), c.cursor);
    }
}

// A frameless window sized by its size box, as the skinned windows are.
class Sizable : public LXWindow, public LXSizeBox {
public:
    std::vector<MsgId> seen;
    // The same border width as in the zone table, so the points used there mean the same edges
    // here.
    Sizable() { SetBorderZone(6); }
    int WindowProc(MsgId m, ui::WParam, ui::LParam) override
    {
        seen.push_back(m);
        return 0;
    }
    // A drag from one client point by (dx, dy), as the mouse messages give it.
    void drag(LXPoint from, int dx, int dy)
    {
        // The start point picks the edge, and Resize works from the distance to it. EndResize must
        // follow, or later moves would go on sizing.
        StartResize(this, from);
        Resize(this, LXPoint(from.x + dx, from.y + dy));
        EndResize(this);
    }
    // Without StartResize before it, this is a plain mouse move that affects the cursor and not
    // the window.
    void move(LXPoint p) { Resize(this, p); }
};

TEST(LXSizeBox, DragsWithinTheLimitsAnywhereOnTheScreen)
{
    Sizable w;
    ASSERT_EQ(w.Create(0, u"LXSizable", u"", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 500, 400, ui::WindowHandle::None), 1);
    LXRect r;
    w.drag(LXPoint(497, 200), -150, 0);  // 350 would be below the minimum
    w.GetWindowRect(r);
    // A drag below the minimum width leaves the window as it was; it is not cut to the minimum.
    EXPECT_EQ(r, LXRect(100, 100, 600, 500));
    // The drag is over even though it changed nothing.
    EXPECT_FALSE(w.IsResizing());
    w.drag(LXPoint(497, 200), 60, 0);
    w.GetWindowRect(r);
    EXPECT_EQ(r, LXRect(100, 100, 660, 500));
    // The height goes from 400 to 300. The limit itself is allowed, unlike the 350 wide attempt
    // above.
    w.drag(LXPoint(200, 398), 0, -100);  // down to the minimum height exactly
    w.GetWindowRect(r);
    EXPECT_EQ(r, LXRect(100, 100, 660, 400));
    // The left edge of a window far right on a wide desktop still sizes.
    w.MoveWindow(1200, 100, 500, 400);
    // Dragging the left edge by -50 moves it from 1200 to 1150 while the right edge stays at 1700,
    // so the width grows to 550.
    w.drag(LXPoint(2, 200), -50, 0);
    w.GetWindowRect(r);
    EXPECT_EQ(r, LXRect(1150, 100, 1700, 500));
    w.MoveWindow(100, 1300, 500, 400);
    // Likewise the top goes from 1300 to 1260 and the bottom stays at 1700.
    w.drag(LXPoint(250, 2), 0, -40);
    w.GetWindowRect(r);
    EXPECT_EQ(r, LXRect(100, 1260, 600, 1700));
    // A press inside the inner rectangle starts nothing.
    w.drag(LXPoint(250, 200), 80, 80);
    w.GetWindowRect(r);
    EXPECT_EQ(r, LXRect(100, 1260, 600, 1700));
}

TEST(LXSizeBox, CursorFeedbackBeforeAPress)
{
    Sizable w;
    ASSERT_EQ(w.Create(0, u"LXSizable", u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 500, 400, ui::WindowHandle::None), 1);
    w.move(LXPoint(499, 399));
    EXPECT_EQ(w.Cursor(), ui::IDC_SIZENWSE);
    w.move(LXPoint(250, 200));
    EXPECT_EQ(w.Cursor(), ui::IDC_ARROW);
}

class Owner : public LXWindow {
public:
    // Records what reaches the owner, so that a click passed on by the shadow can be found.
    std::vector<MsgId> seen;
    int WindowProc(MsgId m, ui::WParam, ui::LParam) override
    {
        seen.push_back(m);
        return 0;
    }
};

TEST(LXWindowShadow, RingAroundTheOwnerThatPassesClicksOn)
{
    Owner owner;
    ASSERT_EQ(owner.Create(0, u"LXOwner", u"", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 600, 400, ui::WindowHandle::None), 1);
    LXWindowShadow shadow;
    ASSERT_EQ(shadow.Create(0, &owner, true, false), 1);
    LXRect r;
    shadow.GetWindowRect(r);
    // The owner covers (100, 100) to (700, 500) and the ring adds 10 pixels on each side.
    EXPECT_EQ(r, LXRect(90, 90, 710, 510));
    EXPECT_TRUE(shadow.getExStyle() & ui::WS_EX_LAYERED);
    // The region counts from the shadow window's own corner, so the owner's area begins at (10,
    // 10) there and is cut out. The right and bottom bands begin at 610 and 410, which puts (615,
    // 415) inside the ring.
    const QRegion ring = shadow.getWindowRgn();
    EXPECT_TRUE(ring.contains(QPoint(5, 5)));
    EXPECT_TRUE(ring.contains(QPoint(615, 415)));
    EXPECT_FALSE(ring.contains(QPoint(10, 10)));
    EXPECT_FALSE(ring.contains(QPoint(300, 200)));
    // The picture: shadow in the ring, darker next to the owner.
    const QImage picture = shadow.Picture();
    ASSERT_EQ(picture.size(), QSize(620, 420));
    // Row 9 touches the owner and row 0 is the outer rim, so the alpha must fall from the one to
    // the other.
    EXPECT_GT(qAlpha(picture.pixel(300, 9)), qAlpha(picture.pixel(300, 0)));
    EXPECT_GT(qAlpha(picture.pixel(619 - 9, 200)), 0);

    ui::testing::Input::send(shadow.GetHwnd(), ui::WM_LBUTTONDOWN, ui::Point{3, 3}, ui::MK_LBUTTON);
    EXPECT_NE(std::find(owner.seen.begin(), owner.seen.end(), ui::WM_LBUTTONDOWN), owner.seen.end());
    // HTCLIENT makes the shadow receive mouse messages itself, which it needs in order to pass
    // them on.
    EXPECT_EQ(ui::sendMessage(shadow.GetHwnd(), ui::WM_NCHITTEST, 0, 0), ui::HTCLIENT);

    // It follows the owner.
    owner.MoveWindow(200, 150, 600, 400);
    // OnMove takes the owner's screen rectangle and adds the 10 pixels anew: 200 - 10 = 190 and
    // 800 + 10 = 810.
    LXRect o;
    owner.GetWindowRect(o);
    shadow.OnMove(o);
    shadow.GetWindowRect(r);
    EXPECT_EQ(r, LXRect(190, 140, 810, 560));
    // Shown only where a compositor makes it translucent.
    shadow.Show(ui::SW_SHOW);
    // The expected result depends on the desktop the test runs on, so it is asked for and not
    // fixed.
    EXPECT_EQ(shadow.IsWindowVisible() != 0, ui::compositingActive());
    shadow.Show(ui::SW_HIDE);
    EXPECT_EQ(shadow.IsWindowVisible(), 0);
}

TEST(LXWindowShadow, OffsetShadowAndBorder)
{
    Owner owner;
    ASSERT_EQ(owner.Create(0, u"LXOwner", u"", ui::WS_POPUP, 100, 100, 300, 200, ui::WindowHandle::None), 1);
    LXWindowShadow shadow;
    ASSERT_EQ(shadow.Create(0, owner.GetHwnd(), false, true), 1);
    // Without the ring the shadow keeps the owner's size and lies 5 pixels right and down. The
    // owner then covers it up to x 295 and y 195, which leaves a band on the right and at the
    // bottom; (297, 150) and (150, 197) lie in it.
    shadow.OnMove(LXRect(100, 100, 400, 300));
    LXRect r;
    shadow.GetWindowRect(r);
    EXPECT_EQ(r, LXRect(105, 105, 405, 305));
    const QRegion band = shadow.getWindowRgn();
    EXPECT_TRUE(band.contains(QPoint(297, 150)));
    EXPECT_TRUE(band.contains(QPoint(150, 197)));
    EXPECT_FALSE(band.contains(QPoint(150, 150)));
    EXPECT_EQ(shadow.Create(7, owner.GetHwnd(), true, false), 0);

    LXShadowBorder border;
    ui::MemDc dc(200, 100, 0xFFFFFF);
    border.Draw(&dc, LXRect(0, 0, 200, 100));  // nothing before Create
    EXPECT_EQ(dc.getPixel(0, 50), 0xFFFFFFu);
    ASSERT_EQ(border.Create(), 1);
    border.Draw(&dc, LXRect(50, 50, 250, 150));  // left and top are no offset
    // Just the rectangle's size of 200 x 100 is used. Were (50, 50) an offset, the pixel at x = 0
    // would still be white.
    EXPECT_NE(dc.getPixel(0, 50), 0xFFFFFFu);
    EXPECT_NE(dc.getPixel(199, 50), 0xFFFFFFu);
    EXPECT_EQ(dc.getPixel(100, 50), 0xFFFFFFu);
}

}  // namespace
