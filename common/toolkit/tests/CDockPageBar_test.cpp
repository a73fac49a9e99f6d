/*
 * Exercises dockable bars that hold tabbed pages, inside a PageBarFrame with three bars and a
 * view. The first tests cover pages, hit codes, tab widths, captions and focus. The later ones
 * cover where a dragged bar lands. Drags run either through simulated mouse input, where the press
 * blocks until the drag is over, or through direct calls to the drag context, which allow a look
 * at its state before the drop. After pages or sizes change, the frame is laid out again before
 * rectangles are read.
 */
#include "toolkit/CDockPageBar.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "skinids/Client.h"
#include "toolkit/tests/PageBarFrame.h"
#include "ui/DockBar.h"
#include "ui/testing/Input.h"
#include "ui/testing/Pixels.h"

using namespace ui;
using ui::testing::Input;

namespace {

// Turns a point counted from the window's corner into the client point that Input expects.
// Caption, buttons and tabs lie outside the client area, so the result may too.
Point at(const Wnd& w, int x, int y) { return Input::windowPoint(w.handle(), Point{x, y}); }

// Presses at `from` (client point of h) and, inside the loop the press
// starts, moves along the path, runs `atEnd` and releases at the last point.
void scriptedDrag(WindowHandle h, Point from, std::vector<Point> path, std::function<void()> atEnd = {})
{
    // Queued before the press, because the press does not return until the drag is over. path and
    // atEnd are copied into the timer, and path must hold at least one point for back().
    QTimer::singleShot(0, [h, path, atEnd] {
        for (Point p : path) Input::move(h, p);
        if (atEnd) atEnd();
        Input::release(h, path.back());
    });
    // Returns after the release has been handled, so callers can check the outcome straight away.
    Input::press(h, from);
}

TEST(CDockPageBar, TheFrameDocksItsThreeBarsWithTheirPages)
{
    PageBarFrame f;
    DockBar* left = f.frame.getDockBar(AFX_IDW_DOCKBAR_LEFT);
    EXPECT_EQ(left->rowOf(&f.bars[0]), (std::vector<ControlBar*>{&f.bars[0], &f.bars[1]}));
    EXPECT_EQ(f.bars[2].dockBar(), f.frame.getDockBar(AFX_IDW_DOCKBAR_BOTTOM));
    for (const CDockPageBar& bar : f.bars) {
        EXPECT_EQ(bar.PageCount(), 2);
        EXPECT_EQ(bar.activePage, 0);
        EXPECT_TRUE(bar.isWindowVisible());
    }
    EXPECT_EQ(f.bars[1].getWindowText(), QString::fromUtf8("设备浏览"));
    // pages[2] and pages[3] belong to bars[1]. With activePage at 0, the first of them is the one
    // on show.
    EXPECT_TRUE(f.pages[2].isWindowVisible());
    EXPECT_FALSE(f.pages[3].isWindowVisible());
}

TEST(CDockPageBar, ASecondPageBringsTheTabStripAndClosingTheLastHidesTheBar)
{
    PageBarFrame f;
    CDockPageBar& bar = f.bars[2];
    f.bars[2].RemovePage(&f.pages[5]);
    f.layout();
    ASSERT_EQ(bar.PageCount(), 1);
    const Rect oneClient = bar.getClientRect();
    // One page fills the client area; there is no strip to hit.
    EXPECT_EQ(f.pages[4].getClientRect(), oneClient);
    // The same point is tested again once there are two pages, where it must answer kHitTabs: the
    // strip exists only while there is something to choose from.
    EXPECT_EQ(Input::ncHitTest(bar.handle(), at(bar, 50, bar.getWindowRect().height() - 10)), HTCLIENT);
    bar.AddPage(&f.pages[5], "second");
    f.layout();
    // The strip's height comes out of the client area, so the pages lose exactly kTabStrip.
    EXPECT_EQ(bar.getClientRect().height(), oneClient.height() - CDockPageBar::kTabStrip);
    EXPECT_EQ(Input::ncHitTest(bar.handle(), at(bar, 50, bar.getWindowRect().height() - 10)), CDockPageBar::kHitTabs);
    // The close button takes the shown page, then the bar itself.
    bar.RemovePage(&f.pages[4]);
    EXPECT_EQ(bar.PageCount(), 1);
    EXPECT_FALSE(f.pages[4].isWindowVisible());
    f.layout();
    const Rect close = bar.closeButton.GetButtonRect();
    // Asserted before the click, so that a misplaced button is not mistaken for a close that does
    // nothing.
    ASSERT_EQ(Input::ncHitTest(bar.handle(), at(bar, close.left + 3, close.top + 3)), CDockPageBar::kHitClose);
    Input::click(bar.handle(), at(bar, close.left + 3, close.top + 3));
    EXPECT_FALSE(bar.isWindowVisible());
    // Closing the last page hides the bar but keeps the page in it, so the bar can be shown again
    // with its contents.
    EXPECT_EQ(bar.PageCount(), 1);
}

TEST(CDockPageBar, HitCodesOfTheCaptionTheButtonsAndTheTabs)
{
    PageBarFrame f;
    const CDockPageBar& bar = f.bars[0];
    const int w = bar.getWindowRect().width(), h = bar.getWindowRect().height();
    struct Case {
        Point inWindow;
        LResult hit;
    };
    const Rect close = bar.closeButton.GetButtonRect();
    // Points are counted from the window's corner. The bar is docked on the left, so its right
    // edge faces the view and answers HTRIGHT, the code for sizing.
    for (const Case& c : {Case{{close.left + 6, close.top + 6}, CDockPageBar::kHitClose},
                          Case{{3, 3}, CDockPageBar::kHitPin}, Case{{40, h - 10}, CDockPageBar::kHitTabs},
                          Case{{40, 8}, CDockPageBar::kHitCaption}, Case{{w - 2, 60}, HTRIGHT},
                          Case{{40, 60}, HTCLIENT}}) {
        SCOPED_TRACE(c.hit);
        EXPECT_EQ(Input::ncHitTest(bar.handle(), at(bar, c.inWindow.x, c.inWindow.y)), c.hit);
    }
}

TEST(CDockPageBar, TabsTooWideForTheStripShareItEqually)
{
    PageBarFrame f;
    CDockPageBar& bar = f.bars[0];
    // With room to spare, a tab's rectangle is one pixel narrower than its wished width, and that
    // pixel is the gap to the next tab.
    for (const auto& page : bar.pages) EXPECT_EQ(page->tabRect.width() + 1, page->tabWidth);
    // Wishes are set by hand, and LayoutPages works from the stored tabWidth, so the overflow does
    // not depend on any font.
    bar.pages[0]->tabWidth = 500;
    bar.pages[1]->tabWidth = 40;
    bar.LayoutPages();
    Rect strip = bar.TabStripRect();
    // The strip less 8 pixels, divided among the two tabs. The tab wishing for 500 is cut to this
    // share, while the one wishing for 40 keeps its 40.
    const int share = (strip.width() - 8) / 2;
    EXPECT_EQ(bar.pages[0]->tabRect.width(), share);
    EXPECT_EQ(bar.pages[1]->tabRect.width(), 40);
    EXPECT_EQ(bar.pages[1]->tabRect.left, bar.pages[0]->tabRect.right + 1);
}

TEST(CDockPageBar, TabsWithRoomShowTheirWholeCaptions)
{
    PageBarFrame f;
    CDockPageBar& bar = f.bars[0];
    MemDc dc(10, 10);
    // Captions are measured in the bar's own font. In any other, the comparison with FitCaption
    // would say nothing about the drawn tabs.
    dc.selectFont(bar.barFont);
    const struct {
        const char* program;
        int margin, iconWidth;
    } programs[] = {{"Client", 9, 18}, {"Rewind2", 19, 9}};
    const char* captions[][2] = {{"Group", "Device"}, {"E-Map", "Log List"}, {"Alarm List", "PTZ"}, {"分组浏览", "报警列表"}};
    for (const auto& p : programs) {
        for (bool icons : {true, false}) {
            for (const auto& pair : captions) {
                SCOPED_TRACE(QString("%1 %2 %3").arg(p.program, pair[0]).arg(icons).toStdString());
                while (bar.PageCount() > 0) bar.RemovePage(bar.pages.front()->window);
                // Set before the pages are added, since layout works from a width already stored
                // with each page.
                bar.tabMargin = p.margin;
                bar.tabIconWidth = p.iconWidth;
                bar.AddPage(&f.pages[0], QString::fromUtf8(pair[0]),
                            icons ? LoadSkinIcon(skinids::client::kGroupTreePage) : QIcon());
                bar.AddPage(&f.pages[1], QString::fromUtf8(pair[1]),
                            icons ? LoadSkinIcon(skinids::client::kDeviceTreePage) : QIcon());
                f.frame.showControlBar(&bar, true, false);  // the last page's removal hid it
                f.layout();
                for (const auto& page : bar.pages) {
                    ASSERT_EQ(page->tabRect.width() + 1, page->tabWidth);  // each tab as wide as it wants
                    // FitCaption returns its text unchanged when it fits, so equality means that
                    // no dots were needed.
                    EXPECT_EQ(CDockPageBar::FitCaption(dc, page->caption, bar.TabTextRect(*page).width()), page->caption);
                }
            }
        }
    }
}

// A change of language renames the pages: each tab takes its new
// caption's width, so neither language's caption comes out as dots.
TEST(CDockPageBar, RenamedPagesShowTheirWholeNewCaptions)
{
    PageBarFrame f;
    CDockPageBar& bar = f.bars[0];
    while (bar.PageCount() > 0) bar.RemovePage(bar.pages.front()->window);
    bar.AddPage(&f.pages[0], QStringLiteral("Log list"), LoadSkinIcon(67));
    bar.AddPage(&f.pages[1], QStringLiteral("PTZ"), LoadSkinIcon(60));
    f.frame.showControlBar(&bar, true, false);
    f.layout();
    MemDc dc(10, 10);
    dc.selectFont(bar.barFont);
    // Goes to the other language and back, so widths kept from the previous captions would show up
    // in either direction.
    for (const auto& names : {std::pair{"日志列表", "电子地图浏览"}, std::pair{"Log list", "Electronic maps"}}) {
        bar.SetPageTitle(&f.pages[0], QString::fromUtf8(names.first));
        bar.SetPageTitle(&f.pages[1], QString::fromUtf8(names.second));
        f.layout();
        // The first check shows that the tab follows the new wished width, the second that this
        // width really holds the new caption.
        for (const auto& page : bar.pages) {
            EXPECT_EQ(page->tabRect.width() + 1, page->tabWidth) << page->caption.toStdString();
            EXPECT_EQ(CDockPageBar::FitCaption(dc, page->caption, bar.TabTextRect(*page).width()), page->caption);
        }
    }
}

TEST(CDockPageBar, ALongCaptionLosesTwoCharactersAStepAndEndsInDots)
{
    MemDc dc(10, 10);
    dc.selectFont(CDockPageBar::BarFont());
    const QString text = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(CDockPageBar::FitCaption(dc, text, 1000), text);
    const int full = dc.getTextExtent(text).cx;
    // One pixel too narrow is the smallest possible shortage, yet the 26 letters drop to 22,
    // because the dots need room as well.
    const QString shortened = CDockPageBar::FitCaption(dc, text, full - 1);
    EXPECT_EQ(shortened, QString("abcdefghijklmnopqrstuv..."));  // 2 for the width, 2 more for the dots
    // At most ten steps, then the dots whatever the width.
    EXPECT_EQ(CDockPageBar::FitCaption(dc, text, 1), QString("abcd..."));
}

TEST(CDockPageBar, DraggingATabOntoItsNeighbourSwapsThemOnce)
{
    PageBarFrame f;
    CDockPageBar& bar = f.bars[2];
    // Copied before the drag, because the swap lays the tabs out anew and the path needs their old
    // places.
    const Rect first = bar.pages[0]->tabRect, second = bar.pages[1]->tabRect;
    const int y = first.top + first.height() / 2;
    // The drag ends with the swap: moving back changes nothing more.
    scriptedDrag(bar.handle(), at(bar, first.left + 5, y),
                 {at(bar, first.left + 7, y), at(bar, second.left + 5, y), at(bar, first.left + 5, y)});
    EXPECT_EQ(bar.pages[0]->window, &f.pages[5]);
    EXPECT_EQ(bar.pages[1]->window, &f.pages[4]);
    // The dragged page was the active one and stays so. Its index goes from 0 to 1 because it has
    // changed places.
    EXPECT_EQ(bar.activePage, 1);
    EXPECT_EQ(Wnd::getCapture(), WindowHandle::None);
}

TEST(CDockPageBar, ATabDragEndsCleanlyWhenTheCaptureIsLost)
{
    PageBarFrame f;
    CDockPageBar& bar = f.bars[2];
    const Rect first = bar.pages[0]->tabRect, second = bar.pages[1]->tabRect;
    const int y = first.top + first.height() / 2;
    scriptedDrag(bar.handle(), at(bar, first.left + 5, y), {at(bar, first.left + 7, y)}, [&] {
        // The view takes the capture in the middle of the drag. The following move onto the
        // neighbour would normally swap the tabs, and now must not.
        f.view.setCapture();
        Input::move(bar.handle(), at(bar, second.left + 5, y));
    });
    // The view still holds the capture it took above.
    Wnd::releaseCapture();
    EXPECT_EQ(bar.pages[0]->window, &f.pages[4]);  // no swap after the loss
}

TEST(CDockPageBar, TheCaptionIsColouredWhileTheFocusIsInTheBar)
{
    PageBarFrame f;
    CDockPageBar& bar = f.bars[0];
    // The idle call lets the bar notice where the focus is, and the pending events let it repaint,
    // so both must run before the pixel is read. The pixel lies in the caption band, 30 from the
    // right edge.
    const auto captionColour = [&] {
        f.frame.onIdle();
        QCoreApplication::processEvents();
        return ui::testing::Pixels::ofWindow(bar.handle()).at(Point{bar.getWindowRect().width() - 30, 4});
    };
    // Puts the focus outside the bar first, so that the uncoloured caption is checked from a known
    // state.
    f.view.setFocus();
    EXPECT_EQ(captionColour(), rgb(221, 221, 240));
    f.pages[0].setFocus();
    // Accepts the flag whether it is already set or needs one more idle call.
    EXPECT_TRUE(bar.hasFocus || (f.frame.onIdle(), bar.hasFocus));
    EXPECT_EQ(captionColour(), rgb(70, 70, 255));
}

// Drops -------------------------------------------------------------------

struct DropCase {
    const char* name;
    int target;        // 0 view, 1 frame, 2 page bar 50002
    unsigned side;     // band of the area the pointer is in
    unsigned mode;     // expected mode and side, 0: no drop rectangle
    unsigned dockBar;  // where the bar lands (0: floats)
};

TEST(CDockPageBarContext, DropBandsChooseTheSideAndTheDepth)
{
    using C = CDockPageBarContext;
    const DropCase cases[] = {
        {"view left", 0, C::kSideLeft, C::kModeView | C::kSideLeft, AFX_IDW_DOCKBAR_LEFT},
        {"view right", 0, C::kSideRight, C::kModeView | C::kSideRight, AFX_IDW_DOCKBAR_RIGHT},
        {"view top", 0, C::kSideTop, C::kModeView | C::kSideTop, AFX_IDW_DOCKBAR_TOP},
        {"view bottom", 0, C::kSideBottom, C::kModeView | C::kSideBottom, AFX_IDW_DOCKBAR_BOTTOM},
        {"view middle", 0, 0, 0, 0},
        {"frame left", 1, C::kSideLeft, C::kModeOuter | C::kSideLeft, AFX_IDW_DOCKBAR_LEFT},
        {"frame top", 1, C::kSideTop, C::kModeOuter | C::kSideTop, AFX_IDW_DOCKBAR_TOP},
        {"beside, right", 2, C::kSideRight, C::kModeBeside | C::kSideRight, AFX_IDW_DOCKBAR_BOTTOM},
        {"beside, left", 2, C::kSideLeft, C::kModeBeside | C::kSideLeft, AFX_IDW_DOCKBAR_BOTTOM},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new frame for each case, as a drop rearranges the bars that the next case would aim
        // at.
        PageBarFrame f;
        CDockPageBar& bar = f.bars[1];
        // The cast to a reference throws if the bar has another kind of context, so the test
        // cannot carry on with the wrong one.
        auto& context = dynamic_cast<CDockPageBarContext&>(*bar.dockContext());
        Rect area = c.target == 0   ? f.view.getWindowRect()
                    : c.target == 1 ? f.frame.getWindowRect()
                                    : f.bars[2].getWindowRect();
        if (c.target == 1) {  // the bands just outside the frame
            // Widened so that the offsets below land outside the frame: 16 out and 8 back in puts
            // the pointer 8 pixels left of it, and 32 out and 16 back in puts it 16 above.
            area.left -= 16;
            area.right += 16;
            area.top -= 32;
            area.bottom += 32;
        }
        const Point middle{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
        Point pt = middle;
        switch (c.side) {
        case C::kSideLeft: pt.x = area.left + 8; break;
        case C::kSideRight: pt.x = area.right - 8; break;
        case C::kSideTop: pt.y = area.top + 16; break;
        case C::kSideBottom: pt.y = area.bottom - 16; break;
        default: break;
        }
        // Taken before the drag starts, as the expected depth rests on the size of the bar while
        // still docked.
        const Rect barWindow = bar.getWindowRect();
        // Calls the context directly instead of sending mouse input, so that dropMode and dropRect
        // can be read between the last move and the drop.
        context.initDrag(bar.clientToScreen(at(bar, 40, 8)));
        context.DragTo(Point{context.ptLast.x + 1, context.ptLast.y});
        context.DragTo(pt);
        EXPECT_EQ(context.dropMode, c.mode);
        EXPECT_EQ(context.dropRectValid, c.mode != 0);
        if (c.target == 0 && c.mode) {
            const Rect v = f.view.getWindowRect();
            const bool across = c.side == C::kSideLeft || c.side == C::kSideRight;
            const int depth = across ? context.dropRect.width() : context.dropRect.height();
            // The bar's own size, limited to half the view: a bar 240 wide over a view 400 wide
            // would get 200. Width counts for left and right, height for top and bottom.
            EXPECT_EQ(depth, std::min(across ? barWindow.width() : barWindow.height(),
                                      (across ? v.width() : v.height()) / 2));
            ASSERT_FALSE(f.frame.getWindowRect().isEmpty());
            // The outline on screen must be the very rectangle that the drop will use.
            EXPECT_EQ(context.tracker().rects(), std::vector<Rect>{context.dropRect});
        }
        context.ptLast = pt;
        context.DropBar();
        // The outline has to be gone after the drop, whether the bar docked or floats.
        EXPECT_TRUE(context.tracker().rects().empty());
        if (c.dockBar) {
            EXPECT_EQ(bar.dockBar(), f.frame.getDockBar(c.dockBar));
        } else {
            EXPECT_TRUE(bar.isFloating());
        }
    }
}

TEST(CDockPageBarContext, ADropOnTheTopOrBottomBandOfABarInAColumnGoesBeforeOrAfterIt)
{
    using C = CDockPageBarContext;
    struct Case {
        unsigned side;
        std::vector<int> column;  // the left column afterwards, by bar index
    };
    for (const Case& c : {Case{C::kSideTop, {0, 2, 1}}, Case{C::kSideBottom, {0, 1, 2}}}) {
        SCOPED_TRACE(c.side);
        PageBarFrame f;
        // Comes from the bottom dock, while the target is the lower of the two bars in the left
        // column. Before it gives 0, 2, 1 and after it gives 0, 1, 2.
        CDockPageBar& dragged = f.bars[2];
        auto& context = dynamic_cast<CDockPageBarContext&>(*dragged.dockContext());
        const Rect target = f.bars[1].getWindowRect();
        // Below the caption band, within the 32-pixel band of the side.
        const Point pt{target.left + target.width() / 2,
                       c.side == C::kSideTop ? target.top + 25 : target.bottom - 30};
        context.initDrag(dragged.clientToScreen(at(dragged, 40, 8)));
        context.DragTo(pt);
        ASSERT_EQ(context.dropMode, C::kModeBeside | c.side);
        EXPECT_EQ(context.dropBar, &f.bars[1]);
        context.DropBar();
        f.layout();
        std::vector<ControlBar*> expected;
        for (int i : c.column) expected.push_back(&f.bars[static_cast<std::size_t>(i)]);
        EXPECT_EQ(f.frame.getDockBar(AFX_IDW_DOCKBAR_LEFT)->rowOf(&dragged), expected);
    }
}

TEST(CDockPageBarContext, AViewDropDocksLeftAtMostHalfTheViewWide)
{
    PageBarFrame f;
    CDockPageBar& bar = f.bars[2];  // the bottom bar, 1000 wide
    const Rect view = f.view.getWindowRect();
    ASSERT_EQ(Input::ncHitTest(bar.handle(), at(bar, 60, 8)), CDockPageBar::kHitCaption);
    // Input takes client points of the dragged bar, so the place in the view is converted,
    // although it lies outside that bar.
    const Point band = bar.screenToClient(Point{view.left + 5, view.top + view.height() / 2});
    scriptedDrag(bar.handle(), at(bar, 60, 8), {at(bar, 70, 8), band});
    f.layout();
    EXPECT_EQ(bar.dockBar(), f.frame.getDockBar(AFX_IDW_DOCKBAR_LEFT));
    // The bar is 1000 wide, more than half the view, so the limit decides and not the bar's own
    // width.
    EXPECT_EQ(bar.sizeVert.cx, view.width() / 2);
    // The new column lies next to the view, right of the column of 50000 and 50001.
    EXPECT_GT(f.inFrame(bar).left, f.inFrame(f.bars[0]).left);
}

TEST(CDockPageBarContext, SmallAreasTheBarItselfEscapeAndTheRightButtonDropNothing)
{
    enum class Kind { SmallArea,
                      OnSelf,
                      Escape,
                      RightButton,
                      CaptureLost };
    for (Kind kind : {Kind::SmallArea, Kind::OnSelf, Kind::Escape, Kind::RightButton, Kind::CaptureLost}) {
        SCOPED_TRACE(static_cast<int>(kind));
        PageBarFrame f;
        CDockPageBar& bar = f.bars[1];
        if (kind == Kind::SmallArea) {  // the view becomes too narrow for a drop
            // Both bars of the left column are widened together, which leaves the view narrower
            // than the 34 pixels asserted below.
            f.bars[0].sizeVert.cx = f.bars[1].sizeVert.cx = 980;
            f.layout();
        }
        const Rect before = f.inFrame(bar);
        DockBar* dockBefore = bar.dockBar();
        auto& context = dynamic_cast<CDockPageBarContext&>(*bar.dockContext());
        const Point grab = at(bar, 40, 8);
        // The last point is still over the dragged bar itself. The small area case replaces it
        // with a point in the view.
        std::vector<Point> path{Point{grab.x + 3, grab.y}, Point{grab.x + 30, grab.y + 40}};
        if (kind == Kind::SmallArea) {
            const Rect v = f.view.getWindowRect();
            ASSERT_LT(v.width(), 34);
            path.back() = bar.screenToClient(Point{v.left + 1, v.top + v.height() / 2});
        }
        // Runs inside the drag loop, with the pointer at the last point and the button down.
        // Capturing by reference works because the press returns after this has run.
        scriptedDrag(bar.handle(), grab, path, [&] {
            EXPECT_EQ(context.dropRectValid, false);  // small area, and on the bar itself
            // Neither situation offers a drop rectangle. This flag tells them apart, and with it
            // whether a release leaves the bar in place or makes it float.
            EXPECT_EQ(context.dropOnSelf, kind != Kind::SmallArea);
            if (kind == Kind::Escape) Input::key(bar.handle(), Qt::Key_Escape);
            if (kind == Kind::RightButton) Input::click(bar.handle(), path.back(), Qt::RightButton);
            if (kind == Kind::CaptureLost) f.view.setCapture();
        });
        // Needed when the view has taken the capture, so that it does not keep it into the next
        // round.
        Wnd::releaseCapture();
        EXPECT_TRUE(context.tracker().rects().empty());
        f.layout();
        if (kind == Kind::SmallArea) {
            EXPECT_TRUE(bar.isFloating());  // no drop rectangle: it floats
            continue;
        }
        // Dropping the bar on itself and the three ways of breaking off must end alike: same dock,
        // same rectangle.
        EXPECT_EQ(bar.dockBar(), dockBefore);
        EXPECT_EQ(f.inFrame(bar), before);
    }
}

}  // namespace
