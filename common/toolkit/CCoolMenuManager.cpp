/*
 * Hooks a frame's window procedure and draws its popup menus. When a popup opens, the frame first
 * updates the items, then LoadAccelerators indexes the key table and ConvertMenuItems gives the
 * items heap records, which the measure, draw and mnemonic handlers reach through the item data.
 * When the whole menu closes, OnMenuSelect has restoreMenus turn the listed popups back into text
 * items and free their records. A process-wide set of live records decides whether item data may
 * be read as a record at all, so messages for other code's items go on to the base procedure.
 */
#include "toolkit/CCoolMenuManager.h"

#include <QPainter>
#include <algorithm>
#include <unordered_set>

#include "toolkit/BoundedText.h"
#include "toolkit/GuiDrawLayer.h"
#include "ui/Codes.h"
#include "ui/FrameWnd.h"
#include "ui/KeyNames.h"
#include "ui/SystemMetrics.h"

namespace {

// Item data is only read as a record when it is one of ours: the records
// alive in the process. GUI thread only.
std::unordered_set<const CoolMenuItemData*>& liveRecords()
{
    // Made on first use, so it is ready for the first record, which enters itself in its
    // constructor.
    static std::unordered_set<const CoolMenuItemData*> records;
    return records;
}

// Texts pass through the buffers the menu calls fill.
constexpr int kItemTextBuffer = 512;
// Identifiers from here up are system commands; ConvertMenuItems leaves them alone in a system
// menu.
constexpr int kSystemCommandFirst = 0xF000;

// The frame of the selection box: the highlight colour 10 lighter, as the
// screen keeps it, decides between two fixed colours.
ui::ColorRef selectionFrameColour(const ui::Dc& dc)
{
    const ui::ColorRef h = ui::sysColor(ui::COLOR_HIGHLIGHT);
    // Each channel is masked to a byte, so 250 + 10 wraps to 4. A highlight of (178, 180, 191)
    // gives (188, 190, 201) and, on a screen that shows it exactly, picks the first frame colour;
    // other results pick the blue one.
    const ui::ColorRef light = ui::rgb((ui::getRValue(h) + 10) & 0xFF, (ui::getGValue(h) + 10) & 0xFF,
                                       (ui::getBValue(h) + 10) & 0xFF);
    return dc.getNearestColor(light) == ui::rgb(188, 190, 201) ? ui::rgb(124, 120, 141) : ui::rgb(49, 106, 197);
}

}  // namespace

CoolMenuItemData::CoolMenuItemData() { liveRecords().insert(this); }

CoolMenuItemData::~CoolMenuItemData() { liveRecords().erase(this); }

CoolMenuItemData* CoolMenuItemData::fromItemData(std::uintptr_t data)
{
    // The pointer is only looked up until the set confirms it; reading the signature of foreign
    // data first could touch memory that holds no record.
    auto* record = reinterpret_cast<CoolMenuItemData*>(data);
    if (data == 0 || liveRecords().count(record) == 0) return nullptr;
    return record->signature == kSignature ? record : nullptr;
}

CCoolMenuManager::CCoolMenuManager() { FixRadioDotBitmap(); }

CCoolMenuManager::~CCoolMenuManager()
{
    // Menus go first, while their items still point at live records. The loop then frees the
    // records of menus that no longer exist; deleting one changes the live set but not m_records,
    // so the iteration stays valid.
    restoreMenus();
    for (CoolMenuItemData* record : m_records)
        if (liveRecords().count(record)) delete record;
    ReleaseResources();
    HookWindow(ui::WindowHandle::None);
}

void CCoolMenuManager::restoreMenus()
{
    while (!m_menuList.empty()) {
        const ui::MenuHandle h = m_menuList.front();
        // Taken off the list before converting. With ownerDraw false nothing is added to the list,
        // so the loop ends; a handle that no longer has a menu is just dropped.
        m_menuList.pop_front();
        if (ui::Menu* menu = ui::Menu::fromHandle(h)) ConvertMenuItems(menu, 0, false, false);
    }
}

