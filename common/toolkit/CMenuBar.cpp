/*
 * Runs a dockable menu bar: it lays its titles out in rows or a column and turns mouse, Alt and
 * arrow input into a tracking state, a current title and an open popup. Create() has to come
 * before LoadMenuBar(), because WM_CREATE makes the fonts the titles measure with and the titles
 * are children of the bar's window. Layout first decides the wraps, then places the items. While a
 * popup is open, OnMenuInput() steers TrackPopupLoop() through m_nCurIndex and m_bLoop, and
 * UpdateBar() moves the highlight between titles.
 */
#include "toolkit/CMenuBar.h"

#include <QGuiApplication>
#include <algorithm>
#include <cwctype>

#include "toolkit/GuiDrawLayer.h"
#include "toolkit/TopParent.h"
#include "ui/Cursor.h"
#include "ui/Dispatcher.h"
#include "ui/FrameWnd.h"
#include "ui/Post.h"
#include "ui/Resources.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowClass.h"

ui::LogFont g_fontMenuHorz;
ui::LogFont g_fontMenuVert;
int g_cyMenuFont = 0;
int g_cyMenu = 0;
int g_cyTextMargin = 0;

namespace {

bool g_fontsMade = false;  // GUI thread only

constexpr std::uint32_t kBarStyle = ui::CBRS_GRIPPER | ui::CBRS_ALIGN_TOP | ui::CBRS_BORDER_BOTTOM | ui::CBRS_SIZE_DYNAMIC;
constexpr int kLongest = 32767;

void makeFonts()
{
    if (g_fontsMade) return;
    g_fontsMade = true;
    g_fontMenuHorz = ui::menuFont();
    g_fontMenuVert = g_fontMenuHorz;
    // Escapement counts tenths of a degree, so -900 is a quarter turn clockwise.
    g_fontMenuVert.escapement = -900;
    g_fontMenuVert.face = QStringLiteral("verdana");
    // A font height may be negative, which asks for a character height; the layout needs the plain
    // size.
    g_cyMenuFont = std::abs(g_fontMenuHorz.height);
    g_cyMenu = std::max(ui::getSystemMetrics(ui::SM_CYMENU), ui::getSystemMetrics(ui::SM_CYSMICON));
    // With a menu line of 20 and a font height of 12 the margin is 4 above and below the text.
    g_cyTextMargin = (g_cyMenu - g_cyMenuFont) / 2;
}

}  // namespace

CMenuBar::CMenuBar() = default;

CMenuBar::~CMenuBar()
{
    // The window goes while the object is still a CMenuBar, so WM_DESTROY can reach this class's
    // windowProc. The items are then cleared before the members are destroyed, where m_hMenu would
    // go ahead of m_arrItem.
    destroyWindow();
    deleteItems();
}

bool CMenuBar::Create(ui::WindowHandle parentFrame, const ui::Rect& borders)
{
    setBorders(borders.left, borders.top, borders.right, borders.bottom);
    m_dwSavedStyle = kBarStyle | ui::WS_CHILD | ui::WS_VISIBLE;
    // The static makes the registration run once per process, however many bars are created.
    static const bool registered =
        ui::WindowClass::registerClass(ui::WindowClass{kClassName, ui::CS_DBLCLKS, Qt::ArrowCursor, std::nullopt});
    (void)registered;
    return createBar(parentFrame, ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN | kBarStyle, kBarId,
                     QStringLiteral("MenuBar"), QString::fromLatin1(kClassName));
}

bool CMenuBar::LoadMenuBar(int)
{
    // The items hold submenus taken from the old menu, so they go before m_hMenu is replaced.
    deleteItems();
    m_hMenu = ui::loadMenu(kMenuId);
    if (!m_hMenu) return false;
    return InitItems();
}

void CMenuBar::deleteItems()
{
    m_arrItem.clear();
    m_nCurIndex = -1;
    m_nTrackingState = kNone;
}

