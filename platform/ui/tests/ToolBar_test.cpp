/*
 * Drives a tool bar inside a real frame window and checks its layout, clicks, hot item, tips and
 * painted pixels. Frame builds the window, a view and the bar, docked at the top unless told
 * otherwise; Banded takes the undocked bar and puts it into a rebar's band. A click ends in a
 * command handler that notes the ID in ran, while notifications are answered by TipBar or recorded
 * by RecordingFrame. States set by update handlers appear after pumpIdle(), so a test calls it
 * between registering a handler and looking at the button.
 */
#include "ui/ToolBar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include "ui/CmdUI.h"
#include "ui/Dc.h"
#include "ui/FrameWnd.h"
#include "ui/Menu.h"
#include "ui/ReBar.h"
#include "ui/ToolTipCtrl.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

void registerFrameTestResources();

using namespace ui;
using ui::testing::Input;
using ui::testing::ManualTimerService;
using ui::testing::Pixels;

namespace {

// The commands of the three buttons in the order they stand on the bar: device, map, then a
// separator, then group.
constexpr unsigned kDeviceTree = 32806, kMapTree = 32809, kGroupTree = 32805;
// The colour at the centre of each button's picture, in the same order; a pixel test there tells
// which picture was drawn and whether it was drawn in its normal state.
const ColorRef kRed = rgb(255, 0, 0), kGreen = rgb(0, 160, 0), kBlue = rgb(0, 0, 255);

// A frame that records the notifications of its bars and may refuse a
// hot-item change.
class RecordingFrame : public FrameWnd {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        if (m == WM_NOTIFY) {
            auto* hdr = reinterpret_cast<NotifyHeader*>(l);
            if (hdr->code == TBN_HOTITEMCHANGE) {
                // The notification is copied, as the pointer in lParam is good only during the
                // call. It is recorded before the answer is given, so a refused change is in the
                // list too.
                hot.push_back(*reinterpret_cast<NmTbHotItem*>(l));
                // A nonzero result refuses the change and the bar keeps its present hot item.
                return refuseHot ? 1 : 0;
            }
            if (hdr->code == TBN_GETINFOTIPW) {
                auto* tip = reinterpret_cast<NmTbGetInfoTip*>(l);
                // Here the text pointer is turned to the frame's own storage instead of filling
                // the buffer it came with. The storage must outlive this call, which is why ownTip
                // is a member.
                if (tip->item == kMapTree) tip->text = ownTip;  // a text of its own
                return 0;
            }
        }
        return FrameWnd::windowProc(m, w, l);
    }
    std::vector<NmTbHotItem> hot;
    bool refuseHot = false;
    char16_t ownTip[8] = u"地图";
};

// A tool bar that answers its own tips for one command, as the main tool
// bar does from its string table.
class TipBar : public ToolBar {
public:
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        // Notifications the bar sent to its parent come back to it as WM_REFLECT_BASE + WM_NOTIFY,
        // which lets the bar answer before its owner.
        if (m == WM_REFLECT_BASE + WM_NOTIFY && reinterpret_cast<NotifyHeader*>(l)->code == TBN_GETINFOTIPW) {
            auto* tip = reinterpret_cast<NmTbGetInfoTip*>(l);
            // Writes into the buffer the notification brought: four characters and the terminating
            // zero make the 5. Other commands keep their text as it came, so the frame's answer
            // can still count.
            if (tip->item == kDeviceTree) std::char_traits<char16_t>::copy(tip->text, u"设备浏览", 5);
            ++reflected;
            return 0;
        }
        return ToolBar::windowProc(m, w, l);
    }
    int reflected = 0;
};

