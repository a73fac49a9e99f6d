#include "toolkit/CGuiTabWnd.h"

#include <gtest/gtest.h>

#include "toolkit/CGradient.h"
#include "toolkit/GuiDrawLayer.h"
#include "toolkit/tests/ToolkitFrame.h"
#include "ui/testing/Input.h"
#include "ui/testing/Pixels.h"

using namespace ui;
using toolkit::testing::TestFrame;
using ui::testing::Input;

namespace {

// The colours worked out by hand from the fixed system colours: button
// face (240, 240, 240), highlight (0, 120, 215), button shadow (160, 160, 160).
TEST(GuiDrawLayer, ColoursFollowTheirArithmetic)
{
    struct Case {
        const char* what;
        ColorRef actual;
        ColorRef expected;
    };
    const Case cases[] = {
        {"face light: ((240 + 80) * 3) / 4 + 1", GuiDrawLayer::GetFaceLight(), rgb(241, 241, 241)},
        {"face tint: 241 + 14 - 7", GuiDrawLayer::GetFaceTint(), rgb(248, 248, 248)},
        {"bar", GuiDrawLayer::GetBarColor(), rgb(231, 231, 250)},
        {"highlight light", GuiDrawLayer::GetHighlightLight(), rgb(10, 130, 225)},
        {"highlight tint: (0, 30, 53) + 202 - 28", GuiDrawLayer::GetHighlightTint(), rgb(174, 204, 227)},
        {"pressed tint: (0, 30, 53) + 202 - 42", GuiDrawLayer::GetPressedTint(), rgb(160, 190, 213)},
        {"border, flat", GuiDrawLayer::GetBorderColor(GuiDrawLayer::kStyleFlat), rgb(160, 160, 160)},
        {"border, classic", GuiDrawLayer::GetBorderColor(GuiDrawLayer::kStyleClassic), rgb(160, 160, 160)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// 256 bands over the height (or width); a ramp from the face tint 248
// starts below 0 and wraps round, band by band.
TEST(CGradient, BandsCoverThePictureAndWrapBelowZero)
{
    MemDc screen(1, 1);
    struct Case {
        const char* what;
        std::function<void(CGradient&)> prepare;
        int cx, cy;
        Point at;
        ColorRef expected;
    };
    const ColorRef tint = GuiDrawLayer::GetFaceTint();  // 248: (248 + 10) mod 256 = 2
    const Case cases[] = {
        {"vertical, first row", [&](CGradient& g) { g.PrepareVertical(screen, 0, 0, 0, 255, 255, 255); }, 4, 256, {1, 0}, rgb(0, 0, 0)},
        {"vertical, row 128", [&](CGradient& g) { g.PrepareVertical(screen, 0, 0, 0, 255, 255, 255); }, 4, 256, {1, 128}, rgb(127, 127, 127)},
        {"vertical, last row", [&](CGradient& g) { g.PrepareVertical(screen, 0, 0, 0, 255, 255, 255); }, 4, 256, {1, 255}, rgb(254, 254, 254)},
        {"blue top", [&](CGradient& g) { g.PrepareBlue(screen, 0); }, 4, 512, {0, 0}, rgb(150, 150, 255)},
        {"blue bottom", [&](CGradient& g) { g.PrepareBlue(screen, 0); }, 4, 512, {0, 511}, rgb(254, 254, 255)},
        {"horizontal", [&](CGradient& g) { g.PrepareHorizontal(screen, 0, 0, 0, 0, 0, 255); }, 256, 2, {64, 1}, rgb(0, 0, 63)},
        {"face reverse starts at -28, wrapped", [&](CGradient& g) { g.PrepareFaceReverse(screen, 0, tint); }, 256, 2, {0, 0}, rgb(228, 228, 228)},
        {"face reverse, band 255", [&](CGradient& g) { g.PrepareFaceReverse(screen, 0, tint); }, 256, 2, {255, 0}, rgb(1, 1, 1)},
        {"face, band 0", [&](CGradient& g) { g.PrepareFace(screen, 0, tint); }, 256, 2, {0, 0}, rgb(2, 2, 2)},
        {"face, band 255", [&](CGradient& g) { g.PrepareFace(screen, 0, tint); }, 256, 2, {255, 0}, rgb(229, 229, 229)},
    };
    for (const Case& c : cases) {
        CGradient g;
        g.m_cx = c.cx;
        g.m_cy = c.cy;
        c.prepare(g);
        ASSERT_NE(g.GetDc(), nullptr);
        EXPECT_EQ(g.GetDc()->getPixel(c.at.x, c.at.y), c.expected) << c.what;
    }
}

class TabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        toolkit::testing::useTestProgram();
        ASSERT_TRUE(frame.build());
        tabs.updateWindow();  // the tabs' hit rectangles come from painting
    }
    Point centreOfTab(int i) const
    {
        const Rect r = tabs.GetTab(i)->rect;
        return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    TestFrame frame;
    CGuiTabWnd& tabs = frame.tabs;
};

TEST_F(TabTest, InsertingDeletingAndActivatingTabs)
{
    EXPECT_EQ(tabs.GetTabCount(), 2);
    EXPECT_EQ(tabs.GetActiveIndex(), 0);
    EXPECT_TRUE(frame.pageA.isWindowVisible());   // the first tab shows its page
    EXPECT_FALSE(frame.pageB.isWindowVisible());  // later ones wait
    // Pages fill the window below the 21-pixel strip.
    EXPECT_EQ(tabs.screenToClient(frame.pageA.getWindowRect()),
              (Rect{0, 21, tabs.getClientRect().right, tabs.getClientRect().bottom}));

    toolkit::testing::Page pageC(rgb(10, 200, 10));
    pageC.create("ToolkitPage", "", WS_CHILD, Rect{}, tabs.handle(), 3);
    tabs.InsertTab(pageC.handle(), "C", -1, 0);  // before the active tab
    EXPECT_EQ(tabs.GetActiveIndex(), 1);
    EXPECT_FALSE(pageC.isWindowVisible());
    EXPECT_TRUE(tabs.HasTab(pageC.handle()));

    tabs.SetActiveTab(frame.pageB.handle());
    EXPECT_EQ(tabs.GetActiveIndex(), 2);
    EXPECT_TRUE(frame.pageB.isWindowVisible());
    EXPECT_FALSE(frame.pageA.isWindowVisible());

    // Deleting the active last tab activates the one before it.
    tabs.DeleteTab(frame.pageB.handle());
    EXPECT_EQ(tabs.GetActiveIndex(), 1);
    EXPECT_TRUE(frame.pageA.isWindowVisible());
    const auto deleted = frame.only(CGuiTabWnd::kTabDeleted);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].w, static_cast<WParam>(toU32(frame.pageB.handle())));
    EXPECT_EQ(deleted[0].l, 0);
    // Deleting a tab before the active one keeps the same tab active.
    tabs.DeleteTab(pageC.handle());
    EXPECT_EQ(tabs.GetActiveIndex(), 0);
    EXPECT_EQ(tabs.GetTab(0)->wnd, frame.pageA.handle());
    // The last one: the window stays empty, its background button-face
    // coloured, once the caller has done with the pages it owns.
    tabs.DeleteTab(frame.pageA.handle());
    EXPECT_EQ(tabs.GetTabCount(), 0);
    EXPECT_EQ(tabs.GetActiveIndex(), -1);
    frame.pageA.destroyWindow();
    frame.pageB.destroyWindow();
    pageC.destroyWindow();
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(tabs.handle());
    EXPECT_EQ(px.at(50, 100), sysColor(COLOR_BTNFACE));
    EXPECT_EQ(frame.only(CGuiTabWnd::kTabDeleted).size(), 3u);
}

TEST_F(TabTest, TheActiveTabIsTenPixelsWider)
{
    tabs.SetTabTitle(1, tabs.GetTab(0)->caption);  // the same caption on both
    tabs.updateWindow();
    EXPECT_EQ(tabs.GetTab(0)->rect.width(), tabs.GetTab(1)->rect.width() + 10);
    tabs.SetActiveTabIndex(1);
    tabs.updateWindow();
    EXPECT_EQ(tabs.GetTab(1)->rect.width(), tabs.GetTab(0)->rect.width() + 10);
}

TEST_F(TabTest, ClicksTellTheMainWindow)
{
    // A click on a tab: the index before and the clicked one; on the
    // active tab the two are equal and nothing changes.
    Input::click(tabs.handle(), centreOfTab(1));
    Input::click(tabs.handle(), centreOfTab(1));
    const auto clicks = frame.only(CGuiTabWnd::kTabClicked);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].w, 0u);
    EXPECT_EQ(clicks[0].l, 1);
    EXPECT_EQ(clicks[1].w, 1u);
    EXPECT_EQ(clicks[1].l, 1);
    EXPECT_EQ(tabs.GetActiveIndex(), 1);
    EXPECT_TRUE(frame.pageB.isWindowVisible());
    EXPECT_EQ(frame.view.getWindowText(), QStringLiteral("电子地图"));  // the parent takes the caption
    EXPECT_TRUE(tabs.m_bTabClicked);

    // The buttons act on a release over them only.
    const Rect open = tabs.m_btn[1].m_rc, close = tabs.m_btn[2].m_rc;
    const Point inOpen{(open.left + open.right) / 2, (open.top + open.bottom) / 2};
    const Point inClose{(close.left + close.right) / 2, (close.top + close.bottom) / 2};
    Input::press(tabs.handle(), inClose);
    Input::move(tabs.handle(), Point{inClose.x, 200});
    Input::release(tabs.handle(), Point{inClose.x, 200});
    EXPECT_TRUE(frame.only(CGuiTabWnd::kCloseAllVideo).empty());
    Input::move(tabs.handle(), inClose);
    Input::click(tabs.handle(), inClose);
    Input::move(tabs.handle(), inOpen);
    Input::click(tabs.handle(), inOpen);
    const auto closeAll = frame.only(CGuiTabWnd::kCloseAllVideo);
    const auto openAll = frame.only(CGuiTabWnd::kOpenAllVideo);
    ASSERT_EQ(closeAll.size(), 1u);
    ASSERT_EQ(openAll.size(), 1u);
    EXPECT_EQ(closeAll[0].w, 0u);
    EXPECT_EQ(openAll[0].l, 0);
    EXPECT_EQ(tabs.GetActiveIndex(), 1);  // the buttons are no tabs
    // The buttons show their skin pictures and their tips are the translated texts.
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(tabs.handle());
    EXPECT_EQ(px.at(inOpen), rgb(0, 170, 0));
    EXPECT_EQ(px.at(inClose), rgb(200, 0, 0));
    EXPECT_EQ(tabs.m_btn[1].m_strTip, QStringLiteral("打开所有视频"));
    EXPECT_EQ(tabs.m_btn[2].m_strTip, QStringLiteral("关闭所有视频"));
}

TEST_F(TabTest, TheStripIsAGradientWithTheActiveTabOutlined)
{
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(tabs.handle());
    const Rect client = tabs.getClientRect();
    // The strip's background ramps from (221, 221, 255) down to white; the
    // buttons' room keeps it.
    const ColorRef top = px.at(client.right - 44, 0);
    EXPECT_EQ(getBValue(top), 255);
    EXPECT_LT(getRValue(top), 225);
    // The highlight line under the buttons' room at the active tab's bottom + 2.
    const int y = tabs.GetTab(0)->rect.bottom + 2;
    EXPECT_EQ(px.at(client.right - 20, y), sysColor(COLOR_HIGHLIGHT));
    // The active tab's outline colour appears along its top.
    const Rect active = tabs.GetTab(0)->rect;
    EXPECT_GT(px.count(Rect{active.left, active.top + 2, active.right, active.top + 3}, rgb(59, 116, 207)), active.width() / 2);
}

}  // namespace
