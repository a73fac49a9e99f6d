#pragma once
// Flat popup menus for a frame window: while a popup of the frame is open
// its items are drawn by the program, with an icon column, the text and
// the keys of the frame's accelerators behind a tab, a light-blue box
// under the mouse and a framed "√" for checked items. The manager is no
// window: it hooks the frame (CSubclassWnd), turns each popup's items into
// owner-drawn ones as the popup opens, measures, draws and answers
// mnemonics for them, and turns them back into plain text items (with the
// accelerator texts) when the menu closes. GUI thread only.

#include <QString>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "toolkit/CSubclassWnd.h"
#include "ui/AccelTable.h"
#include "ui/Dc.h"
#include "ui/Menu.h"

namespace ui {
class FrameWnd;
}

// What a converted item keeps, as its item data.
struct CoolMenuItemData {
    static constexpr std::uint32_t kSignature = 0x3064696D;  // "mid0" in memory
    std::uint32_t signature = kSignature;
    QString text;        // the item's text, with the accelerator text behind a tab
    unsigned fType = 0;  // the item's type at conversion, MF_OWNERDRAW added
    int iButton = -1;    // image index: the manager draws no images

    CoolMenuItemData();
    ~CoolMenuItemData();
    CoolMenuItemData(const CoolMenuItemData&) = delete;
    CoolMenuItemData& operator=(const CoolMenuItemData&) = delete;
    // The record an item's data points to, when the data is one of these
    // records; null for 0 and for anyone else's data (which is never read).
    static CoolMenuItemData* fromItemData(std::uintptr_t data);
};

class CCoolMenuManager : private CSubclassWnd {
public:
    CCoolMenuManager();
    ~CCoolMenuManager() override;

    const char* GetRuntimeClassName() const override { return "CCoolMenuManager"; }
    // Hooks the frame (m_pFrameWnd is set first); null unhooks.
    using CSubclassWnd::HookWindow;
    using CSubclassWnd::m_hWnd;

    ui::LResult WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp) override;

    // Forgets the accelerators, the font and the cell size.
    virtual void ReleaseResources();
    // After a change of colours or settings: the font is made again from
    // the new metrics on the next measure.
    virtual void Refresh();
    virtual void OnInitMenuPopup(ui::Menu* popup, int index, bool sysMenu);
    virtual bool OnMeasureItem(ui::MeasureItemInfo* mi);
    virtual bool OnDrawItem(ui::DrawItemInfo* di);
    // A WM_MENUCHAR answer, 0 when the manager has none.
    virtual ui::LResult OnMenuChar(unsigned ch, unsigned flags, ui::Menu* menu);
    virtual void OnMenuSelect(unsigned itemId, unsigned flags, ui::MenuHandle menu);

    // Converts the items of the menu to owner-drawn ones with records, or
    // (ownerDraw false) back to plain text. The index is not used.
    void ConvertMenuItems(ui::Menu* menu, int index, bool sysMenu, bool ownerDraw);
    // Copies the table and chains the entries of each command, newest first.
    void LoadAccelerators(const ui::AccelTable* table);
    // Puts the command's keys behind a tab (replacing what stood behind a
    // tab before); true when there were keys.
    bool AppendAcceleratorText(QString& text, unsigned commandId);
    // "Num 7" -> "Home" and the other keypad names of navigation keys.
    static QString ShortKeyName(const QString& name);
    const ui::LogFont& GetItemFont();
    void DrawItemText(ui::Dc& dc, ui::Rect rect, const QString& text, ui::ColorRef colour);
    void DrawItemBackground(ui::Dc& dc, const ui::Rect& rect);
    void DrawSelectionBox(ui::Dc& dc, const ui::Rect& rect);
    void DrawSeparatorItem(const ui::Rect& rect, ui::Dc& dc);
    // Redraws the shared radio mark of menus as a small centred black dot.
    static void FixRadioDotBitmap();

    bool m_bOwnerDrawItems = true;
    bool m_bShowAccelerators = true;
    ui::FrameWnd* m_pFrameWnd = nullptr;
    // Command -> index in m_pAccel of its newest entry.
    std::unordered_map<unsigned, std::size_t> m_mapIdToAccel;
    // The frame's table; each entry's command word holds the distance back
    // to the previous entry of the same command (0: none).
    std::unique_ptr<std::vector<ui::Accel>> m_pAccel;
    // The popups converted since the last restore, newest first.
    std::list<ui::MenuHandle> m_menuList;
    // The records this manager made that no restore has freed yet: those of
    // menus destroyed while converted are freed with the manager.
    std::unordered_set<CoolMenuItemData*> m_records;
    ui::Size m_szButton{20, 19};
    std::optional<ui::LogFont> m_fontMenu;

private:
    void restoreMenus();
};
