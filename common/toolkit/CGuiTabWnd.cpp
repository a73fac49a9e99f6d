/*
 * Keeps a row of tabs, each tied to a page window, and shows the page of the active one.
 * Inserting, deleting or resizing goes through RecalLayout, which sizes the pages and has
 * AdjustTabs measure the tabs. DrawTabs then places them side by side and writes the drawn
 * rectangles back, and onLeftButtonDown tests clicks against these. m_nActive must follow its tab
 * whenever the array changes and is -1 while there are none. Messages to the main window are sent
 * synchronously, so its handlers may change the tabs before a send returns.
 */
#include "toolkit/CGuiTabWnd.h"

#include <algorithm>

#include "textids/Client.h"
#include "toolkit/CGradient.h"
#include "toolkit/Skin.h"
#include "toolkit/TopParent.h"
#include "toolkit/Translate.h"
#include "ui/WindowClass.h"

namespace {

constexpr std::uintptr_t kButtonTool = 1;

ui::LogFont tabFont(int weight, bool underline)
{
    ui::LogFont f;
    f.height = 11;
    f.weight = weight;
    f.underline = underline;
    f.face = QStringLiteral("MS Sans Serif");
    return f;
}

// Deflating by -1 grows the rectangle by one pixel on each side, so a repaint takes in the
// button's edge.
ui::Rect inflated(ui::Rect r)
{
    r.deflate(-1, -1);
    return r;
}

}  // namespace

CGuiTabWnd::CGuiTabWnd() : m_fontNormal(tabFont(400, false)), m_fontBold(tabFont(700, true)) {}

// The window goes while the object is still a CGuiTabWnd, so its own windowProc can still handle
// WM_DESTROY.
CGuiTabWnd::~CGuiTabWnd() { destroyWindow(); }

bool CGuiTabWnd::Create(std::uint32_t style, const ui::Rect& rect, ui::WindowHandle parent, int id)
{
    // The static makes the class register once, on the first Create.
    static const bool registered =
        ui::WindowClass::registerClass(ui::WindowClass{kClassName, ui::CS_DBLCLKS, Qt::ArrowCursor, std::nullopt});
    (void)registered;
    return create(QString::fromLatin1(kClassName), QString(), style | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN, rect,
                  parent, id);
}

// Null for an index out of range, such as -1 when no tab is active. The pointer survives
// insertions, since the array holds the tabs by unique_ptr, but not the deletion of its tab.
const CGuiTabWnd::Tab* CGuiTabWnd::GetTab(int index) const
{
    return index >= 0 && index < GetTabCount() ? m_arrTabs[static_cast<std::size_t>(index)].get() : nullptr;
}

int CGuiTabWnd::indexOf(ui::WindowHandle wnd) const
{
    for (int i = 0; i < GetTabCount(); ++i)
        if (m_arrTabs[static_cast<std::size_t>(i)]->wnd == wnd) return i;
    return -1;
}

bool CGuiTabWnd::HasTab(ui::WindowHandle wnd) const { return indexOf(wnd) >= 0; }

ui::Rect CGuiTabWnd::stripRect() const
{
    ui::Rect r = getClientRect();
    // In a client area lower than kStripHeight the strip shrinks to fit: with a height of 10 it is
    // 10 high, not 21.
    if (m_bTabsAtBottom) r.top = std::max(r.top, r.bottom - kStripHeight);
    else r.bottom = std::min(r.bottom, r.top + kStripHeight);
    return r;
}

void CGuiTabWnd::InsertTab(ui::WindowHandle wnd, const QString& caption, int image, int position)
{
    // The default position is far above the count, so it appends.
    const int at = std::clamp(position, 0, GetTabCount());
    auto tab = std::make_unique<Tab>();
    tab->wnd = wnd;
    tab->caption = caption;
    tab->image = image;
    const bool first = m_arrTabs.empty();
    m_arrTabs.insert(m_arrTabs.begin() + at, std::move(tab));
    // The first tab shows its window and is the active one; later ones
    // wait hidden until they are activated.
    ui::showWindow(wnd, first ? ui::SW_SHOW : ui::SW_HIDE);
    // Keeps the index on the same tab: with tab 1 active, an insertion at 0 or 1 makes it 2, one
    // at 2 leaves it at 1.
    if (first) m_nActive = 0;
    else if (at <= m_nActive) ++m_nActive;
    RecalLayout();
}