// Handlers registered here and in the tests hold pointers or references to this object, so it must
// stay where it was built.
struct Frame {
    RecordingFrame frame;
    Wnd view;
    TipBar bar;
    std::vector<unsigned> ran;
    explicit Frame(std::uint32_t ctrlStyle = TBSTYLE_FLAT, bool docked = true)
    {
        // A static initialiser runs once in the process, so a test that builds two frames, or a
        // run of many tests, registers the resources a single time.
        static const bool registered = (registerFrameTestResources(), true);
        (void)registered;
        EXPECT_TRUE(frame.createFrame("frame", WS_POPUP | WS_VISIBLE, Rect{0, 0, 800, 600}));
        // The pane ID makes the view the window that gets the room the bars leave, so its top edge
        // shows how much height they take.
        EXPECT_TRUE(view.create("TarvoTestView", "", WS_CHILD | WS_VISIBLE, Rect{}, frame.handle(),
                                static_cast<int>(AFX_IDW_PANE_FIRST)));
        EXPECT_TRUE(bar.create(frame.handle(), ctrlStyle));
        EXPECT_TRUE(bar.loadToolBar(128));
        // CBRS_TOOLTIPS gives the bar its tip control, and CBRS_SIZE_DYNAMIC lets it wrap into
        // several rows when it floats.
        bar.setBarStyle(bar.getBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
        // Each button needs a handler even in tests that never click it: the idle pass disables a
        // command that nothing handles.
        for (unsigned id : {kDeviceTree, kMapTree, kGroupTree}) frame.onCommand(id, [this, id] { ran.push_back(id); });
        if (!docked) return;
        // Both the frame and the bar have to allow docking before dockControlBar() is called. The
        // layout is then done at once, so item rectangles can be read without pumping events.
        frame.enableDocking(CBRS_ALIGN_ANY);
        bar.enableDocking(CBRS_ALIGN_ANY);
        frame.dockControlBar(&bar, AFX_IDW_DOCKBAR_TOP);
        frame.recalcLayout();
    }
    // In the bar's client coordinates, and only as current as the last layout: a button moves when
    // the bar is docked elsewhere or wraps.
    Point centre(int index) const
    {
        const Rect r = bar.getItemRect(index);
        return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Asks for a delayed layout and uses its completion as the sign that an idle pass has run; the
    // last processEvents() delivers what that pass left in the queue. A failed ASSERT leaves only
    // this function, not the calling test.
    void pumpIdle()
    {
        frame.delayRecalcLayout();
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !frame.layoutPending(); }));
        QCoreApplication::processEvents();
    }
};

TEST(ToolBar, ButtonsAndPicturesComeFromTheToolBarResource)
{
    Frame f;
    ASSERT_EQ(f.bar.getCount(), 4);
    // Index 2 is the separator: it counts as an item, has ID 0 and no image (-1), so the group
    // button is item 3 but shows image 2.
    const unsigned ids[] = {kDeviceTree, kMapTree, 0, kGroupTree};
    const int images[] = {0, 1, -1, 2};
    for (int i = 0; i < 4; ++i) {
        unsigned id = 1, style = 0;
        int image = 0;
        f.bar.getButtonInfo(i, id, style, image);
        EXPECT_EQ(id, ids[i]);
        EXPECT_EQ(style, i == 2 ? TBBS_SEPARATOR : TBBS_BUTTON);
        EXPECT_EQ(image, images[i]);
    }
    EXPECT_EQ(f.bar.commandToIndex(kGroupTree), 3);
    EXPECT_EQ(f.bar.getImageList().getImageCount(), 3);
    EXPECT_EQ(f.bar.getButtonSize(), (Size{23, 22}));
    EXPECT_FALSE(f.bar.loadToolBar(999));

    // One row docked at the top, the separator 8 pixels wide.
    EXPECT_EQ(f.bar.getItemRect(2), (Rect{46, 0, 54, 22}));
    // Two buttons of 23 and the separator of 8 put this one at 54, and it ends at 77, the width of
    // the whole bar.
    EXPECT_EQ(f.bar.getItemRect(3), (Rect{54, 0, 77, 22}));
    EXPECT_EQ(f.bar.getWindowRect().width(), 77);
    const Pixels p = Pixels::ofClient(f.bar.handle());
    EXPECT_EQ(p.at(f.centre(0)), kRed);
    EXPECT_EQ(p.at(f.centre(1)), kGreen);
    EXPECT_EQ(p.at(f.centre(3)), kBlue);

    // One column docked on a side.
    f.frame.dockControlBar(&f.bar, AFX_IDW_DOCKBAR_LEFT);
    f.frame.recalcLayout();
    // In a column the separator's 8 pixels count downwards: two buttons of 22 end at 44, the
    // separator at 52 and the last button at 74.
    EXPECT_EQ(f.bar.getItemRect(2), (Rect{0, 44, 23, 52}));
    EXPECT_EQ(f.bar.getItemRect(3), (Rect{0, 52, 23, 74}));
    EXPECT_EQ(f.bar.getWindowRect().height(), 74);
}