bool CMenuBar::InitItems()
{
    deleteItems();
    // No menu is not an error here: the bar is simply left without titles.
    if (!m_hMenu) return true;
    for (int i = 0; i < m_hMenu->getMenuItemCount(); ++i)
        m_arrItem.push_back(std::make_unique<CMenuButton>(*m_hMenu, i, this));
    return true;
}

void CMenuBar::RefreshBar()
{
    invalidate();
    if (ui::FrameWnd* site = dockSite()) site->recalcLayout();
    if (isFloating())
        if (ui::FrameWnd* floating = getDockingFrame()) floating->recalcLayout();
}

bool CMenuBar::hasGripper() const { return (m_dwSavedStyle & ui::CBRS_GRIPPER) != 0; }

bool CMenuBar::IsVertDocked() const { return !isFloating() && (getBarStyle() & ui::CBRS_ORIENT_VERT) != 0; }

// ---- layout ----

int CMenuBar::WrapItems(int count, int width)
{
    // A count beyond the items is cut down to them; with no items the loop is skipped and the
    // answer is still one row.
    count = std::min(count, static_cast<int>(m_arrItem.size()));
    int rows = 1;
    int x = 0;
    for (int i = 0; i < count; ++i) {
        CMenuItem& item = *m_arrItem[static_cast<std::size_t>(i)];
        // The last item never wraps, since a break after it would count an empty row.
        if (i == count - 1) {
            item.SetWrap(false);
            break;
        }
        const int w = item.m_sizeHorz.cx;
        const int next = m_arrItem[static_cast<std::size_t>(i + 1)]->m_sizeHorz.cx;
        // The break is set on the last item of a row, which is why the next width is looked at
        // too. Widths 60, 50, 70 in 120: 60 + 50 fits, so the first stays unwrapped; 60 + 50 + 70
        // does not, so the second wraps and the result is two rows.
        if (x + w > width || x + w + next > width) {
            if (item.IsWrappable()) {
                item.SetWrap(true);
                x = 0;
            }
        } else {
            item.SetWrap(false);
            x += w;
        }
        if (item.IsWrap()) ++rows;
    }
    return rows;
}

ui::Size CMenuBar::placeInRows()
{
    int x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const auto& item : m_arrItem) {
        item->Layout(ui::Point{x, y}, true);
        const ui::Size s = item->GetSize();
        rowHeight = std::max(rowHeight, s.cy);
        widest = std::max(widest, x + s.cx);
        if (item->IsWrap()) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        } else {
            x += s.cx;
        }
    }
    // The last row has no wrap to add its height, so it is added here. The widths 60, 50, 70
    // wrapped after the second, each 21 high, give 110 by 42.
    return ui::Size{widest, y + rowHeight};
}

ui::Size CMenuBar::placeInStack()
{
    int y = 0;
    for (const auto& item : m_arrItem) {
        item->Layout(ui::Point{0, y}, false);
        y += item->GetSize().cy;
    }
    return ui::Size{g_cyMenu, y};
}

ui::Size CMenuBar::rowsFor(int width)
{
    WrapItems(static_cast<int>(m_arrItem.size()), width);
    return placeInRows();
}

ui::Size CMenuBar::finishLayout(ui::Size size, bool horz, bool stretch)
{
    ui::Rect inside;
    calcInsideRect(inside, horz);  // borders, and the gripper of a docked bar
    // The inside of an empty rectangle comes out negative, so subtracting it adds the borders to
    // the size.
    size.cx -= inside.width();
    size.cy -= inside.height();
    const ui::Size least = ControlBar::calcFixedLayout(stretch, horz);
    size.cx = std::max(size.cx, least.cx);
    size.cy = std::max(size.cy, least.cy);
    if (horz) size.cy += 5;
    else size.cx += 3;
    return size;
}