void CGuiTabWnd::DeleteTab(ui::WindowHandle wnd)
{
    const int i = indexOf(wnd);
    if (i >= 0) {
        // Sent before the erase, so the main window can still find the tab while it handles the
        // message.
        ui::sendMessage(MainWindowFor(handle()), kTabDeleted, static_cast<ui::WParam>(ui::toU32(wnd)), 0);
        m_arrTabs.erase(m_arrTabs.begin() + i);
        if (m_arrTabs.empty()) {
            m_nActive = -1;
        } else if (i == m_nActive) {
            // The left neighbour takes over, or the new first tab if the first was removed:
            // deleting active tab 2 activates 1, deleting active tab 0 leaves 0. The removed page
            // window is neither hidden nor destroyed here.
            m_nActive = std::max(0, i - 1);
            ui::showWindow(m_arrTabs[static_cast<std::size_t>(m_nActive)]->wnd, ui::SW_SHOW);
        } else if (i < m_nActive) {
            // The tabs after the removed one moved down by one, the active one among them.
            --m_nActive;
        }
        RecalLayout();
    }
    invalidate();
}

void CGuiTabWnd::activate(int index)
{
    // Also catches the -1 that indexOf gives SetActiveTab for a window without a tab.
    if (index < 0 || index >= GetTabCount() || index == m_nActive) return;
    if (const Tab* old = GetTab(m_nActive)) ui::showWindow(old->wnd, ui::SW_HIDE);
    ui::showWindow(m_arrTabs[static_cast<std::size_t>(index)]->wnd, ui::SW_SHOW);
    m_nActive = index;
    // The active tab is 10 wider than the others, so both the old and the new one change size.
    AdjustTabs();
    invalidate();
    updateWindow();
}

void CGuiTabWnd::SetActiveTab(ui::WindowHandle wnd) { activate(indexOf(wnd)); }

void CGuiTabWnd::SetActiveTabIndex(int index) { activate(index); }

void CGuiTabWnd::SetTabTitle(int index, const QString& text)
{
    if (index < 0 || index >= GetTabCount()) return;
    m_arrTabs[static_cast<std::size_t>(index)]->caption = text;
    AdjustTabs();
    invalidate();
}

