/*
 * Builds the whole docking scene in its constructor, so a test only declares one object and then
 * measures. The frame comes first, then the view, the bars and their docking, and last the pages,
 * because each step needs the windows made before it. After a change a test calls `layout` before
 * it reads positions with `inFrame`.
 */
#pragma once
// The frame the page-bar tests run on: an auto-hide frame of 1000 x 700 at
// (100, 100) with a view, docking three page bars the way the Client's main
// frame does: 50000 (two pages) and 50001 (two pages) on the left, 50002
// (two pages) at the bottom.

#include <QCoreApplication>
#include <array>
#include <memory>

#include "toolkit/CAutoHideFrame.h"
#include "toolkit/Skin.h"
#include "ui/WindowClass.h"
#include "ui/testing/PumpUntil.h"

struct PageBarFrame {
    CAutoHideFrame frame;
    ui::Wnd view;
    std::array<ui::Wnd, 6> pages;  // 0, 1 in 50000; 2, 3 in 50001; 4, 5 in 50002
    std::array<CDockPageBar, 3> bars;

    PageBarFrame()
    {
        ui::WindowClass pane;
        pane.name = QStringLiteral("TarvoPageBarTestPane");
        pane.background = ui::rgb(255, 255, 255);
        ui::WindowClass::registerClass(pane);
        // EXPECT and not ASSERT, because ASSERT returns from the function, which gtest does not
        // allow in a constructor.
        EXPECT_TRUE(frame.createFrame("pages", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{100, 100, 1100, 800}));
        EXPECT_TRUE(view.create("TarvoPageBarTestPane", "", ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{}, frame.handle(),
                                static_cast<int>(ui::AFX_IDW_PANE_FIRST)));
        frame.setActiveView(&view);
        frame.EnableDocking(ui::CBRS_ALIGN_ANY);
        const ui::Size sizes[] = {{260, 100}, {260, 100}, {100, 200}};
        for (unsigned i = 0; i < 3; ++i) {
            CDockPageBar& bar = bars[i];
            EXPECT_TRUE(bar.CreateBarWithSize("", &frame, sizes[i], true, 50000 + i,
                                              ui::WS_CHILD | ui::WS_VISIBLE | ui::CBRS_TOP | ui::CBRS_BORDER_BOTTOM));
            bar.setBarStyle(bar.getBarStyle() | ui::CBRS_TOOLTIPS | ui::CBRS_FLYBY | ui::CBRS_SIZE_DYNAMIC);
            bar.EnableDocking(ui::CBRS_ALIGN_ANY);
        }
        frame.dockControlBar(&bars[2], ui::AFX_IDW_DOCKBAR_BOTTOM);
        const ui::Rect left{0, 200, 200, 300};
        frame.dockControlBar(&bars[0], ui::AFX_IDW_DOCKBAR_LEFT, &left);
        frame.dockControlBar(&bars[1], ui::AFX_IDW_DOCKBAR_LEFT, &left);
        for (CDockPageBar& bar : bars) frame.showControlBar(&bar, true, false);
        const char* captions[] = {"PTZ", "分组浏览", "设备浏览", "电子地图浏览", "日志列表", "报警列表"};
        const int icons[] = {72, 67, 60, 71, 69, 56};
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(pages[static_cast<std::size_t>(i)].create("TarvoPageBarTestPane", "", ui::WS_CHILD, ui::Rect{},
                                                                  frame.handle(), 100 + i));
            // i / 2 deals the pages out in pairs: 0 and 1 go to bar 0, 2 and 3 to bar 1, 4 and 5
            // to bar 2.
            bars[static_cast<std::size_t>(i / 2)].AddPage(&pages[static_cast<std::size_t>(i)],
                                                          QString::fromUtf8(captions[i]), LoadSkinIcon(icons[i]));
        }
        layout();
    }
    // The window is destroyed in the body, while the bars, pages and view are still alive; the
    // members themselves go only afterwards.
    ~PageBarFrame() { frame.destroyWindow(); }

    // Part of the layout can still be pending when `recalcLayout` returns, so this pumps until
    // none is left and then lets the remaining events through. Positions read earlier could be
    // stale.
    void layout()
    {
        frame.recalcLayout();
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return !frame.layoutPending(); }));
        QCoreApplication::processEvents();
    }
    // Goes through screen coordinates, so it works for a window at whatever depth below the frame.
    ui::Rect inFrame(const ui::Wnd& w) const { return frame.screenToClient(w.getWindowRect()); }
};
