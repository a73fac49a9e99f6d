#pragma once
// A dockable bar in place of the frame's window menu: one flat title per
// top-level entry of the program's menu 128. A click on a title, its Alt
// mnemonic, or Alt / F10 followed by the arrow keys opens the entry's
// popup below (or beside) the title, with the frame as owner so that its
// menu manager draws it. While a popup is open the mouse and the left and
// right arrows move from title to title: the bar sees the popup's input
// through the menu input filter, cancels the popup (WM_CANCELMODE to the
// main window) and its loop opens the next one.
//
// The frame offers every message to TranslateFrameMessage() before it
// dispatches it. GUI thread only.

#include <memory>
#include <vector>

#include "toolkit/CMenuButton.h"
#include "ui/ControlBar.h"
#include "ui/Menu.h"

// Fonts and sizes of menu bars, made when the first bar is created and
// kept for the process.
extern ui::LogFont g_fontMenuHorz;  // the menu font
extern ui::LogFont g_fontMenuVert;  // the same turned by -900, "verdana": text running downwards
extern int g_cyMenuFont;            // the menu font's height
extern int g_cyMenu;                // a menu line: the larger of the menu height and a small icon
extern int g_cyTextMargin;          // (g_cyMenu - g_cyMenuFont) / 2

class CMenuBar : public ui::ControlBar {
public:
    static constexpr const char* kClassName = "TarvoMenuBar";
    static constexpr unsigned kBarId = 0xE806;
    static constexpr int kMenuId = 128;

    // Tracking states.
    static constexpr int kNone = 0;
    static constexpr int kButton = 1;  // a title selected by the keyboard, no popup
    static constexpr int kPopup = 2;   // a popup is open
    static constexpr int kHot = 3;     // a title lit by the mouse

    CMenuBar();
    ~CMenuBar() override;

    virtual const char* GetRuntimeClassName() const { return "CMenuBar"; }

    // Creates the bar as a child of the frame with the borders.
    bool Create(ui::WindowHandle parentFrame, const ui::Rect& borders = {});
    // Loads menu 128 (the ID given is not used) and builds the titles;
    // false when the program has no such menu.
    bool LoadMenuBar(int menuId = kMenuId);
    // The titles from the loaded menu, in menu order.
    bool InitItems();
    // Repaints and lays the frame (and a floating frame) out again.
    void RefreshBar();
    // True when the bar used the message (the frame then drops it).
    bool TranslateFrameMessage(ui::Msg& msg);
    ui::Menu* GetMenu() const { return m_hMenu.get(); }

    ui::Size calcFixedLayout(bool stretch, bool horz) override;
    ui::Size calcDynamicLayout(int length, unsigned mode) override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

    // The index of the first usable item at the client point, -1 for none;
    // an item's bottom edge belongs to it.
    int HitTestOnTrack(ui::Point client) const;
    // Lays the rows out: the number of rows for the width.
    int WrapItems(int count, int width);
    // Sets the tracking state and the current item, and repaints both.
    void UpdateBar(int state = kNone, int index = -1);
    // Opens the item's popup, and the next ones while the popup's input asks.
    void TrackPopupLoop(int index);
    // The popup's input while the loop runs; true eats it.
    bool OnMenuInput(const ui::Msg& msg);
    int GetNextOrPrevButton(int index, bool previous) const;
    // Docked at the left or right side.
    bool IsVertDocked() const;

    std::vector<std::unique_ptr<CMenuItem>> m_arrItem;
    std::unique_ptr<ui::Menu> m_hMenu;
    int m_nCurIndex = -1;
    int m_nTrackingState = kNone;
    bool m_bLoop = false;
    bool m_bIgnoreAlt = false;
    ui::Point m_ptMouse{-1, -1};
    std::uintptr_t m_nHoverTimer = 0;
    std::uint32_t m_dwSavedStyle = 0;
    int m_nMRUWidth = 32767;  // the row width of the floating bar, last committed

private:
    static constexpr std::uintptr_t kHoverTimerId = 1;
    static constexpr unsigned kHoverCheck_ms = 100;
    bool hasGripper() const;
    // Places the items in rows at their current wraps; the size they take.
    ui::Size placeInRows();
    // Places the items in one column; the size it takes.
    ui::Size placeInStack();
    // The items wrapped at the width and placed in rows.
    ui::Size rowsFor(int width);
    // Borders, gripper, the control bar's own minimum and the extra room.
    ui::Size finishLayout(ui::Size size, bool horz, bool stretch);
    void deleteItems();
    void drawGripper(ui::Dc& dc, const ui::Rect& window) const;
    void paint();
    void ncPaint();
    void mainWindowCancelMode() const;
};