void CGuiTabWnd::RecalLayout()
{
    // Tabs may be inserted before the window exists; the WM_SIZE handler lays them out later.
    if (!*this) return;
    m_rcClient = getClientRect();
    ui::Rect pages = m_rcClient;
    if (m_bTabsAtBottom) pages.bottom -= kStripHeight;
    else pages.top += kStripHeight;
    // Hidden pages are sized too, so activate only has to show and hide. In a client area of 300
    // by 200 with the strip on top, each page lies at (0, 21) and is 300 by 179.
    for (const auto& tab : m_arrTabs)
        ui::setWindowPos(tab->wnd, ui::WindowHandle::None, pages.left, pages.top, pages.width(),
                         std::max(0, pages.height()), ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    AdjustTabs();
    invalidate();
    updateWindow();
}

// Works out the width, top and bottom of each tab; the left edges are provisional, as DrawTabs
// sets its own.
void CGuiTabWnd::AdjustTabs()
{
    ui::ClientDc measure;
    measure.selectFont(m_fontNormal);
    const ui::Rect client = getClientRect();
    int x = 4;
    for (int i = 0; i < GetTabCount(); ++i) {
        Tab& tab = *m_arrTabs[static_cast<std::size_t>(i)];
        tab.rect.left = x + 1;
        // A caption 40 wide takes 40 + 16 + 15 = 71, so the first tab spans 5 to 75, or 5 to 85
        // when active. The normal font measures all captions, even the active one, which is drawn
        // bold.
        x += measure.getTextExtent(tab.caption).cx + 16 + m_sizeImage.cx;
        tab.rect.right = x + (i == m_nActive ? 10 : 0);
        // Either way the bottom plus 2 is the last row of a full strip, where DrawTabs draws the
        // base line.
        tab.rect.top = m_bTabsAtBottom ? client.bottom - 22 : client.top - 1;
        tab.rect.bottom = m_bTabsAtBottom ? client.bottom - 3 : client.top + 18;
    }
    m_rcTabs = stripRect();
}

void CGuiTabWnd::placeButtons()
{
    const ui::Rect strip = stripRect();
    const int h = strip.height();
    // The buttons lie side by side at the right end: with h = 21 and the strip ending at 300, the
    // first spans 242 to 271 and the second 271 to 300. The places depend on the strip alone, so
    // callers recompute them before each use.
    m_btn[1].m_rc = ui::Rect{strip.right - (2 * h + 16), strip.top + 1, strip.right - (2 * h + 16) + h + 8, strip.top + h - 1};
    m_btn[2].m_rc = ui::Rect{strip.right - h - 8, strip.top + 1, strip.right, strip.top + h - 1};
}

// Expects a DC in client coordinates and needs the widths from AdjustTabs. Tabs are painted from
// left to right, so the active one covers part of its left neighbour with its slanted edge.
void CGuiTabWnd::DrawTabs(ui::Dc& dc)
{
    const ui::Rect strip = stripRect();
    dc.selectFont(m_fontBold);
    const ui::ColorRef outline = ui::rgb(59, 116, 207);
    const ui::ColorRef highlight = ui::sysColor(ui::COLOR_HIGHLIGHT);

    CGradient back;
    back.m_cx = strip.width();
    back.m_cy = strip.height();
    back.PrepareVertical(dc, 221, 221, 255, 255, 255, 255);
    back.Draw(dc, strip.left, strip.top);

    // The tabs are drawn clipped to the strip less the buttons' room: into
    // a picture of that size that starts with the strip's background.
    ui::MemDc tabs(std::max(1, strip.width() - kButtonRoom), std::max(1, strip.height()));
    back.Draw(tabs, 0, 0);
    // Takes client coordinates and leaves the pen at the second point, from where the lineTo calls
    // below go on; those add ox and oy themselves.
    auto line = [&](int x1, int y1, int x2, int y2) {
        tabs.moveTo(x1 - strip.left, y1 - strip.top);
        tabs.lineTo(x2 - strip.left, y2 - strip.top);
    };
    tabs.selectPen(ui::PenDesc{outline, 1});
    tabs.setBkMode(ui::TRANSPARENT);

    // An active first tab starts 14 further right to make room for its slanted left edge, which
    // reaches out to the left of x.
    int x = (m_nActive == 0) ? 14 : 0;
    int activeBottom = -1;
    for (int i = 0; i < GetTabCount(); ++i) {
        Tab& tab = *m_arrTabs[static_cast<std::size_t>(i)];
        const int width = tab.rect.width();
        const int r = x + width;
        const int t = tab.rect.top;
        const int b = tab.rect.bottom;
        const int ox = -strip.left, oy = -strip.top;  // strip to picture coordinates
        CGradient fill;
        fill.m_cx = std::max(1, width);
        fill.m_cy = std::max(1, b - t);
        if (i == m_nActive) {
            activeBottom = b;
            fill.PrepareVertical(tabs, 255, 255, 255, 150, 150, 255);
            // Thirteen copies, each one pixel further right and higher, build the slanted edge
            // from (x - 14, b + 2) to (x - 2, b - 10). The four copies after them round off the
            // upper corner.
            for (int k = 0; k <= 12; ++k) fill.Draw(tabs, x - 14 + k + ox, b + 2 - k + oy);
            fill.Draw(tabs, x + 1 + ox, t + 6 + oy);
            fill.Draw(tabs, x + 2 + ox, t + 5 + oy);
            fill.Draw(tabs, x + 3 + ox, t + 4 + oy);
            fill.Draw(tabs, x + 4 + ox, t + 3 + oy);
            // The base line runs from the strip's left end to the foot of the slant and, after the
            // outline, from the tab's right side onwards. The gap under the active tab makes it
            // look joined to its page.
            line(x - 16, b + 2, strip.left, b + 2);
            line(x - 15, b + 2, x - 13, b + 2);
            line(x - 13, b + 2, x + 1, t + 6);
            tabs.lineTo(x + 6 + ox, t + 2 + oy);
            tabs.lineTo(r + 1 + ox, t + 2 + oy);
            tabs.lineTo(r + 4 + ox, t + 5 + oy);
            tabs.lineTo(r + 4 + ox, b + 3 + oy);
            line(r + 4, b + 2, strip.right, b + 2);
        } else {
            fill.PrepareVertical(tabs, 255, 255, 255, 160, 160, 160);
            const int h = fill.m_cy;
            // Only the first tab needs a whole left edge; a later one is bounded by the tab before
            // it and gets just a short corner line.
            if (i == 0) {
                fill.Draw(tabs, x + 1 + ox, t + 6 + oy, width, h - 4);
                fill.Draw(tabs, x + 2 + ox, t + 5 + oy, width, h - 4);
                fill.Draw(tabs, x + 3 + ox, t + 4 + oy, width, h - 2);
                fill.Draw(tabs, x + 4 + ox, t + 3 + oy, width, h - 1);
                line(x + 1, b + 3, x + 1, t + 6);
                tabs.lineTo(x + 6 + ox, t + 2 + oy);
            } else {
                for (int k = 6; k >= 3; --k) fill.Draw(tabs, x + 6 + ox, t + k + oy, width, h - 4);
                line(x + 3, t + 4, x + 6, t + 2);
            }
            // Both branches end with the pen at (x + 6, t + 2), so the top and right edges
            // continue from there.
            tabs.lineTo(r + 1 + ox, t + 2 + oy);
            tabs.lineTo(r + 4 + ox, t + 5 + oy);
            tabs.lineTo(r + 4 + ox, b + 3 + oy);
        }
        const bool active = i == m_nActive;
        tabs.selectFont(active ? m_fontBold : m_fontNormal);
        if (!active) tabs.setTextColor(ui::rgb(0, 0, 0));
        tabs.drawText(tab.caption, ui::Rect{x + 4 + ox, t + oy, r + ox, b + oy},
                      ui::DT_SINGLELINE | ui::DT_CENTER | ui::DT_VCENTER);
        // Clicks are tested against what was drawn. The width stays the same, so the next paint
        // gives the same result: an active first tab measured as 5 to 85 is stored as 14 to 94.
        tab.rect = ui::Rect{x, t, r, b};
        x = r;
    }
    dc.bitBlt(strip.left, strip.top, tabs.image()->width(), tabs.image()->height(), tabs, 0, 0);

    dc.selectPen(ui::PenDesc{highlight, 1});
    if (!m_arrTabs.empty()) {
        // Carries the base line on through the buttons' room, which the tab picture does not
        // cover. Without an active tab the first one gives the height.
        const int y = (activeBottom >= 0 ? activeBottom : m_arrTabs.front()->rect.bottom) + 2;
        dc.moveTo(strip.right - kButtonRoom, y);
        dc.lineTo(strip.right, y);
    } else {
        // With no tabs the line follows the edge that borders on the page area.
        const int y = m_bTabsAtBottom ? strip.top : strip.bottom - 1;
        dc.moveTo(strip.left, y);
        dc.lineTo(strip.right, y);
    }
}

void CGuiTabWnd::paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc) return;
    const ui::Rect strip = stripRect();
    if (strip.isEmpty()) return;
    // The strip off screen first, then one copy.
    // Drawn in client coordinates, moved to the picture's origin.
    ui::MemDc mem(strip.width(), strip.height());
    // DrawTabs and the buttons keep using client coordinates: for a strip at the bottom starting
    // at y = 179, that row lands on row 0 of the picture.
    mem.painter()->translate(-strip.left, -strip.top);
    DrawTabs(mem);
    if (m_bShowButtons) {
        // Drawn after the tabs, so the buttons lie on top.
        placeButtons();
        m_btn[1].Draw(mem);
        m_btn[2].Draw(mem);
    }
    mem.painter()->resetTransform();
    dc->bitBlt(strip.left, strip.top, strip.width(), strip.height(), mem, 0, 0);
    endPaint();
}