ui::Size CMenuBar::calcFixedLayout(bool stretch, bool horz)
{
    if (!horz) {
        // Called for the placing alone; the size reported for a vertical bar is the fixed one
        // below, not the height of the stack.
        placeInStack();
        invalidate();
        return finishLayout(ui::Size{g_cyMenu, 10000}, false, stretch);
    }
    // The width the frame gives a docked row.
    const ui::WindowHandle top = ui::getTopLevelParent(handle());
    ui::Rect inside;
    calcInsideRect(inside, true);
    // The inset is negative and is taken off here, then finishLayout() puts it back. For a window
    // 800 wide, an inset of -10 and a frame of 4 the items get 782, and the bar becomes 792 before
    // any minimum applies.
    const int width = ui::windowSnapshot(top).windowRect.width() + inside.width() - 2 * ui::getSystemMetrics(ui::SM_CXFRAME);
    ui::Size size = rowsFor(width);
    size.cx = width;
    return finishLayout(size, true, stretch);
}

ui::Size CMenuBar::calcDynamicLayout(int length, unsigned mode)
{
    // A docking query without a length is answered by the fixed layout; a remembered width or a
    // commit goes on to the floating code.
    if (length == -1 && !(mode & (ui::LM_MRUWIDTH | ui::LM_COMMIT)) && (mode & (ui::LM_HORZDOCK | ui::LM_VERTDOCK)))
        return calcFixedLayout((mode & ui::LM_STRETCH) != 0, (mode & ui::LM_HORZDOCK) != 0);
    // Floating: the items run in rows.
    const int count = static_cast<int>(m_arrItem.size());
    ui::Size size;
    if (length == -1 || (mode & ui::LM_MRUWIDTH)) {
        // Until a width is committed this is 32767, wide enough to keep ordinary titles in one
        // row.
        size = rowsFor(m_nMRUWidth);
    } else {
        ui::Rect inside;
        calcInsideRect(inside, true);
        if (mode & ui::LM_LENGTHY) {
            // The narrowest rows that fit the height.
            const int height = length + inside.height();
            // Binary search: wider rows are never taller, so a width that fits moves hi down and
            // one that does not moves lo above it. When no width fits the height, lo ends at
            // kLongest.
            int lo = 0, hi = kLongest;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (rowsFor(mid).cy <= height) hi = mid;
                else lo = mid + 1;
            }
            size = rowsFor(lo);
        } else {
            // The narrowest rows with as few rows as the width allows.
            const int width = std::max(0, length + inside.width());
            // Widths 60, 50, 70 offered 150 need two rows; the search then narrows to 110, because
            // at 109 the first two no longer share a row and there would be three.
            const int rows = WrapItems(count, width);
            int lo = 0, hi = width;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (WrapItems(count, mid) <= rows) hi = mid;
                else lo = mid + 1;
            }
            // The search leaves the wraps of its last probe, which need not be lo, so the items
            // are wrapped and placed once more.
            size = rowsFor(lo);
        }
    }
    // The width kept is that of the items without borders, as rowsFor() expects. Wrapping at
    // exactly this width gives the same rows, since only a sum above the width breaks.
    if (mode & ui::LM_COMMIT) m_nMRUWidth = size.cx;
    return finishLayout(size, true, false);
}

// ---- tracking ----

int CMenuBar::HitTestOnTrack(ui::Point client) const
{
    ui::Point p = client;
    for (std::size_t i = 0; i < m_arrItem.size(); ++i) {
        const CMenuItem& item = *m_arrItem[i];
        if (!item.IsUsable()) continue;
        if (p.y == item.m_rcItem.bottom) p.y -= 1;  // the bottom edge belongs to the item
        if (item.m_rcItem.contains(p)) return static_cast<int>(i);
    }
    return -1;
}

int CMenuBar::GetNextOrPrevButton(int index, bool previous) const
{
    const int count = static_cast<int>(m_arrItem.size());
    if (count == 0) return -1;
    int i = index;
    for (int n = 0; n < count; ++n) {
        // Steps wrap at both ends: among three items, next after 2 is 0 and previous before 0 is
        // 2. An index of -1 also works, giving the first or the last item.
        i = previous ? (i <= 0 ? count - 1 : i - 1) : (i + 1 >= count ? 0 : i + 1);
        if (m_arrItem[static_cast<std::size_t>(i)]->IsUsable()) return i;
    }
    // No item is usable, so the caller keeps the index it had.
    return index;
}

