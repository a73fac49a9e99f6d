/*
 * Implements one title of the menu bar, shown in two ways. At rest a child button window displays
 * it; when hot or pressed that button is hidden and the bar paints the title through Update()
 * instead. Refresh() switches between the two and has to follow each change of m_state or
 * m_rcItem. TrackPopup() opens the submenu or, for an entry without one, sends its command.
 */
#include "toolkit/CMenuButton.h"

#include <algorithm>

#include "toolkit/BoundedText.h"
#include "toolkit/CGradient.h"
#include "toolkit/CMenuBar.h"
#include "ui/Screens.h"

namespace {

constexpr int kItemTextBuffer = 512;

// The character after the first "&" that marks one ("&&" is a plain "&");
// null when there is none, also for a text ending in "&".
QChar accessKeyOf(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text[i + 1];
        // Skips the second half of "&&". In "A&&B&C" the pair at 1 and 2 is passed over and the
        // mark at 4 yields "C".
        ++i;
    }
    return {};
}

// Scales each channel by factor / 255, rounding down: 255 changes nothing, and 240 turns a channel
// of 200 into 188.
ui::ColorRef scaled(ui::ColorRef c, int factor)
{
    return ui::rgb(ui::getRValue(c) * factor / 255, ui::getGValue(c) * factor / 255, ui::getBValue(c) * factor / 255);
}

}  // namespace

// The bar must already have its window, the button's parent, and the menu fonts must be made. The
// index serves both as the entry's position in the menu and as the button's ID.
CMenuButton::CMenuButton(ui::Menu& menu, int index, CMenuBar* bar) : m_pMenuBar(bar)
{
    m_btn.m_fontVert = g_fontMenuVert;
    m_btn.create(QString(), ui::WS_CHILD | ui::WS_VISIBLE, ui::Rect{}, bar->handle(), index);
    // The message carries the address of the font, which is a global and so outlives the button.
    m_btn.sendMessage(ui::WM_SETFONT, reinterpret_cast<ui::WParam>(&g_fontMenuHorz));
    m_btn.SetStyle(GuiDrawLayer::s_nStyle);
    m_btn.m_crFace = GuiDrawLayer::GetBarColor();
    m_state = kUsable | kWrappable;

    if (const ui::Menu::Item* item = menu.findItem(static_cast<unsigned>(index), ui::MF_BYPOSITION))
        m_strText = BoundedText(item->text, kItemTextBuffer);
    m_btn.SetCaption(m_strText);
    m_hSubMenu = menu.getSubMenu(index);
    if (!m_hSubMenu) m_nCmdId = static_cast<int>(menu.getMenuItemId(index));

    ui::ClientDc dc;
    dc.selectFont(g_fontMenuHorz);
    ui::Rect r;
    dc.drawText(m_strText, r, ui::DT_CALCRECT | ui::DT_SINGLELINE);
    // The text width gets 18 of room. With a font height of 12 and a margin of 4 the height is 12
    // + 8 + 1 = 21.
    m_sizeHorz = ui::Size{r.width() + 18, g_cyMenuFont + 2 * g_cyTextMargin + 1};
    m_cAccessKey = accessKeyOf(m_strText);
}

CMenuButton::~CMenuButton() = default;

void CMenuButton::Layout(ui::Point point, bool horizontal)
{
    m_state = horizontal ? (m_state | kHorizontal) : (m_state & ~kHorizontal);
    const ui::Size size = GetSize();
    m_rcItem = ui::Rect{point.x, point.y, point.x + size.cx, point.y + size.cy};
    m_btn.m_bHorizontal = horizontal;
    Refresh();
}

void CMenuButton::Refresh()
{
    // The title can outlast its button window; then there is nothing to show or move.
    if (!m_btn) return;
    if (m_state & (kHot | kPressed)) {
        // A hidden button is not moved to a new m_rcItem; that happens here once the highlight is
        // gone and Refresh() is called again.
        m_btn.showWindow(ui::SW_HIDE);
        return;
    }
    if (m_btn.getParent() != ui::WindowHandle::None) {
        const ui::Wnd* bar = ui::Wnd::fromHandle(m_btn.getParent());
        // The window rectangle is in screen coordinates and m_rcItem in the bar's, so it is
        // converted before comparing. An unchanged button is not moved.
        const ui::Rect now = bar ? bar->screenToClient(m_btn.getWindowRect()) : ui::Rect{};
        if (now != m_rcItem) m_btn.moveWindow(m_rcItem);
    }
    m_btn.showWindow(ui::SW_SHOWNA);
    m_btn.invalidate();
}

// The button keeps its own copy of the face colour; the drawing code here asks for the bar colour
// at each paint.
void CMenuButton::OnSysColorChange() { m_btn.m_crFace = GuiDrawLayer::GetBarColor(); }

ui::Rect CMenuButton::frameRect() const
{
    ui::Rect r = m_rcItem;
    // The 4 taken off at the right are the columns drawShadow() fills: an item from 0 to 60 has
    // its frame up to 56 and its shadow in 56 to 59.
    if (IsHorizontal()) r.right -= 4;
    else r.bottom -= 2;
    return r;
}

void CMenuButton::Update(ui::Dc& dc)
{
    dc.fillSolidRect(m_rcItem, GuiDrawLayer::GetBarColor());
    if (m_state & kHot) {
        drawButtonFrame(dc, false);
        drawText(dc, false);
    } else if (m_state & kPressed) {
        drawButtonFrame(dc, true);
        drawText(dc, true);
    }
}

