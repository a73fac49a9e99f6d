#pragma once
// The items of the menu bar: CMenuItem is what the bar lays out, hit-tests
// and draws; CMenuButton is one top-level entry of the frame's menu, shown
// by a CGuiMenuButton window while it is neither lit nor pressed, and
// drawn by the bar while it is. GUI thread only.

#include <QString>
#include <cstdint>

#include "toolkit/CGuiMenuButton.h"
#include "toolkit/GuiDrawLayer.h"
#include "ui/Dc.h"
#include "ui/Menu.h"

class CMenuBar;

class CMenuItem {
public:
    // Low byte of the state: what the bar may do with the item.
    static constexpr std::uint16_t kUsable = 0x0001;     // found by hit tests and keyboard moves
    static constexpr std::uint16_t kWrappable = 0x0002;  // may start a new row
    // High byte: how it shows and lies.
    static constexpr std::uint16_t kHot = 0x0100;
    static constexpr std::uint16_t kPressed = 0x0200;
    static constexpr std::uint16_t kHorizontal = 0x0400;
    static constexpr std::uint16_t kWrap = 0x1000;  // a new row starts after this item

    virtual ~CMenuItem() = default;

    // Draws the item into the bar's client area.
    virtual void Update(ui::Dc& dc) = 0;
    // Places the item at the point, across or downwards.
    virtual void Layout(ui::Point point, bool horizontal) = 0;
    // Opens the item's popup with the window as owner (or sends its command).
    virtual void TrackPopup(ui::WindowHandle owner) = 0;
    // Shows the item's button window as its state asks.
    virtual void Refresh() = 0;
    virtual void OnSysColorChange() = 0;

    bool IsUsable() const { return (m_state & kUsable) != 0; }
    bool IsWrappable() const { return (m_state & kWrappable) != 0; }
    bool IsWrap() const { return (m_state & kWrap) != 0; }
    void SetWrap(bool on) { m_state = on ? (m_state | kWrap) : (m_state & ~kWrap); }
    bool IsHorizontal() const { return (m_state & kHorizontal) != 0; }
    // The size as the item lies now.
    ui::Size GetSize() const { return IsHorizontal() ? m_sizeHorz : ui::Size{m_sizeHorz.cy, m_sizeHorz.cx}; }

    std::uint16_t m_state = 0;
    ui::Rect m_rcItem;  // bar client coordinates
    ui::Size m_sizeHorz;
    QChar m_cAccessKey;  // the character after "&"; null when none
};

class CMenuButton : public CMenuItem {
public:
    // Creates the button window of entry `index` of the menu on the bar.
    CMenuButton(ui::Menu& menu, int index, CMenuBar* bar);
    ~CMenuButton() override;

    void Update(ui::Dc& dc) override;
    void Layout(ui::Point point, bool horizontal) override;
    void TrackPopup(ui::WindowHandle owner) override;
    void Refresh() override;
    void OnSysColorChange() override;

    QString m_strText;  // with "&"
    CGuiMenuButton m_btn;
    GuiDrawLayer m_drawLayer;
    ui::Menu* m_hSubMenu = nullptr;
    int m_nCmdId = -1;  // the command of an entry without popup
    CMenuBar* m_pMenuBar = nullptr;

private:
    // The frame around a lit or pressed title, less the shadow's room.
    ui::Rect frameRect() const;
    void drawButtonFrame(ui::Dc& dc, bool pressed);
    void drawShadow(ui::Dc& dc, const ui::Rect& frame);
    void drawText(ui::Dc& dc, bool pressed);
};