void CMenuBar::UpdateBar(int state, int index)
{
    // Leaving the hot state forgets an earlier Alt combination. Callers that want m_bIgnoreAlt set
    // must therefore set it after this call.
    if (m_nTrackingState == kHot) m_bIgnoreAlt = false;
    auto redraw = [this](CMenuItem& item) {
        item.Refresh();
        ui::Rect r = item.m_rcItem;
        r.bottom += 2;  // a pressed title reaches below its item
        invalidateRect(r);
    };
    // The old title is put to rest first, so two titles are not highlighted together. The range
    // check covers an index left over from a longer item list.
    if (m_nCurIndex >= 0 && m_nCurIndex < static_cast<int>(m_arrItem.size())) {
        CMenuItem& item = *m_arrItem[static_cast<std::size_t>(m_nCurIndex)];
        item.m_state &= ~(CMenuItem::kHot | CMenuItem::kPressed);
        redraw(item);
        m_nCurIndex = -1;
    }
    m_nTrackingState = state;
    // For kNone the index argument is not used; m_nCurIndex stays at the -1 set above.
    if (state == kNone) return;
    m_nCurIndex = index;
    if (index < 0 || index >= static_cast<int>(m_arrItem.size())) return;
    CMenuItem& item = *m_arrItem[static_cast<std::size_t>(index)];
    item.m_state |= state == kPopup ? CMenuItem::kPressed : CMenuItem::kHot;
    redraw(item);
}

void CMenuBar::mainWindowCancelMode() const
{
    // Posted, not sent: the caller finishes updating the tracking state before the popup's message
    // loop gets to the cancel.
    ui::post(MainWindowFor(handle()), ui::WM_CANCELMODE, 0, 0);
}

void CMenuBar::TrackPopupLoop(int index)
{
    if (index < 0 || index >= static_cast<int>(m_arrItem.size())) return;
    // The handle is copied to a local because the object may be gone once the popup returns.
    const ui::WindowHandle self = handle();
    m_nCurIndex = index;
    m_bLoop = true;
    while (m_bLoop) {
        updateWindow();
        UpdateBar(kPopup, m_nCurIndex);
        // Cleared before each popup, so the loop goes round again only if OnMenuInput() picked
        // another title meanwhile.
        m_bLoop = false;
        // One loop runs at a time: the filter is the process's.
        ui::MenuInputFilter previous = ui::setMenuInputFilter([this](const ui::Msg& m) { return OnMenuInput(m); });
        m_arrItem[static_cast<std::size_t>(m_nCurIndex)]->TrackPopup(ui::getTopLevelParent(self));
        // The former filter is restored before the window check, so no path out of here leaves a
        // filter that captures this bar.
        ui::setMenuInputFilter(std::move(previous));
        // A command run from the popup may have destroyed the bar; from here on members may be
        // used only if its window still exists.
        if (!ui::isWindow(self)) return;
        if (m_nCurIndex < 0 || m_nCurIndex >= static_cast<int>(m_arrItem.size())) m_bLoop = false;
    }
    // A click on the open title leaves it selected; otherwise the bar rests.
    if (m_nTrackingState == kPopup) UpdateBar(kNone, -1);
}