TEST(ToolBar, FloatingItWrapsToTheWidthAskedForAndKeepsTheOneCommitted)
{
    Frame f;
    struct Case {
        int length;
        unsigned mode;
        Size size;
    };
    const Case cases[] = {
        {-1, LM_HORZ | LM_MRUWIDTH, {77, 22}},  // nothing committed yet: one row
        {50, LM_HORZ, {46, 44}},                // two buttons a row; the separator starting a row takes no room
        {30, LM_HORZ, {23, 66}},                // one a row
        {44, LM_HORZ | LM_LENGTHY, {46, 44}},   // the narrowest rows that fit the height
        {22, LM_HORZ | LM_LENGTHY, {77, 22}},
    };
    // Without LM_LENGTHY the length is a width: 50 holds two buttons (46) but not the separator as
    // well (54). With it the length is a height: 44 holds two rows of 22, so a width of 46 will
    // do, while 22 holds one row, which needs the full 77.
    for (const Case& c : cases) EXPECT_EQ(f.bar.calcDynamicLayout(c.length, c.mode), c.size) << c.length;
    // The calls above only measured. LM_COMMIT stores the width, which a later LM_MRUWIDTH request
    // and the floating frame below then use.
    f.bar.calcDynamicLayout(50, LM_HORZ | LM_COMMIT);
    EXPECT_EQ(f.bar.calcDynamicLayout(-1, LM_HORZ | LM_MRUWIDTH), (Size{46, 44}));
    f.frame.floatControlBar(&f.bar, Point{300, 300});
    EXPECT_EQ(f.bar.getWindowRect().width(), 46);
    // The group button starts the second row at x = 0, because the separator before it takes no
    // room at the wrap.
    EXPECT_EQ(f.bar.getItemRect(3), (Rect{0, 22, 23, 44}));
}

TEST(ToolBar, ClicksSendCommandsAndIdleUpdatesShowTheirStates)
{
    Frame f;
    f.frame.onUpdateCommandUI(kMapTree, [](CmdUI& ui) { ui.setCheck(1); });
    f.frame.onUpdateCommandUI(kGroupTree, [](CmdUI& ui) { ui.enable(false); });
    // The update handlers take effect here; until this pass the buttons keep the plain style from
    // the resource.
    f.pumpIdle();
    EXPECT_EQ(f.bar.getButtonStyle(1), TBBS_BUTTON | TBBS_CHECKED);
    EXPECT_EQ(f.bar.getButtonStyle(3), TBBS_BUTTON | TBBS_DISABLED);
    EXPECT_NE(Pixels::ofClient(f.bar.handle()).at(f.centre(3)), kBlue);  // drawn disabled

    Input::click(f.bar.handle(), f.centre(0));
    Input::click(f.bar.handle(), f.centre(3));  // disabled: nothing
    EXPECT_EQ(f.ran, (std::vector<unsigned>{kDeviceTree}));

    // A command nothing handles is disabled at the next idle pass.
    f.bar.setButtonInfo(0, 40000, TBBS_CHECKBOX, 0);
    f.pumpIdle();
    EXPECT_TRUE(f.bar.getButtonStyle(0) & TBBS_DISABLED);
    // Registering the handler does not enable the button by itself. The idle pass that follows
    // does, and without it the click would be ignored.
    f.frame.onCommand(40000, [&f] { f.ran.push_back(40000); });
    f.pumpIdle();
    Input::click(f.bar.handle(), f.centre(0));
    EXPECT_EQ(f.bar.getButtonStyle(0), TBBS_CHECKBOX | TBBS_CHECKED);  // a check box toggles
    EXPECT_EQ(f.ran.back(), 40000u);

    // Pressing and leaving the button before the release runs nothing.
    f.ran.clear();
    Input::press(f.bar.handle(), f.centre(1));
    // The bar is one row of 22 pixels, so y = 60 is well below it; the release then belongs to no
    // button although the press did.
    Input::move(f.bar.handle(), Point{f.centre(1).x, 60});
    Input::release(f.bar.handle(), Point{f.centre(1).x, 60});
    EXPECT_TRUE(f.ran.empty());
}

