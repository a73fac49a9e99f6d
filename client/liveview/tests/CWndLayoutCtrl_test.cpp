// The layout picker: cells, selection by click, counts.

#include <gtest/gtest.h>

#include "client/liveview/CWndLayoutCtrl.h"
#include "ui/WindowClass.h"

namespace client {
namespace {

TEST(CWndLayoutCtrl, CellsClicksAndCounts)
{
    ui::Wnd parent;
    ASSERT_TRUE(parent.create(QStringLiteral("LayoutParent"), QString(), ui::WS_POPUP, {0, 0, 300, 100}, ui::WindowHandle::None));
    ui::Wnd control;
    ASSERT_TRUE(control.create(QStringLiteral("LayoutStatic"), QString(), ui::WS_CHILD | ui::WS_VISIBLE, {10, 10, 212, 40},
                               parent.handle(), 1300));
    const ui::WindowHandle h = control.handle();
    // The window must outlive the plain wrapper, which lets go of it so that the picker can
    // subclass the same handle.
    control.detach();
    CWndLayoutCtrl picker;
    ASSERT_TRUE(picker.SubclassWindow(h));
    picker.CalcLayoutRects();
    // Cells repeat every 20 pixels and are 19 wide: cell i starts at 1 + 20 * i, so cell 9 spans
    // 181 to 200.
    EXPECT_EQ(picker.CellRect(0), (ui::Rect{1, 1, 20, 29}));
    EXPECT_EQ(picker.CellRect(9), (ui::Rect{181, 1, 200, 29}));
    // The count before anything has been selected.
    EXPECT_EQ(picker.IndexToCount(), 4);
    picker.CountToIndex(12);
    EXPECT_EQ(picker.SelectedIndex(), 1);
    picker.CountToIndex(36);
    EXPECT_EQ(picker.IndexToCount(), 36);
    // Cell 6 spans 121 to 140, so x = 125 hits it. x = 205 is past cell 9's edge at 200 and leaves
    // the selection alone.
    ui::sendMessage(h, ui::WM_LBUTTONDOWN, 0, ui::makeLParam(125, 10));  // cell 6
    EXPECT_EQ(picker.IndexToCount(), 20);
    ui::sendMessage(h, ui::WM_LBUTTONDOWN, 0, ui::makeLParam(205, 10));  // outside every cell
    EXPECT_EQ(picker.IndexToCount(), 20);
    ui::destroyWindow(parent.handle());
}

}  // namespace
}  // namespace client