bool CMenuBar::OnMenuInput(const ui::Msg& msg)
{
    switch (msg.message) {
    case ui::WM_LBUTTONDOWN:
        if (m_nCurIndex >= 0 && HitTestOnTrack(screenToClient(msg.pt)) == m_nCurIndex) {
            mainWindowCancelMode();
            UpdateBar(kButton, m_nCurIndex);
            return true;
        }
        return false;
    case ui::WM_MOUSEMOVE: {
        // A move message can repeat the same position. Without this test, a pointer resting on one
        // title would undo a switch just made with the arrow keys.
        if (msg.pt == m_ptMouse) return false;
        m_ptMouse = msg.pt;
        const int i = HitTestOnTrack(screenToClient(msg.pt));
        if (i >= 0 && i != m_nCurIndex) {
            mainWindowCancelMode();
            UpdateBar(kButton, i);
            // Resting the bar sets m_nCurIndex to -1, so the new index is stored after it.
            // TrackPopupLoop() reads that index and m_bLoop once the cancelled popup returns.
            UpdateBar(kNone, -1);
            m_nCurIndex = i;
            m_bLoop = true;
        }
        return false;
    }
    case ui::WM_KEYDOWN: {
        const auto key = static_cast<int>(msg.wParam);
        // Beside a vertical bar the arrows are left to the popup itself.
        if ((key != ui::VK_LEFT && key != ui::VK_RIGHT) || IsVertDocked()) return false;
        const int i = GetNextOrPrevButton(m_nCurIndex, key == ui::VK_LEFT);
        mainWindowCancelMode();
        UpdateBar(kNone, -1);
        m_nCurIndex = i;
        m_bLoop = true;
        return true;
    }
    case ui::WM_SYSKEYDOWN:
        m_bIgnoreAlt = true;
        return false;
    default:
        return false;
    }
}

bool CMenuBar::TranslateFrameMessage(ui::Msg& msg)
{
    const ui::MsgId m = msg.message;
    // Mouse input in this range for another window ends the tracking, but the message still goes
    // to its target.
    if (m >= ui::WM_LBUTTONDOWN && m <= 0x020D) {
        if (msg.hwnd != handle() && m_nTrackingState > kNone) UpdateBar(kNone, -1);
        return false;
    }
    if (m != ui::WM_KEYDOWN && m != ui::WM_SYSKEYDOWN && m != ui::WM_SYSKEYUP) return false;
    const auto key = static_cast<int>(msg.wParam);
    const bool altDown = (ui::hiWord(static_cast<ui::WParam>(msg.lParam)) & ui::KF_ALTDOWN) != 0;
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    const bool f10 = key == ui::VK_F10 && !(mods & (Qt::ShiftModifier | Qt::ControlModifier)) && !altDown;
    if (key == ui::VK_MENU || f10) {
        // The press is swallowed and the release does the work, because only then is it known
        // whether Alt was combined with another key.
        if (m != ui::WM_SYSKEYUP) return true;
        if (m_nTrackingState == kNone) {
            // The flag absorbs one release: after Alt with a letter, letting go of Alt clears it
            // and selects nothing, while the next lone Alt selects the first title.
            if (m_bIgnoreAlt) m_bIgnoreAlt = false;
            else UpdateBar(kButton, 0);
        } else if (m_nTrackingState == kButton) {
            UpdateBar(kNone, m_nCurIndex);
        }
        return true;
    }
    if (m == ui::WM_SYSKEYUP) return false;
    if (m_nTrackingState == kButton) {
        const bool vert = IsVertDocked();
        // The keys turn with the bar: in a row Up and Down open the popup and Left and Right move,
        // in a column the pairs change places.
        const int open1 = vert ? ui::VK_LEFT : ui::VK_UP, open2 = vert ? ui::VK_RIGHT : ui::VK_DOWN;
        const int back = vert ? ui::VK_UP : ui::VK_LEFT, forward = vert ? ui::VK_DOWN : ui::VK_RIGHT;
        if (key == ui::VK_ESCAPE) {
            UpdateBar(kNone, 0);
            return true;
        }
        if (key == ui::VK_SPACE || key == open1 || key == open2) {
            TrackPopupLoop(m_nCurIndex);
            return true;
        }
        if (key == back || key == forward) {
            UpdateBar(kButton, GetNextOrPrevButton(m_nCurIndex, key == back));
            return true;
        }
    }
    if ((altDown || m_nTrackingState == kButton) && std::iswalnum(static_cast<wint_t>(key))) {
        for (std::size_t i = 0; i < m_arrItem.size(); ++i) {
            // Virtual key codes of letters and digits equal their upper-case characters, so a
            // mnemonic "f" matches key 0x46 after toUpper().
            if (m_arrItem[i]->m_cAccessKey.isNull() || m_arrItem[i]->m_cAccessKey.toUpper().unicode() != key) continue;
            UpdateBar(kButton, static_cast<int>(i));
            UpdateBar(kNone, -1);
            if (m == ui::WM_SYSKEYDOWN) m_bIgnoreAlt = true;  // Alt went with a key
            TrackPopupLoop(static_cast<int>(i));
            return true;
        }
        // A letter that matches no title is eaten while one is selected, and the selection stays.
        if (m_nTrackingState == kButton && !altDown) return true;
    }
    // Alt used with another key: releasing it selects nothing.
    if (m == ui::WM_SYSKEYDOWN) m_bIgnoreAlt = true;
    if (m_nTrackingState == kButton || m_nTrackingState == kPopup) UpdateBar(kNone, -1);
    return false;
}