void CGuiTabWnd::OnOpenAllVideo() { ui::sendMessage(MainWindowFor(handle()), kOpenAllVideo, 0, 0); }

void CGuiTabWnd::OnCloseAllVideo() { ui::sendMessage(MainWindowFor(handle()), kCloseAllVideo, 0, 0); }

void CGuiTabWnd::onLeftButtonDown(ui::Point p)
{
    // The buttons are tested first, so a press on one never reaches a tab beneath it.
    if (m_bShowButtons) {
        placeButtons();
        for (int b = 1; b <= 2; ++b) {
            if (!m_btn[b].m_rc.contains(p)) continue;
            m_btn[b].m_bPressed = true;
            invalidateRect(inflated(m_btn[b].m_rc));
            // With the capture the release arrives even if it happens outside the window.
            setCapture();
            return;
        }
    }
    for (int i = 0; i < GetTabCount(); ++i) {
        const Tab& tab = *m_arrTabs[static_cast<std::size_t>(i)];
        if (!tab.rect.contains(p)) continue;
        // Sent before the switch, so wParam still holds the old index. The handler may delete the
        // tab and leave the reference dangling, which is why the code below goes by index again. A
        // click on the active tab is reported too, though activate then does nothing.
        ui::sendMessage(MainWindowFor(handle()), kTabClicked, static_cast<ui::WParam>(m_nActive), i);
        if (i >= GetTabCount()) return;  // the main window changed the tabs
        activate(i);
        if (m_bTitleParent) {
            const QString caption = m_arrTabs[static_cast<std::size_t>(i)]->caption;
            // lParam points to a local QString, valid only during this call; the receiver must
            // copy the text.
            ui::sendMessage(getParent(), ui::WM_SETTEXT, 0, reinterpret_cast<ui::LParam>(&caption));
        }
        m_bTabClicked = true;
        return;
    }
}

