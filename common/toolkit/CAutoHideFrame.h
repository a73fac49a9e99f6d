#pragma once
// A frame whose docked page bars can be parked. A parked bar disappears and
// its pages are listed on a thin strip along the frame edge it was docked
// at; pointing at (or clicking) a page on the strip slides a window out of
// the strip showing that page, which slides back once the pointer has left
// it and the strip. The slide-out window's pin puts the bar back.
//
// CAutoHideFrame owns the four strips (CAutoHideBar); each strip owns one
// CHideItem per parked bar, which owns the slide-out window (CAHFloatWnd)
// and one CHidePageItem per page. The slide runs on window timers of the
// slide-out window: 2 slides out (every 5 ms), 1 slides back (every 5 ms),
// 5 watches for the pointer leaving (every 200 ms). GUI thread only.

#include <QString>
#include <memory>
#include <vector>

#include "toolkit/CDockPageBar.h"
#include "ui/FrameWnd.h"

class CAutoHideBar;
class CHideItem;

// One page of a parked bar.
struct CHidePageItem : CPageItem {
    bool showsText = false;  // the caption is drawn on the strip
    ui::Rect slideRect;      // the slide window when this page was last shown (frame client coordinates)
};

// The slide-out window of a parked bar.
class CAHFloatWnd : public ui::Wnd {
public:
    static constexpr unsigned kTimerSlideIn = 1;
    static constexpr unsigned kTimerSlideOut = 2;
    static constexpr unsigned kTimerWatch = 5;
    static constexpr ui::LResult kHitClose = 23;
    static constexpr ui::LResult kHitPin = 22;
    static constexpr ui::LResult kHitCaption = 26;

    bool Create(ui::Wnd& parent, const ui::Rect& rect, CHideItem& owner);
    // Moves the window one step of the slide (slideStep) from finalRect
    // towards its strip and shows it.
    void Step();
    // Stops the slide and hides the window.
    void Stop();
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    CCloseButton closeButton;
    CStudButton pinButton;
    ui::Rect captionRect;  // window coordinates
    ui::Rect finalRect;    // frame client coordinates
    int slideStep = 5;
    int slideSteps = 6;
    bool sliding = false;
    unsigned slideTimer = 0;
    bool overTab = false;
    CHideItem* ownerItem = nullptr;
    CHidePageItem* shownPage = nullptr;
    std::uint32_t side = 0;  // the strip's CBRS_ALIGN_* style
    ui::LogFont font = CDockPageBar::BarFont();
    QString caption = QStringLiteral("AutoHideFloatWnd");
    bool active = false;

private:
    ui::LResult HitTest(ui::Point screen) const;
    void PaintFrame();
    bool UpdateButtons(ui::Point screen, bool down);
};

// One parked bar on its strip.
class CHideItem {
public:
    CHideItem(CAutoHideBar& strip, CDockPageBar& bar);
    ~CHideItem();
    CHideItem(const CHideItem&) = delete;
    CHideItem& operator=(const CHideItem&) = delete;

    // Lays the item out from `along` (strip client coordinates) and returns
    // where it ends.
    int Layout(int along);
    void Draw(ui::Dc& dc) const;
    // Slides page i out of the strip.
    void SlideOut(int i);
    // Gives the pages back to the bar and shows it again.
    void Restore();
    // The page whose entry holds the strip client point, or -1.
    int PageAt(ui::Point client) const;

    ui::Rect itemRect;  // strip client coordinates
    CDockPageBar* bar;
    CAHFloatWnd slideWnd;
    std::vector<std::unique_ptr<CHidePageItem>> pageItems;
    ui::Rect barRect;  // frame client coordinates
    std::uint32_t side;
    int activePage = -1;
    CAutoHideBar* strip;
};

// One strip along a frame edge.
class CAutoHideBar : public ui::ControlBar {
public:
    static constexpr std::uint32_t kHoldsItems = 0x10000000;
    // Posted by a slide window's pin: lParam is the CHideItem to restore.
    static constexpr ui::MsgId kMsgRestore = ui::WM_USER + 0x127;

    bool Create(ui::FrameWnd& frame, std::uint32_t style, unsigned id);
    // Parks the bar here: hides it and lists its pages.
    void ParkBar(CDockPageBar* bar);
    // Puts the item's bar back, drops the items left without pages and
    // lays the frame out again.
    void RestoreItem(CHideItem* item);
    CHideItem* ItemOf(const ui::Wnd* pageWindow) const;
    ui::FrameWnd* Frame() const;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    std::vector<std::unique_ptr<CHideItem>> items;
    ui::Size stripSize;
    ui::LogFont stripFont;
    CHideItem* hotItem = nullptr;
    std::uint32_t stripStyle = 0;

private:
    void LayoutItems();
    void Paint();
    void PointerAt(ui::Point client);
    void ReleaseAll();
};

class CAutoHideFrame : public ui::FrameWnd {
public:
    static constexpr unsigned kStripTop = 0xE82B;
    static constexpr unsigned kStripBottom = 0xE82C;
    static constexpr unsigned kStripLeft = 0xE82D;
    static constexpr unsigned kStripRight = 0xE82E;

    CAutoHideFrame();
    ~CAutoHideFrame() override;

    // Makes the four strips (once) and lets bars dock on every side; the
    // argument is not used. Throws std::runtime_error when a strip cannot
    // be made.
    void EnableDocking(std::uint32_t style);
    // A strip holds a parked bar with this page.
    bool IsBarHidden(const ui::Wnd* pageWindow) const;
    // Puts back the parked bar holding this page; nothing when none does.
    void ShowHiddenBar(const ui::Wnd* pageWindow);
    CAutoHideBar* Strip(unsigned id) const;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    std::vector<std::unique_ptr<CAutoHideBar>> strips_;
};