ui::LResult CCoolMenuManager::WindowProc(ui::MsgId msg, ui::WParam wp, ui::LParam lp)
{
    switch (msg) {
    case ui::WM_INITMENUPOPUP:
        // The frame updates the items (command UI) before they are converted.
        CSubclassWnd::WindowProc(msg, wp, lp);
        OnInitMenuPopup(ui::Menu::fromHandle(static_cast<ui::MenuHandle>(wp)), ui::loWord(static_cast<ui::WParam>(lp)),
                        ui::hiWord(static_cast<ui::WParam>(lp)) != 0);
        return 0;
    case ui::WM_MEASUREITEM:
        if (OnMeasureItem(reinterpret_cast<ui::MeasureItemInfo*>(lp))) return 1;
        break;
    case ui::WM_DRAWITEM:
        if (OnDrawItem(reinterpret_cast<ui::DrawItemInfo*>(lp))) return 1;
        break;
    case ui::WM_MENUCHAR:
        // 0 means no mnemonic matched and the base gets the message. A match on item 0 is still
        // nonzero because of the action code in the high word.
        if (const ui::LResult r = OnMenuChar(ui::loWord(wp), ui::hiWord(wp), ui::Menu::fromHandle(static_cast<ui::MenuHandle>(lp))))
            return r;
        break;
    case ui::WM_MENUSELECT:
        OnMenuSelect(ui::loWord(wp), ui::hiWord(wp), static_cast<ui::MenuHandle>(lp));
        break;
    case ui::WM_SYSCOLORCHANGE:
    case ui::WM_SETTINGCHANGE:
        Refresh();
        break;
    default:
        break;
    }
    return CSubclassWnd::WindowProc(msg, wp, lp);
}

void CCoolMenuManager::ReleaseResources()
{
    m_mapIdToAccel.clear();
    m_szButton = ui::Size{0, 0};
    m_fontMenu.reset();
    m_pAccel.reset();
}

void CCoolMenuManager::Refresh()
{
    ReleaseResources();
    // ReleaseResources has set the cell to 0 by 0, and measuring and drawing take their distances
    // from it.
    m_szButton = ui::Size{20, 19};
}

void CCoolMenuManager::OnInitMenuPopup(ui::Menu* popup, int index, bool sysMenu)
{
    if (!popup) return;
    // The key table is read again at each opening, and before the conversion, which appends the
    // key texts.
    if (m_bShowAccelerators && m_pFrameWnd)
        if (const ui::AccelTable* table = m_pFrameWnd->getDefaultAccelerator()) LoadAccelerators(table);
    ConvertMenuItems(popup, index, sysMenu, m_bOwnerDrawItems);
}

void CCoolMenuManager::LoadAccelerators(const ui::AccelTable* table)
{
    m_mapIdToAccel.clear();
    m_pAccel.reset();
    if (!table || table->isEmpty()) return;
    m_pAccel = std::make_unique<std::vector<ui::Accel>>(table->entries());
    for (std::size_t i = 0; i < m_pAccel->size(); ++i) {
        ui::Accel& entry = (*m_pAccel)[i];
        // For a command at indexes 0, 3 and 7 the stored distances are 0, 3 and 4 and the map ends
        // at 7, so AppendAcceleratorText walks 7, 3, 0. The command must serve as the map key
        // before its word is overwritten with the distance.
        const auto previous = m_mapIdToAccel.find(entry.cmd);
        const std::uint16_t distance = previous == m_mapIdToAccel.end() ? 0 : static_cast<std::uint16_t>(i - previous->second);
        m_mapIdToAccel[entry.cmd] = i;
        entry.cmd = distance;
    }
}

bool CCoolMenuManager::AppendAcceleratorText(QString& text, unsigned commandId)
{
    // Old keys are cut first: ConvertMenuItems calls this again for a converted item whenever its
    // popup opens, and they would pile up.
    if (const qsizetype tab = text.indexOf(QLatin1Char('\t')); tab > 0) text.truncate(tab);
    const auto found = m_mapIdToAccel.find(commandId);
    if (found == m_mapIdToAccel.end() || !m_pAccel) return false;
    std::size_t i = found->second;
    for (bool first = true;; first = false) {
        const ui::Accel& entry = (*m_pAccel)[i];
        text += first ? QStringLiteral("\t") : QStringLiteral(", ");
        if (entry.fVirt & ui::FALT) text += QStringLiteral("Alt+");
        if (entry.fVirt & ui::FCONTROL) text += QStringLiteral("Ctrl+");
        if (entry.fVirt & ui::FSHIFT) text += QStringLiteral("Shift+");
        if (entry.fVirt & ui::FVIRTKEY)
            text += ShortKeyName(ui::keyNameText(entry.key, false));  // the scan code's name, without the extended bit
        else
            text += QChar(static_cast<char16_t>(entry.key & 0xFF));
        // 0 ends the chain; the second test keeps the unsigned index from wrapping below zero.
        if (entry.cmd == 0 || entry.cmd > i) break;
        i -= entry.cmd;
    }
    return true;
}