TEST(ToolBar, TheHotItemFollowsThePointerUnlessTheOwnerRefuses)
{
    Frame f;
    ImageList hot;
    ASSERT_TRUE(hot.create(16, 15, ILC_COLOR32));
    // 48 pixels are three images of 16, one for each button picture, so a hot button is plain
    // yellow whatever its normal colour.
    QImage yellow(48, 15, QImage::Format_RGB32);
    yellow.fill(QColor(255, 255, 0));
    hot.add(yellow);
    f.bar.setHotImageList(hot);

    Input::move(f.bar.handle(), f.centre(0));
    EXPECT_EQ(f.bar.getHotItem(), 0);
    ASSERT_EQ(f.frame.hot.size(), 1u);
    // ID 0 stands for no item: entering has no old one, leaving has no new one, and a move between
    // buttons carries neither the entering nor the leaving flag.
    EXPECT_EQ(f.frame.hot[0].idOld, 0u);
    EXPECT_EQ(f.frame.hot[0].idNew, kDeviceTree);
    EXPECT_EQ(f.frame.hot[0].flags, HICF_MOUSE | HICF_ENTERING);
    EXPECT_EQ(Pixels::ofClient(f.bar.handle()).at(f.centre(0)), rgb(255, 255, 0));

    Input::move(f.bar.handle(), f.centre(1));
    EXPECT_EQ(f.bar.getHotItem(), 1);
    EXPECT_EQ(f.frame.hot.back().flags, HICF_MOUSE);
    EXPECT_EQ(Pixels::ofClient(f.bar.handle()).at(f.centre(0)), kRed);

    f.frame.refuseHot = true;
    // The frame answers 1 this time, so button 1 stays hot although the pointer is over button 3.
    Input::move(f.bar.handle(), f.centre(3));
    EXPECT_EQ(f.bar.getHotItem(), 1);
    f.frame.refuseHot = false;
    Input::move(f.bar.handle(), f.centre(2));  // the separator
    EXPECT_EQ(f.bar.getHotItem(), -1);
    EXPECT_EQ(f.frame.hot.back().idNew, 0u);
    EXPECT_EQ(f.frame.hot.back().flags, HICF_MOUSE | HICF_LEAVING);

    // Without the flat style nothing is hot.
    Frame raised(0);
    Input::move(raised.bar.handle(), raised.centre(0));
    EXPECT_EQ(raised.bar.getHotItem(), -1);
}

TEST(ToolBar, TipsAskTheBarThenItsOwnerForTheirText)
{
    // Declared before the frame so that the tip's delays run on the manual clock from the start
    // and the service outlives the windows using it.
    ManualTimerService timers;
    Frame f;
    ASSERT_NE(f.bar.toolTips(), nullptr);
    // A tip control without TTS_ALWAYSTIP shows tips only for an active window, so activation is
    // awaited before the pointer moves.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.frame.widget()));
    struct Case {
        int button;
        QString tip;
    };
    // Button 0 gets its text from the bar and button 1 from the frame. Nobody answers for button
    // 3, so no text is shown.
    const Case cases[] = {{0, "设备浏览"}, {1, "地图"}, {3, ""}};
    for (const Case& c : cases) {
        Input::move(f.bar.handle(), Point{f.centre(c.button).x, 5});
        Input::move(f.bar.handle(), f.centre(c.button));
        timers.advance(1000);
        EXPECT_EQ(f.bar.toolTips()->shownText(), c.tip) << c.button;
        f.bar.toolTips()->pop();
        // This point is right of and below the bar. Leaving it and letting the time run keeps one
        // case's tip or delay from affecting the next.
        Input::move(f.bar.handle(), Point{200, 60});
        timers.advance(1000);
    }
    // The bar was asked at least once for each of the three buttons, also where the text came from
    // the frame or from nobody.
    EXPECT_GE(f.bar.reflected, 3);
}

// The base is built with docked = false, because the bar becomes a child of the rebar instead of a
// dock bar.
struct Banded : Frame {
    ReBar rebar;
    explicit Banded(std::uint32_t ctrlStyle) : Frame(ctrlStyle, false)
    {
        EXPECT_TRUE(rebar.create(frame.handle()));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(QColor(255, 0, 255));
        EXPECT_TRUE(rebar.addBar(&bar, QString(), picture, RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP));
        BandInfo info;
        // Only the fields named in the mask are taken over, so the picture and style given to
        // addBar() stay.
        info.mask = RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_IDEALSIZE;
        // The smallest child width, 300, is larger than the 77 the buttons need, so a test can
        // tell this limit from the bar's own size.
        info.minChild = Size{300, 22};
        info.cx = info.cxIdeal = 230;
        EXPECT_TRUE(rebar.setBandInfo(0, info));
        frame.recalcLayout();
    }
};