// ---- painting ----

void CMenuBar::paint()
{
    ui::Dc* dc = beginPaint();
    if (!dc) return;
    const ui::Rect c = getClientRect();
    if (c.isEmpty()) return;
    // Off screen first, then one copy.
    ui::MemDc mem(c.width(), c.height(), GuiDrawLayer::GetBarColor());
    // Resting items fill only their background here; their text comes from their own button
    // windows, which WS_CLIPCHILDREN keeps out of the copy.
    for (const auto& item : m_arrItem) item->Update(mem);
    dc->bitBlt(0, 0, c.width(), c.height(), mem, 0, 0);
    endPaint();
}

void CMenuBar::drawGripper(ui::Dc& dc, const ui::Rect& w) const
{
    if (isFloating() || !(getBarStyle() & ui::CBRS_GRIPPER)) return;
    const ui::ColorRef shadow = ui::sysColor(ui::COLOR_BTNSHADOW);
    if (isHorz()) {
        // For a bar 26 high the lines run from y = 9 to 19 in steps of 2, six in all.
        for (int y = w.top + w.height() / 2 - 4; y < w.bottom - 6; y += 2)
            dc.fillSolidRect(ui::Rect{w.left + 7, y, w.left + 10, y + 1}, shadow);
    } else {
        for (int x = w.left + 2; x < w.right - 2; x += 2)
            dc.fillSolidRect(ui::Rect{x, w.top + 2, x + 1, w.top + 5}, shadow);
    }
}

void CMenuBar::ncPaint()
{
    ui::Dc* dc = getWindowDc();
    if (!dc) return;
    const ui::Rect window = getWindowRect();
    const ui::Rect w{0, 0, window.width(), window.height()};
    // The window DC starts at the window's corner, so the client rectangle is shifted by the
    // screen distance between the two origins.
    const ui::Point origin = clientToScreen(ui::Point{0, 0});
    ui::Rect client = getClientRect();
    client.offset(origin.x - window.left, origin.y - window.top);
    const ui::ColorRef bar = GuiDrawLayer::GetBarColor();
    dc->fillSolidRect(ui::Rect{w.left, w.top, w.right, client.top}, bar);
    dc->fillSolidRect(ui::Rect{w.left, client.bottom, w.right, w.bottom}, bar);
    dc->fillSolidRect(ui::Rect{w.left, client.top, client.left, client.bottom}, bar);
    dc->fillSolidRect(ui::Rect{client.right, client.top, w.right, client.bottom}, bar);
    drawGripper(*dc, w);
}

// ---- messages ----

