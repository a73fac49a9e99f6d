/*
 * Drives push, check and radio buttons, the progress bar and the caption with simulated input,
 * then checks the messages their parent receives and the pixels they paint. The fixture starts the
 * application and opens a logging parent window; each test makes its controls as locals, so they
 * are gone before TearDown ends the framework. Clicks are counted from the parent's WM_COMMAND
 * entries, looks from snapshots taken after updateWindow has forced the painting.
 */
#include "panekit/LXButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "panekit/LXApp.h"
#include "panekit/LXProgressCtrl.h"
#include "ui/Messages.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

namespace {

using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(parent_.create("ButtonParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 300, 200},
                                   ui::WindowHandle::None));
    }
    void TearDown() override { app_.ExitInstance(); }

    // Made by the six-argument Create: control ID 0.
    template <class B>
    void make(B& b)
    {
        ASSERT_EQ(b.Create(0, nullptr, u"ignored", ui::WS_VISIBLE, LXRect(10, 10, 100, 24), parent_.handle()), 1);
    }
    // Counts the WM_COMMAND entries that came from one control. All of them have ID 0, so w is 0
    // for each and only the handle in l tells them apart. The cast through 32 unsigned bits keeps
    // the handle from being sign-extended, which would spoil the comparison.
    int commands(const LXWindow& from) const
    {
        int n = 0;
        for (const auto& e : parent_.only(ui::WM_COMMAND))
            if (e.w == 0 && e.l == static_cast<ui::LParam>(static_cast<std::uint32_t>(from.GetHwnd()))) ++n;
        return n;
    }

    LXApp app_;
    MessageLog parent_;
};

TEST_F(ButtonTest, ClicksNotifyTheParentOnEveryRelease)
{
    LXButton push;
    make(push);
    Input::click(push.GetHwnd(), {10, 10});
    EXPECT_EQ(commands(push), 1);
    Input::press(push.GetHwnd(), {10, 10});
    EXPECT_TRUE(push.IsPressed());
    Input::release(push.GetHwnd(), {250, 150});  // released outside: still a click
    EXPECT_EQ(commands(push), 2);
    Input::dblClick(push.GetHwnd(), {10, 10});
    // The second press of a double click is posted, not sent, so the queue has to be emptied
    // before counting.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(commands(push), 4);  // release, posted press, release
}

TEST_F(ButtonTest, CheckAndRadioButtonsTakeTheirClicks)
{
    LXCheckButton check;
    make(check);
    // Two presses toggle the box on and off again, so it ends at 0 while the parent still hears of
    // both.
    Input::dblClick(check.GetHwnd(), {5, 10});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(check.GetCheck(), 0);  // toggled twice
    EXPECT_EQ(commands(check), 2);

    LXRadioButton radio;
    make(radio);
    Input::click(radio.GetHwnd(), {5, 10});
    Input::click(radio.GetHwnd(), {5, 10});
    EXPECT_EQ(radio.GetCheck(), 1);  // never clears itself
    EXPECT_EQ(commands(radio), 2);
}