void CMenuButton::drawButtonFrame(ui::Dc& dc, bool pressed)
{
    ui::Rect r = frameRect();
    if (!pressed) {
        dc.draw3dRect(r, GuiDrawLayer::GetHighlightLight(), GuiDrawLayer::GetHighlightLight());
        r.deflate(1, 1);
        dc.fillSolidRect(r, GuiDrawLayer::GetHighlightTint());
        return;
    }
    const bool horz = IsHorizontal();
    if (horz) r.bottom += 1;
    else r.bottom -= 1;
    const ui::ColorRef border = GuiDrawLayer::GetBorderColor(GuiDrawLayer::kStyleFlat);
    dc.draw3dRect(r, border, border);
    CGradient gradient;
    // The gradient lies inside the one-pixel border, hence the 2 less; the minimum of 1 keeps a
    // tiny title from giving an empty or negative size.
    gradient.m_cx = std::max(1, r.width() - 2);
    if (horz) {
        gradient.m_cy = std::max(1, r.height() - 2);
        gradient.PrepareBlue(dc, GuiDrawLayer::kStyleFlat);
    } else {
        gradient.m_cy = std::max(1, r.height() - 3);
        gradient.PrepareFaceReverse(dc, GuiDrawLayer::kStyleFlat, GuiDrawLayer::GetFaceTint());
    }
    gradient.Draw(dc, r.left + 1, r.top + 1);
    // The title opens into the popup below it.
    dc.fillSolidRect(ui::Rect{r.left, r.bottom - 1, r.right, r.bottom}, GuiDrawLayer::GetBarColor());
    drawShadow(dc, r);
}

void CMenuButton::drawShadow(ui::Dc& dc, const ui::Rect& r)
{
    const ui::ColorRef bar = GuiDrawLayer::GetBarColor();
    if (IsHorizontal()) {
        // Four columns right of the frame, darkest next to it.
        for (int k = 0; k < 4; ++k) {
            // k = 0 is the outermost column with factor 240, k = 3 the one at the frame with 195.
            // The top four rows stay in the bar colour and the next four fade in: for k = 3 the
            // factors are 252, 240, 228 and 216.
            const int x = r.right + 3 - k;
            const int f = 240 - 15 * k;
            for (int row = 0; r.top + row < r.bottom; ++row) {
                ui::ColorRef c = bar;
                if (row >= 8) c = scaled(bar, f);
                else if (row >= 4) c = scaled(bar, 252 - 3 * (k + 1) * (row - 4));
                dc.setPixel(x, r.top + row, c);
            }
        }
        return;
    }
    // Three rows upwards from just below the frame darken what is there;
    // only a picture that can be read back (the bar paints off screen) has it.
    const auto* mem = dynamic_cast<const ui::MemDc*>(&dc);
    if (!mem) return;
    // Each pixel is read and darkened in place, so a second pass over the same picture would
    // darken it again. The bar paints into a new picture each time and Update() fills the item
    // first.
    for (int j = 0; j < 3; ++j) {
        const int y = r.bottom - j;
        const int f = 240 - 15 * j;
        for (int i = 4; r.left + i < r.right; ++i) {
            const int factor = i >= 8 ? f : 252 - 3 * (j + 1) * (i - 4);
            const int x = r.left + i;
            // The title may reach beyond the bar's client area, so points outside the picture are
            // left out before they are read.
            if (x < 0 || y < 0 || x >= mem->image()->width() || y >= mem->image()->height()) continue;
            dc.setPixel(x, y, scaled(mem->getPixel(x, y), factor));
        }
    }
}

void CMenuButton::drawText(ui::Dc& dc, bool pressed)
{
    dc.setBkMode(ui::TRANSPARENT);
    dc.setTextColor(ui::sysColor(ui::COLOR_MENUTEXT));
    if (IsHorizontal()) {
        const ui::LogFont old = dc.selectFont(g_fontMenuHorz);
        ui::Rect r = m_rcItem;
        // Together with the offset this moves only the left edge: an item from 0 to 60 centres its
        // text in 1 to 60.
        r.right -= 1;
        r.offset(1, 0);
        dc.drawText(m_strText, r, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
        dc.selectFont(old);
        return;
    }
    const int shift = pressed ? 1 : 0;
    // Text turned downwards starts at its upper right, so x is measured from the right edge. With
    // the right edge at 20 and a margin of 4 it starts at x = 16, or 17 when pressed.
    DrawVerticalTitle(dc, m_strText, g_fontMenuVert, m_rcItem.right - g_cyTextMargin + shift, m_rcItem.top + 5 + shift);
}

void CMenuButton::TrackPopup(ui::WindowHandle owner)
{
    if (!m_hSubMenu) {
        // Sent, not posted: the command has run by the time this returns, which is why
        // TrackPopupLoop() checks the bar's window afterwards.
        ui::sendMessage(owner, ui::WM_COMMAND, static_cast<ui::WParam>(m_nCmdId) & 0xFFFF,
                        static_cast<ui::LParam>(ui::toU32(m_pMenuBar->handle())));
        return;
    }
    const ui::Rect rc = m_pMenuBar->clientToScreen(m_rcItem);
    const bool side = m_pMenuBar->IsVertDocked();
    // For a title at 100 to 160 across and 30 to 51 down, the popup is asked for at (100, 49)
    // below it or (159, 31) beside it, slightly overlapping the title.
    ui::Point pt = side ? ui::Point{rc.right + 1 - 2, rc.top - 1 + 2} : ui::Point{std::max(rc.left, 0) - 1 + 1, rc.bottom - 2};
    // The popup keeps clear of the screen above the title: the screen that
    // holds the title, so it opens on the frame's monitor.
    ui::Rect exclude = ui::screens()[static_cast<std::size_t>(ui::screenFromRect(rc))].geometry;
    if (!side) exclude.bottom = rc.bottom + 1;
    ui::trackPopupMenu(*m_hSubMenu, 0, pt.x, pt.y, owner, &exclude);
}