void CGuiTabWnd::onMouseMove(ui::Point p)
{
    if (!m_bShowButtons) return;
    placeButtons();
    for (int b = 1; b <= 2; ++b) {
        CToolButton& btn = m_btn[b];
        const bool inside = btn.m_rc.contains(p);
        // Work is done only when the pointer crosses a button's edge, not on each move.
        if (inside == btn.m_bHot) continue;
        btn.m_bHot = inside;
        if (inside) {
            // Without the capture a pointer leaving the window from the button would send no
            // further move, and the button would stay lit.
            setCapture();
        } else {
            if (ui::getCapture() == handle()) releaseCapture();
            // Dragging off a button cancels the press, even if the pointer comes back before the
            // release.
            btn.m_bPressed = false;
        }
        invalidateRect(inflated(btn.m_rc));
        ui::ToolTipCtrl::ToolInfo tool;
        tool.window = handle();
        tool.id = kButtonTool;
        tool.rect = btn.m_rc;
        tool.text = btn.m_strTip;
        if (inside && m_toolTip) m_toolTip.addTool(tool);
    }
}

void CGuiTabWnd::onButtonUp(ui::Point p)
{
    if (!m_bShowButtons) return;
    for (int b = 1; b <= 2; ++b) {
        CToolButton& btn = m_btn[b];
        if (!btn.m_bPressed) continue;
        // Cleared before the command is sent, so the button is already up while the main window
        // handles it.
        btn.m_bPressed = false;
        invalidateRect(inflated(btn.m_rc));
        if (!btn.m_rc.contains(p)) continue;
        if (b == 1) OnOpenAllVideo();
        else OnCloseAllVideo();
    }
}

bool CGuiTabWnd::preTranslateMessage(ui::Msg& msg)
{
    if (msg.message == ui::WM_MOUSEMOVE && m_toolTip) {
        // These flags stem from the previous move, as the current one gets to onMouseMove only
        // after this call.
        const bool hot = m_btn[1].m_bHot || m_btn[2].m_bHot;
        m_toolTip.activate(hot);
        if (hot) m_toolTip.relayEvent(msg);
    }
    return Wnd::preTranslateMessage(msg);
}

ui::LResult CGuiTabWnd::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE: {
        const ui::LResult r = Wnd::windowProc(message, w, l);
        // The base class must have accepted the creation first; -1 makes it fail.
        if (r == -1) return -1;
        m_toolTip.create(handle(), ui::TTS_ALWAYSTIP);
        m_btn[1].m_strTip = tr(textids::client::kOpenAllVideo);
        m_btn[2].m_strTip = tr(textids::client::kCloseAllVideo);
        LoadImageFile(m_btn[1].m_pImage, GetSkinFilePath(102));
        LoadImageFile(m_btn[2].m_pImage, GetSkinFilePath(103));
        return r;
    }
    case ui::WM_SIZE:
        Wnd::windowProc(message, w, l);
        RecalLayout();
        invalidateRect(stripRect());
        return 0;
    case ui::WM_ERASEBKGND:
        // wParam carries the DC as a pointer. With tabs present nothing is erased, as the strip
        // and the active page paint themselves.
        if (m_arrTabs.empty() && w) reinterpret_cast<ui::Dc*>(w)->fillSolidRect(getClientRect(), ui::sysColor(ui::COLOR_BTNFACE));
        return 1;
    case ui::WM_PAINT:
        paint();
        return 0;
    case ui::WM_LBUTTONDOWN:
        onLeftButtonDown(ui::pointFromLParam(l));
        return 0;
    case ui::WM_RBUTTONDOWN:
        // Cleared first, so after a right press the flag tells whether that press hit a tab.
        // Otherwise the press acts like a left one and activates the tab.
        m_bTabClicked = false;
        onLeftButtonDown(ui::pointFromLParam(l));
        return 0;
    case ui::WM_MOUSEMOVE:
        onMouseMove(ui::pointFromLParam(l));
        return 0;
    case ui::WM_LBUTTONUP:
        onButtonUp(ui::pointFromLParam(l));
        return 0;
    case ui::WM_NOTIFY:
        Wnd::windowProc(message, w, l);
        // Passed on unchanged, so the parent hears notifications from the strip's children as
        // well.
        ui::sendMessage(getParent(), ui::WM_NOTIFY, w, l);
        return 1;
    case ui::WM_DESTROY:
        // Drops the tab records only; the page windows stay with the caller.
        m_arrTabs.clear();
        m_nActive = -1;
        break;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}