TEST_F(ButtonTest, StatesAndLooks)
{
    LXButton push;
    make(push);
    push.updateWindow();
    Pixels p = Pixels::ofClient(push.GetHwnd());
    // One colour in the whole inner area means that no text was drawn, although Create was given a
    // caption.
    EXPECT_EQ(p.colours(ui::Rect{2, 2, 98, 22}), 1);  // no caption until the text is set
    EXPECT_EQ(p.at(50, 5), 0xE0E0E0u);
    EXPECT_EQ(p.at(0, 5), 0xC8C8C8u);
    push.SetWindowTextW(u"OK");
    push.updateWindow();
    EXPECT_GT(Pixels::ofClient(push.GetHwnd()).colours(ui::Rect{2, 2, 98, 22}), 1);
    // Hovering changes both the border at (0, 5) and the face at (5, 5). The snapshot has to be
    // taken anew, as p still holds the earlier picture.
    Input::send(push.GetHwnd(), ui::WM_MOUSEMOVE, {5, 5});
    push.updateWindow();
    p = Pixels::ofClient(push.GetHwnd());
    EXPECT_EQ(p.at(0, 5), 0xEB8318u);
    EXPECT_EQ(p.at(5, 5), 0xF2EFEAu);
    push.SendMessageW(ui::WM_ENABLE, 2, 0);  // anything but 1 disables
    EXPECT_TRUE(push.IsDisabled());
    push.SendMessageW(ui::WM_ENABLE, 1, 0);
    EXPECT_FALSE(push.IsDisabled());

    LXCheckButton check;
    make(check);
    // The 0 is not the new state, which GetCheck reports as 1.
    EXPECT_EQ(check.SetCheck(1), 0);
    EXPECT_EQ(check.GetCheck(), 1);
    check.updateWindow();
    const Pixels box = Pixels::ofClient(check.GetHwnd());
    EXPECT_EQ(box.at(90, 2), 0xF0F0F0u);
    EXPECT_GT(box.colours(ui::Rect{4, 4, 20, 20}), 1);  // the box picture
}

TEST_F(ButtonTest, ProgressFillsItsShareOfTheWidth)
{
    struct Case {
        int range, pos;
        int filledRight;  // -1: nothing filled
    };
    // The filled width is 200 * pos / range, rounded down: 1 of 3 gives 66. A position beyond the
    // range is held at the full 200, and a range of 0 fills nothing and must not divide.
    const Case cases[] = {{100, 50, 100}, {100, 150, 200}, {0, 50, -1}, {3, 1, 66}};
    for (const Case& c : cases) {
        LXProgressCtrl bar;
        ASSERT_EQ(bar.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 200, 16), parent_.handle()), 1);
        bar.SetRange(c.range);
        bar.SetPos(c.pos);
        bar.updateWindow();
        const Pixels p = Pixels::ofClient(bar.GetHwnd());
        const ui::Rect filled = p.extentOf(0xCC7A00);
        if (c.filledRight < 0) {
            EXPECT_EQ(p.count(ui::Rect{0, 0, 200, 16}, 0xCC7A00), 0);
        } else {
            EXPECT_EQ(filled, (ui::Rect{0, 0, c.filledRight, 16})) << c.pos;
        }
        // The last column shows the fill colour only when the bar is full, and the track colour
        // otherwise.
        EXPECT_EQ(p.at(199, 8), c.filledRight == 200 ? 0xCC7A00u : 0xE0E0E0u);
    }
}

// Draw changes r from the area it is given into the underline's rectangle, which the checks then
// read. The rectangle is therefore made afresh for each text.
TEST_F(ButtonTest, CaptionUnderlinesItsText)
{
    ui::MemDc image(400, 100, 0xFFFFFF);
    LXDC dc(&image);
    for (const char16_t* text : {u"T", u"A rather longer heading text"}) {
        LXRect r(10, 10, 390, 90);
        LXCaptionCtrl::Draw(&dc, r, text, 0x0000FF);
        LXFont font;
        // Has to match the font that Draw uses, or the measured extent would not fit the line's
        // position and width.
        font.CreateFontW(17, 0, 900, u"Terminal", false, 0, 0, false, false, 0, 4, 0, 0, 0x22);
        dc.SelectObject(font);
        const LXSize extent = dc.GetTextExtent(text);
        EXPECT_EQ(r.top, 10 + extent.cy + 5);
        EXPECT_EQ(r.Height(), 3);
        // The line is 150 wide unless the text plus 20 exceeds that; then it is the text plus 50.
        // An extent of 130 still gives 150, while 140 gives 190.
        EXPECT_EQ(r.Width(), extent.cx + 20 > 150 ? extent.cx + 50 : 150);
        EXPECT_EQ(image.getPixel(r.left + 1, r.top + 1), 0x0000FFu);
    }
}

}  // namespace
