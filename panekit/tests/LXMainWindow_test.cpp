/*
 * Drives a real main window with non-client mouse messages and checks what its caption boxes,
 * painting, shadow and zooming do. Box rectangles are relative to the window while the messages
 * carry screen positions, so clickBox adds the window's origin each time. Every test therefore
 * creates and shows its window before asking for a box.
 */
#include "panekit/LXMainWindow.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "panekit/LXApp.h"
#include "ui/Messages.h"
#include "ui/SystemMetrics.h"
#include "ui/testing/Pixels.h"

namespace {

using ui::testing::Pixels;

class LXMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { app_.InitInstance(nullptr, nullptr, nullptr, 1); }
    void TearDown() override { app_.ExitInstance(); }

    // A press and release on a box, as the non-client mouse messages bring
    // it (screen coordinates).
    static void clickBox(LXMainWindow& w, const LXRect& box)
    {
        const LXRect window = w.getWindowRect();
        const ui::LParam at = ui::makeLParam(window.left + box.left + box.Width() / 2, window.top + box.top + box.Height() / 2);
        w.SendMessageW(ui::WM_NCMOUSEMOVE, 0, at);
        w.SendMessageW(ui::WM_NCLBUTTONDOWN, 0, at);
        w.SendMessageW(ui::WM_NCLBUTTONUP, 0, at);
    }
    LXApp app_;
};

TEST_F(LXMainWindowTest, CloseBoxEndsTheLoopWithZero)
{
    LXMainWindow w;
    ASSERT_EQ(w.Create(), 1);
    w.SetWindowTextW(u"main");
    w.Show(ui::SW_SHOW);
    const ui::WindowHandle h = w.GetHwnd();
    EXPECT_EQ(w.GetCaptionHeight(), ui::getSystemMetrics(ui::SM_CYCAPTION));
    // Boxes are one and a half captions wide: a caption of 30 would give 45.
    EXPECT_EQ(w.GetCloseBox().Width(), w.GetCaptionHeight() * 3 / 2);
    // Queued before Exec because Exec blocks; the click then runs inside the loop. The handle was
    // saved earlier, as the window is gone afterwards while w itself still exists.
    QTimer::singleShot(0, [&] { clickBox(w, w.GetCloseBox()); });
    EXPECT_EQ(app_.Exec(), 0);
    EXPECT_FALSE(ui::isWindow(h));
}

TEST_F(LXMainWindowTest, PaintsItsCaptionAndHoveredBox)
{
    LXMainWindow w;
    ASSERT_EQ(w.Create(), 1);
    w.Show(ui::SW_SHOW);
    const LXRect box = w.GetCloseBox();
    const LXRect window = w.getWindowRect();
    w.SendMessageW(ui::WM_NCMOUSEMOVE, 0, ui::makeLParam(window.left + box.left + 3, window.top + box.top + 3));
    w.updateWindow();
    const Pixels p = Pixels::ofWindow(w.GetHwnd());
    // Close to the box's corner, so the hover colour is read and not the sign in the middle.
    EXPECT_EQ(p.at(box.left + 2, box.top + 2), 0x2740D4u);
    EXPECT_EQ(p.at(w.GetMinBox().left - 20, box.top + 2), 0xFFFFFFu);     // the band
    EXPECT_EQ(p.at(window.Width() / 2, window.Height() / 2), 0xF0F0F0u);  // the client area
}

TEST_F(LXMainWindowTest, MinimiseHidesTheShadowWithoutMoving)
{
    LXMainWindow w;
    // Asked for before Create, and the shadow exists once Create returns. It reaches 10 pixels
    // beyond the window on each side.
    w.ShowShadow(true);
    ASSERT_EQ(w.Create(), 1);
    ASSERT_NE(w.GetShadow(), nullptr);
    w.Show(ui::SW_SHOW);
    LXRect s;
    w.GetShadow()->GetWindowRect(s);
    const LXRect before = w.getWindowRect();
    EXPECT_EQ(s, LXRect(before.left - 10, before.top - 10, before.right + 10, before.bottom + 10));
    clickBox(w, w.GetMinBox());
    EXPECT_TRUE(w.isIconic());
    EXPECT_FALSE(w.GetShadow()->isWindowVisible());
    w.Show(ui::SW_RESTORE);
    EXPECT_EQ(LXRect(w.getWindowRect()), before);
}

TEST_F(LXMainWindowTest, NoZoomWithoutAThickFrame)
{
    LXMainWindow w;
    ASSERT_EQ(w.Create(), 1);
    w.Show(ui::SW_SHOW);
    // Without the thick frame neither a caption double click nor the maximise box may zoom. With
    // the style back, the same box zooms and then restores.
    w.modifyStyle(ui::WS_THICKFRAME, 0);
    w.SendMessageW(ui::WM_NCLBUTTONDBLCLK, static_cast<ui::WParam>(ui::HTCAPTION), 0);
    EXPECT_FALSE(w.isZoomed());
    clickBox(w, w.GetMaxBox());
    EXPECT_FALSE(w.isZoomed());
    w.modifyStyle(0, ui::WS_THICKFRAME);
    clickBox(w, w.GetMaxBox());
    EXPECT_TRUE(w.isZoomed());
    clickBox(w, w.GetMaxBox());
    EXPECT_FALSE(w.isZoomed());
}

}  // namespace