TEST(ReBar, TheBandGivesItsBarTheWidthAfterTheGripper)
{
    Banded b(TBSTYLE_FLAT | TBSTYLE_TRANSPARENT);
    EXPECT_EQ(b.bar.getParent(), b.rebar.handle());
    EXPECT_EQ(b.rebar.getBandCount(), 1);
    EXPECT_FALSE(b.rebar.addBar(&b.bar));  // one band
    const Rect rebar = b.frame.screenToClient(b.rebar.getWindowRect());
    EXPECT_EQ(rebar, (Rect{0, 0, 800, 22 + 2 * ReBar::kPad + 1}));  // and the border line below
    EXPECT_EQ(b.frame.screenToClient(b.view.getWindowRect()).top, rebar.bottom);
    // The bar starts after the gripper and one pad down, and fills the band to the frame's right
    // edge at 800.
    EXPECT_EQ(b.rebar.screenToClient(b.bar.getWindowRect()), (Rect{ReBar::kGripper, ReBar::kPad, 800, ReBar::kPad + 22}));

    b.frame.moveWindow(0, 0, 500, 600);
    EXPECT_EQ(b.bar.getWindowRect().width(), 500 - ReBar::kGripper);
    b.frame.moveWindow(0, 0, 200, 600);
    EXPECT_EQ(b.bar.getWindowRect().width(), 300);  // not below the band's smallest child
}

TEST(ReBar, TheBackgroundPictureShowsThroughATransparentToolBar)
{
    struct Case {
        std::uint32_t style;
        std::uint32_t added;  // by modifyStyle() after creation, as a frame does
        ColorRef colour;
    };
    const Case cases[] = {
        {TBSTYLE_FLAT | TBSTYLE_TRANSPARENT, 0, rgb(255, 0, 255)},
        {TBSTYLE_FLAT, 0, sysColor(COLOR_BTNFACE)},
        {0, 0x8812, rgb(255, 0, 255)},
    };
    for (const Case& c : cases) {
        Banded b(c.style);
        // A style added later must work like one given at creation: the third case creates the bar
        // with 0 and still expects the picture behind it.
        b.bar.modifyStyle(0, c.added);
        b.bar.invalidate();
        const Pixels p = Pixels::ofWindow(b.rebar.handle());
        // Pixels are taken from the rebar, so bar positions are shifted by the gripper and the
        // pad. At 200 the point is past the last button, which ends at 77, and shows background
        // only.
        EXPECT_EQ(p.at(ReBar::kGripper + 200, ReBar::kPad + 10), c.colour);  // right of the buttons
        EXPECT_EQ(p.at(ReBar::kGripper + b.centre(0).x, ReBar::kPad + b.centre(0).y), kRed);
        EXPECT_EQ(p.at(1, 1), rgb(255, 0, 255));  // beside the gripper
    }
}

TEST(ReBar, TheToolBarCommandHidesTheBandAndChecksItsMenuItem)
{
    Banded b(TBSTYLE_FLAT);
    Menu menu;
    menu.appendMenu(MF_STRING, AFX_IDW_TOOLBAR, "&Tool bar");
    // The item's check mark is brought up to date when the menu is about to open, so that message
    // is sent before each look at the state.
    auto checked = [&] {
        sendMessage(b.frame.handle(), WM_INITMENUPOPUP, menu.handle(), 0);
        return (menu.getMenuState(AFX_IDW_TOOLBAR, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    EXPECT_TRUE(checked());
    sendMessage(b.frame.handle(), WM_COMMAND, AFX_IDW_TOOLBAR, 0);
    EXPECT_FALSE(b.bar.isWindowVisible());
    // With its only band hidden the rebar takes no height and the view moves up to the top.
    EXPECT_EQ(b.frame.screenToClient(b.view.getWindowRect()).top, 0);
    EXPECT_FALSE(checked());
    // The item must stay enabled while the bar is hidden, since the same command brings it back.
    EXPECT_EQ(menu.getMenuState(AFX_IDW_TOOLBAR, MF_BYCOMMAND) & MF_GRAYED, 0u);
    sendMessage(b.frame.handle(), WM_COMMAND, AFX_IDW_TOOLBAR, 0);
    EXPECT_TRUE(checked());
    EXPECT_EQ(b.frame.screenToClient(b.view.getWindowRect()).top, 22 + 2 * ReBar::kPad + 1);
}

}  // namespace
