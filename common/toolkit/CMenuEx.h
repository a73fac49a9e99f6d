#pragma once
// A context menu that draws its own items in the flat look of the frame's
// menus: a light icon column, a framed light-blue box under the mouse and
// a framed "√" for checked items. A handler loads a menu resource, sets
// m_bPopup, has the menu translated, picks a submenu, changes it as the
// situation asks, converts it (ChangeToOwnerDraw) and tracks it. The owner
// of the tracked popup answers WM_MEASUREITEM with MeasureMenuItem() and
// WM_DRAWITEM with DrawMenuItem(), which hands the item to the menu object
// that holds it. GUI thread only.
//
// Each item of a popup has a record (tagMENUITEM) as its item data; the
// object owns the records, and a popup record owns its submenu object.
//
// A caller may lend image lists (m_pImageList, m_pDisabledImageList,
// m_pHotImageList) after loading: items made from then on, and every item
// at the next ChangeToOwnerDraw, take them. The icon cell is then the size
// of the first list lent, and an item with an image (nImage) shows it from
// the disabled list when grayed, the hot list when selected, else the
// normal one. ReleaseMenu (LoadMenu and the destructor run it too) empties
// the lent lists and ends the loan, so a list must outlive the menu's
// release.

#include <QString>
#include <memory>
#include <vector>

#include "ui/Dc.h"
#include "ui/Menu.h"

class CMenuEx;

namespace ui {
class ImageList;
}

struct tagMENUITEM {
    QString strText;
    int nID = 0;  // 0 a separator, -1 a popup
    int cx = 0;   // measured width: text + 10, a popup's text + 25, a separator 0
    int cy = 0;   // 2, a separator's m_nSeparatorHeight
    // The menu's lent lists, copied when the record is made or refreshed.
    ui::ImageList* pImageList = nullptr;
    ui::ImageList* pDisabledImageList = nullptr;
    ui::ImageList* pHotImageList = nullptr;
    int nImage = -1;  // -1: none
    bool bPopup = false;
    std::unique_ptr<CMenuEx> pSubMenu;

    tagMENUITEM();
    ~tagMENUITEM();
    tagMENUITEM(const tagMENUITEM&) = delete;
    tagMENUITEM& operator=(const tagMENUITEM&) = delete;
    // The record an item's data points to; null for anything else.
    static tagMENUITEM* fromItemData(std::uintptr_t data);
};

class CMenuEx {
public:
    CMenuEx();
    virtual ~CMenuEx();
    CMenuEx(const CMenuEx&) = delete;
    CMenuEx& operator=(const CMenuEx&) = delete;

    virtual const char* GetRuntimeClassName() const { return "CMenuEx"; }

    // Loads the menu resource and copies its items into a new menu of the
    // object (a popup one when m_bPopup is set); what the object held
    // before is released. False when there is no such resource.
    bool LoadMenu(int resourceId);
    // The same from a menu, which is consumed (submenus are built this way).
    bool LoadMenu(std::unique_ptr<ui::Menu> source);
    // Inserts one item with its record (MF_BYPOSITION is required). For
    // MF_POPUP the submenu is consumed and becomes a submenu object.
    bool AddItem(unsigned position, unsigned flags, unsigned id, const QString& text,
                 std::unique_ptr<ui::Menu> submenu = {});
    // Brings every item (and those of the submenus) into the owner-drawn
    // form with a record holding its current text.
    void ChangeToOwnerDraw();
    // ChangeToOwnerDraw when the menu belongs to a CMenuEx.
    static void OnInitMenuPopup(ui::Menu* menu);
    // WM_MEASUREITEM of an item of a CMenuEx; false for anything else.
    static bool MeasureMenuItem(ui::MeasureItemInfo* mis);
    // WM_DRAWITEM: the menu object that holds the item draws it; false for
    // anything else.
    static bool DrawMenuItem(ui::DrawItemInfo* dis);
    virtual void DrawItem(ui::DrawItemInfo* dis);
    // Frees every record (and submenu object) and the menu, and empties
    // the lent image lists, which are no longer lent afterwards.
    virtual void ReleaseMenu();

    ui::Menu* GetMenu() const { return m_pMenu; }
    // The submenu object of a popup item, or null.
    CMenuEx* GetSubMenu(int position) const;
    int GetRecordCount() const { return static_cast<int>(m_arrItems.size()); }
    const tagMENUITEM* GetRecord(int position) const;
    // The CMenuEx whose menu this is, or null.
    static CMenuEx* FromMenu(const ui::Menu* menu);

    bool m_bPopup = false;
    int m_nSeparatorHeight = 10;
    ui::ColorRef m_crBackground;
    ui::ColorRef m_crTextSelected;
    ui::ColorRef m_crText;
    ui::ColorRef m_crIconColumn = ui::rgb(221, 221, 240);
    ui::ColorRef m_crSelFrame = ui::rgb(49, 106, 197);
    ui::ColorRef m_crSelFill = ui::rgb(200, 220, 253);
    int m_cxIcon = 20;
    int m_cyIcon = 20;
    ui::ImageList* m_pImageList = nullptr;
    ui::ImageList* m_pDisabledImageList = nullptr;
    ui::ImageList* m_pHotImageList = nullptr;
    std::vector<std::unique_ptr<tagMENUITEM>> m_arrItems;

private:
    bool CopyItems(ui::Menu& source);
    // A record for an item as AddItem makes it (the submenu is consumed).
    std::unique_ptr<tagMENUITEM> makeRecord(unsigned flags, unsigned id, const QString& text,
                                            std::unique_ptr<ui::Menu> submenu);
    void lendImageLists(tagMENUITEM& record) const;
    void setMenu(ui::Menu* menu, std::unique_ptr<ui::Menu> owned);
    static int textWidth(const QString& text);

    // The record whose item data this is, taken out of m_arrItems; null
    // when there is none.
    std::unique_ptr<tagMENUITEM> takeRecord(std::uintptr_t itemData);

    ui::Menu* m_pMenu = nullptr;
    ui::MenuHandle m_hMenu{};
    std::unique_ptr<ui::Menu> m_ownedMenu;  // null for a submenu object: its parent menu owns the menu
};