QString CCoolMenuManager::ShortKeyName(const QString& name)
{
    // Without the extended bit a navigation key has the scan code of its keypad twin, so Home
    // arrives here as "Num 7". Names not listed come back unchanged.
    static const std::pair<const char*, const char*> kShort[] = {
        {"Num 7", "Home"},
        {"Num 1", "End"},
        {"Num 9", "PgUp"},
        {"Num 3", "PgDn"},
        {"Num 0", "Ins"},
        {"Num Del", "Del"},
    };
    for (const auto& [from, to] : kShort)
        if (name == QLatin1String(from)) return QString::fromLatin1(to);
    return name;
}

void CCoolMenuManager::ConvertMenuItems(ui::Menu* menu, int, bool sysMenu, bool ownerDraw)
{
    if (!menu) return;
    for (int i = 0; i < menu->getMenuItemCount(); ++i) {
        ui::Menu::Item* item = menu->findItem(static_cast<unsigned>(i), ui::MF_BYPOSITION);
        CoolMenuItemData* record = CoolMenuItemData::fromItemData(item->itemData);
        if (item->itemData != 0 && !record) continue;  // someone else's item
        if (sysMenu && (item->id == 0 || item->id >= kSystemCommandFirst)) continue;
        const bool drawn = (item->flags & ui::MF_OWNERDRAW) != 0;
        if (ownerDraw) {
            if (!drawn) {
                item->flags |= ui::MF_OWNERDRAW;
                if (!record) {
                    record = new CoolMenuItemData;
                    m_records.insert(record);
                    record->fType = item->flags & (ui::MF_OWNERDRAW | ui::MF_SEPARATOR | ui::MF_RADIOCHECK |
                                                   ui::MF_MENUBREAK | ui::MF_MENUBARBREAK);
                    item->itemData = reinterpret_cast<std::uintptr_t>(record);
                }
                // Only an item not yet owner-drawn reads its text from the menu; for one converted
                // earlier the record already holds it.
                record->text = BoundedText(item->text, kItemTextBuffer);
            }
            // Listed once, however many of its items are converted and however often it opens.
            if (std::find(m_menuList.begin(), m_menuList.end(), menu->handle()) == m_menuList.end())
                m_menuList.push_front(menu->handle());
            // A submenu entry runs no command, so it has no keys. The record is null for an item
            // that was owner-drawn without any data.
            if (record && m_pAccel && m_bShowAccelerators && !item->submenu) AppendAcceleratorText(record->text, item->id);
            continue;
        }
        // Back to a plain text item.
        QString text = BoundedText(item->text, kItemTextBuffer);
        bool rewrite = false;
        if (drawn) {
            if (record) text = record->text;
            item->flags &= ~ui::MF_OWNERDRAW;
            rewrite = true;
        }
        if (record) {
            // The text was copied from the record above, before it is deleted here; clearing the
            // item data first means the item never points at freed memory.
            item->itemData = 0;
            m_records.erase(record);
            delete record;
        }
        if (m_pAccel && m_bShowAccelerators && !item->submenu && AppendAcceleratorText(text, item->id)) rewrite = true;
        if (rewrite) item->text = FormatWideString256(text);
    }
}

const ui::LogFont& CCoolMenuManager::GetItemFont()
{
    // Kept until ReleaseResources drops it, so Refresh is what brings in a changed system font.
    if (!m_fontMenu) m_fontMenu = ui::menuFont();
    return *m_fontMenu;
}

