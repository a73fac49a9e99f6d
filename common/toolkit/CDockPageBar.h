#pragma once
// The tabbed docking bar that holds a program's side panes. Its client area
// shows one of several page windows; a docked bar has a caption band on top
// (the shown page's title and a close button) and, with two or more pages,
// a tab strip at the bottom. It is dragged by its caption (its own dock
// context, CDockPageBarContext) to an edge of the frame, an edge of the
// frame's view or beside another page bar, and parked in the frame's
// auto-hide strip by the pin square at its top-left corner.
//
// Pages belong to their creators: the bar only shows, hides and re-parents
// them. GUI thread only.

#include <QIcon>
#include <QString>
#include <memory>
#include <vector>

#include "toolkit/CMyButton.h"
#include "toolkit/CSizingControlBar.h"
#include "ui/Dc.h"
#include "ui/DockContext.h"

class CDockPageBar;

// One page of a bar: its window, tab text and icon.
struct CPageItem {
    ui::Wnd* window = nullptr;
    QString caption;
    QIcon icon;
    int tabWidth = 0;  // wanted: text width + 9, + 18 with an icon
    ui::Rect tabRect;  // window coordinates of the bar
};

// Drags a page bar. Over another docked page bar (mode 8), over the frame's
// view (mode 2) or in the bands just outside the view or the frame (mode
// 4), the side band under the pointer (16 pixels left and right, 32 top and
// bottom) chooses a drop rectangle along that side; elsewhere the bar
// floats where it is dropped.
class CDockPageBarContext : public ui::DockContext {
public:
    static constexpr unsigned kModeView = 2;
    static constexpr unsigned kModeOuter = 4;
    static constexpr unsigned kModeBeside = 8;
    static constexpr unsigned kSideLeft = 0x100;
    static constexpr unsigned kSideRight = 0x200;
    static constexpr unsigned kSideTop = 0x400;
    static constexpr unsigned kSideBottom = 0x800;

    explicit CDockPageBarContext(CDockPageBar& owner);

    void startDrag(ui::Point pt) override;
    // Runs the drag until the drop or a cancel (Esc, right button, loss of
    // the capture).
    virtual void RunDragLoop();
    virtual void DragTo(ui::Point pt);
    virtual void DropBar();

    void move(ui::Point pt) override { DragTo(pt); }
    void endDrag() override { DropBar(); }
    void drawFocusRect() override;

    bool dropOnSelf = false;
    unsigned dropMode = 0;  // mode | side
    CDockPageBar* dropBar = nullptr;
    ui::Rect dropRect;
    bool dropRectValid = false;

private:
    CDockPageBar& pageBar_;
};

class CDockPageBar : public CSizingControlBar {
public:
    static constexpr ui::LResult kHitClose = 27;
    static constexpr ui::LResult kHitPin = 22;
    static constexpr ui::LResult kHitTabs = 25;
    static constexpr ui::LResult kHitCaption = 24;
    static constexpr int kTabStrip = 24;
    static constexpr int kTabIcon = 16;  // a tab's icon is drawn at this size

    CDockPageBar();
    ~CDockPageBar() override;

    // Adds a page: the window becomes a child of the bar.
    bool AddPage(ui::Wnd* window, const QString& caption, const QIcon& icon = {});
    // Renames a page (after a change of language); its tab takes the new
    // caption's width.
    void SetPageTitle(ui::Wnd* window, const QString& caption);
    // Takes a page out (the window is hidden, not destroyed); the frame
    // hides a bar left without pages.
    void RemovePage(ui::Wnd* window);
    void ActivatePage(ui::Wnd* window);
    // Docks on any side, whatever the style asked.
    void EnableDocking(std::uint32_t style);
    virtual void LayoutPages();

    void onUpdateCmdUI(ui::FrameWnd* target, bool disableIfNoHandler) override;
    void PaintCaption(ui::Dc& dc, const ui::Rect& client) override;
    void CalcClientArea(ui::Rect& r, unsigned dockBarID) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    int PageCount() const { return static_cast<int>(pages.size()); }
    CPageItem* Page(int index) const;
    int PageOf(const ui::Wnd* window) const;
    // The page bar's font ("Tahoma", 8.5 points).
    static ui::LogFont BarFont();
    // Shortens text to fit width: 2 characters at a time, at most 10 times,
    // then (once shortened) 2 more and "...".
    static QString FitCaption(const ui::Dc& dc, const QString& text, int width);
    // The width a tab wants for the caption and icon.
    int TabWidthOf(const QString& caption, const QIcon& icon) const;

    int captionHeight = 20;
    // A tab is its caption's text width + tabMargin pixels wide, + the
    // icon's share when it has one (programs differ).
    int tabMargin = 9;
    int tabIconWidth = 18;
    std::vector<std::unique_ptr<CPageItem>> pages;
    int activePage = -1;
    bool hasFocus = false;
    QString captionText;
    CCloseButton closeButton;
    CStudButton pinButton;
    ui::LogFont barFont;

    // Window coordinates of the tab strip and the caption band (hit test).
    ui::Rect TabStripRect() const;
    ui::Rect CaptionBandRect() const;
    // Where a tab's caption is drawn: 3 pixels in from the tab's left and 2
    // from its right, after the icon (16 pixels and a gap of 2) when the tab
    // has one and is wider than the icon. The width a tab wants leaves room
    // for the whole caption here.
    ui::Rect TabTextRect(const CPageItem& page) const;

protected:
    std::unique_ptr<ui::DockContext> createDockContext() override;
    void SelectPage(int index);
    void RecalcFrame();

private:
    void RunTabDrag();
    void Park();
    void Paint();
};