ui::LResult CMenuBar::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CREATE:
        if (ControlBar::windowProc(message, w, l) == -1) return -1;
        makeFonts();
        return 0;
    case ui::WM_DESTROY:
        // The base handles the message first; the items and the hover timer are released
        // afterwards.
        ControlBar::windowProc(message, w, l);
        deleteItems();
        if (m_nHoverTimer) killTimer(kHoverTimerId);
        m_nHoverTimer = 0;
        return 0;
    case ui::WM_NCCALCSIZE: {
        ui::Rect& r = reinterpret_cast<ui::NcCalcSizeParams*>(l)->rgrc[0];
        // On entry the rectangle is the whole window, on return the client area; what is cut off
        // is painted by ncPaint().
        calcInsideRect(r, isHorz());
        if (isFloating()) {
            r.top += 4;
        } else if (isHorz()) {
            r.left += 4;
            r.top += 4;
        } else {
            r.left += 1;
            r.top += 2;
        }
        return 0;
    }
    case ui::WM_NCHITTEST:
        // The border and gripper count as client area too, so their mouse messages arrive as
        // ordinary client ones, with negative coordinates left of or above the client area.
        return ui::HTCLIENT;
    case ui::WM_NCPAINT:
        ncPaint();
        return 0;
    case ui::WM_ERASEBKGND:
        // paint() covers the whole client area, so erasing first would only flicker.
        return 1;
    case ui::WM_PAINT:
        paint();
        return 0;
    case ui::WM_SIZE:
        ControlBar::windowProc(message, w, l);
        RefreshBar();
        return 0;
    case ui::WM_SETCURSOR: {
        const ui::Point p = screenToClient(ui::messagePos());
        if (isHorz() ? p.x < 0 : p.y < 0) {
            ui::setCursor(ui::loadCursor(ui::IDC_SIZEALL));
            return 1;
        }
        break;
    }
    case ui::WM_LBUTTONDOWN: {
        // A title's button hands its click on with its ID + 100 and the screen point.
        const bool fromButton = w >= 100;
        ui::Point p = ui::pointFromLParam(l);
        if (fromButton) p = screenToClient(p);
        ui::setCursor(ui::loadCursor(ui::IDC_SIZEALL));
        const int i = HitTestOnTrack(p);
        if (i >= 0) {
            UpdateBar(kButton, i);
            TrackPopupLoop(i);
            return 0;
        }
        // A click handed on by a title's button is no press on the bar itself, so it stops here
        // instead of going on to ControlBar.
        if (fromButton) return 0;
        break;
    }
    case ui::WM_LBUTTONDBLCLK:
        // The class asks for double clicks, so the second of two quick clicks comes as this
        // message; posting it as a press makes it act like the first.
        postMessage(ui::WM_LBUTTONDOWN, w, l);
        return 0;
    case ui::WM_LBUTTONUP:
        return defWindowProc(message, w, l);
    case ui::WM_RBUTTONDOWN:
        return 0;
    case ui::WM_MOUSEMOVE:
        if (IsTopParentActiveAndEnabled(handle())) {
            const int i = HitTestOnTrack(ui::pointFromLParam(l));
            if (i < 0) {
                UpdateBar(kNone, -1);
            } else if (i != m_nCurIndex) {
                UpdateBar(kHot, i);
                // Once the pointer has left the window no more moves arrive, so a timer checks for
                // that every 100 ms. One timer is enough for all titles.
                if (!m_nHoverTimer) m_nHoverTimer = setTimer(kHoverTimerId, kHoverCheck_ms);
            }
        }
        return 0;
    case ui::WM_TIMER:
        if (w != kHoverTimerId) break;
        // The timer also ends itself when the hot state has given way to a selection or a popup,
        // without touching that state.
        if (m_nTrackingState != kHot || !getWindowRect().contains(ui::messagePos())) {
            if (m_nTrackingState == kHot) UpdateBar(kNone, -1);
            killTimer(kHoverTimerId);
            m_nHoverTimer = 0;
        }
        return 0;
    case ui::WM_SYSCOLORCHANGE:
        for (const auto& item : m_arrItem) item->OnSysColorChange();
        break;
    default:
        break;
    }
    return ControlBar::windowProc(message, w, l);
}