bool CCoolMenuManager::OnMeasureItem(ui::MeasureItemInfo* mi)
{
    if (!mi || mi->ctlType != ui::ODT_MENU) return false;
    const CoolMenuItemData* record = CoolMenuItemData::fromItemData(mi->itemData);
    if (!record) return false;
    if (record->fType & ui::MF_SEPARATOR) {
        mi->itemHeight = static_cast<unsigned>(ui::getSystemMetrics(ui::SM_CYMENU) >> 1);
        mi->itemWidth = 0;
        return true;
    }
    ui::ClientDc dc;
    dc.selectFont(GetItemFont());
    ui::Rect r;
    // DT_CALCRECT draws nothing and only sizes r to the text, keys included.
    dc.drawText(record->text, r, ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_CALCRECT);
    mi->itemHeight = static_cast<unsigned>(std::max(ui::getSystemMetrics(ui::SM_CYMENU), r.height()) + 2);
    // Text 100 wide gives 100 + 2 * 20 + 40 = 180, less the width of a system check mark. The
    // floor of 0 keeps the conversion to unsigned from wrapping.
    mi->itemWidth = static_cast<unsigned>(
        std::max(0, r.width() + 2 * m_szButton.cx + 40 - ui::getSystemMetrics(ui::SM_CXMENUCHECK)));
    return true;
}

bool CCoolMenuManager::OnDrawItem(ui::DrawItemInfo* di)
{
    if (!di || di->ctlType != ui::ODT_MENU || !di->dc) return false;
    const CoolMenuItemData* record = CoolMenuItemData::fromItemData(di->itemData);
    if (!record) return false;
    ui::Dc& dc = *di->dc;
    const ui::Rect item = di->rcItem;
    if (record->fType & ui::MF_SEPARATOR) {
        DrawSeparatorItem(item, dc);
        return true;
    }
    const bool selected = (di->itemState & ui::ODS_SELECTED) != 0;
    const bool grayed = (di->itemState & ui::ODS_GRAYED) != 0;
    const bool checked = (di->itemState & ui::ODS_CHECKED) != 0;
    if (selected && !grayed) DrawSelectionBox(dc, item);
    else DrawItemBackground(dc, item);

    ui::Rect cell{item.left, 0, item.left + m_szButton.cx, 0};
    // In an item 25 high the 19-high cell starts (25 - 19) / 2 = 3 below the top.
    cell.top = item.top + (item.height() - m_szButton.cy) / 2;
    cell.bottom = cell.top + m_szButton.cy;
    if (checked && !grayed) {
        DrawSelectionBox(dc, ui::Rect{cell.left, cell.top, cell.right + 1, cell.bottom + 1});
        dc.setBkMode(ui::TRANSPARENT);
        ui::Rect mark = cell;
        mark.left += 5;
        dc.drawText(QStringLiteral("\u221A"), mark, ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_EXPANDTABS);
    }

    ui::Rect text = item;
    // With a cell 20 wide the text starts 34 from the left edge, clear of the tinted column, which
    // DrawItemBackground ends at 24.
    text.left = item.left + m_szButton.cx + 14;
    text.right = item.right - m_szButton.cx;
    dc.setBkMode(ui::TRANSPARENT);
    const ui::LogFont oldFont = dc.selectFont(GetItemFont());
    const ui::ColorRef colour = ui::sysColor(grayed ? ui::COLOR_GRAYTEXT : ui::COLOR_MENUTEXT);
    // Greyed text looks embossed: a light copy one pixel down and right is drawn first, so that
    // the grey text covers it. On a selected item the copy is left out unless the grey equals the
    // highlight tint.
    if (grayed && (!selected || colour == GuiDrawLayer::GetHighlightTint())) {
        ui::Rect shadow = text;
        shadow.offset(1, 1);
        DrawItemText(dc, shadow, record->text, ui::sysColor(ui::COLOR_3DHILIGHT));
    }
    DrawItemText(dc, text, record->text, colour);
    dc.selectFont(oldFont);
    return true;
}

void CCoolMenuManager::DrawItemText(ui::Dc& dc, ui::Rect rect, const QString& text, ui::ColorRef colour)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    dc.setTextColor(colour);
    dc.drawText(tab < 0 ? text : text.left(tab), rect, ui::DT_SINGLELINE | ui::DT_LEFT | ui::DT_VCENTER);
    // The keys share the text's rectangle but are aligned right, so they line up down the whole
    // menu.
    if (tab > 0) dc.drawText(text.mid(tab + 1), rect, ui::DT_SINGLELINE | ui::DT_RIGHT | ui::DT_VCENTER);
}

void CCoolMenuManager::DrawItemBackground(ui::Dc& dc, const ui::Rect& rect)
{
    const int column = rect.left + m_szButton.cx + 4;
    dc.fillSolidRect(ui::Rect{rect.left, rect.top, column, rect.bottom}, ui::rgb(221, 221, 240));
    dc.fillSolidRect(ui::Rect{column, rect.top, rect.right, rect.bottom}, ui::rgb(247, 247, 252));
}

void CCoolMenuManager::DrawSeparatorItem(const ui::Rect& rect, ui::Dc& dc)
{
    DrawItemBackground(dc, rect);
    const ui::Rect line{rect.left + m_szButton.cx + 9, rect.top + rect.height() / 2, rect.right, rect.bottom};
    dc.drawEdge(line, ui::EDGE_ETCHED, ui::BF_TOP);
}

void CCoolMenuManager::DrawSelectionBox(ui::Dc& dc, const ui::Rect& rect)
{
    dc.fillSolidRect(rect, ui::rgb(200, 220, 253));
    const ui::ColorRef frame = selectionFrameColour(dc);
    dc.draw3dRect(rect, frame, frame);
}

ui::LResult CCoolMenuManager::OnMenuChar(unsigned ch, unsigned, ui::Menu* menu)
{
    if (!menu) return 0;
    const QChar wanted = QChar(static_cast<char16_t>(ch)).toUpper();
    std::vector<int> matches;
    int hilite = -1;
    for (int i = 0; i < menu->getMenuItemCount(); ++i) {
        const ui::Menu::Item& item = menu->items()[static_cast<std::size_t>(i)];
        // Noted before the filter below, because the highlighted item need not be one with a
        // record or a matching mnemonic.
        if (item.flags & ui::MF_HILITE) hilite = i;
        const CoolMenuItemData* record = CoolMenuItemData::fromItemData(item.itemData);
        if (!(item.flags & ui::MF_OWNERDRAW) || !record) continue;
        const QString& text = record->text;
        // "&" must be followed by a character: one at the end marks nothing.
        for (qsizetype at = text.indexOf(QLatin1Char('&')); at >= 0 && at + 1 < text.size();
             at = text.indexOf(QLatin1Char('&'), at + 1)) {
            if (text[at + 1].toUpper() == wanted) {
                matches.push_back(i);
                break;
            }
        }
    }
    if (matches.empty()) return 0;
    // A single match runs at once. Several only move the highlight: with matches 1, 4 and 6 it
    // goes from 4 to 6, and from 6 it wraps round to 1.
    if (matches.size() == 1) return matches[0] | (ui::MNC_EXECUTE << 16);
    const auto next = std::find_if(matches.begin(), matches.end(), [&](int i) { return hilite >= 0 && i > hilite; });
    return (next == matches.end() ? matches.front() : *next) | (ui::MNC_SELECT << 16);
}

void CCoolMenuManager::OnMenuSelect(unsigned, unsigned flags, ui::MenuHandle menu)
{
    // These flags with a null menu mean that the whole menu has closed; moving between its popups
    // restores nothing.
    if (flags == 0xFFFF && menu == 0 && !m_menuList.empty()) restoreMenus();
}

void CCoolMenuManager::FixRadioDotBitmap()
{
    QImage& mark = ui::menuRadioCheckMark();
    if (mark.isNull()) return;
    QPainter painter(&mark);
    ui::Dc dc(&painter);
    const int w = mark.width(), h = mark.height();
    dc.fillSolidRect(ui::Rect{0, 0, w, h}, ui::rgb(255, 255, 255));
    dc.selectPen(ui::PenDesc{ui::rgb(0, 0, 0), 1});
    dc.selectBrush(ui::BrushDesc{ui::rgb(0, 0, 0)});
    ui::Rect dot{0, 0, w, h};
    // A 13 by 13 mark shrinks by 13 / 2 - 2 = 4 on each side, which leaves a dot 5 across; a 16 by
    // 16 one leaves 4.
    dot.deflate(w / 2 - 2, h / 2 - 2);
    dc.ellipse(dot);
}
