/*
 * Parks docked page bars at the edges of a frame and slides their pages out when the pointer rests
 * on or clicks a tab. The frame owns four strips, each strip owns its parked items, and an item
 * moves the page windows of its bar into a slide window of its own. A strip passes the pointer to
 * SlideOut, and timers in the slide window then move it out, watch the pointer and move it back
 * in. Restoring goes the other way: the pages return to the bar, the slide window is destroyed and
 * the strip drops the item. Page windows must leave the slide window before it is destroyed, which
 * fixes the order of calls in the teardown.
 */
#include "toolkit/CAutoHideFrame.h"

#include <QGuiApplication>
#include <algorithm>
#include <stdexcept>

#include "ui/Dispatcher.h"
#include "ui/DockBar.h"
#include "ui/WindowClass.h"

using namespace ui;

namespace {

constexpr ColorRef kGrey = rgb(128, 128, 128);
constexpr ColorRef kStripFill = rgb(247, 243, 233);
constexpr ColorRef kActiveCaption = rgb(10, 36, 106);
constexpr std::uint32_t kStripWindowStyle = 0x56000000;  // child, visible, clipping siblings and children
constexpr std::uint32_t kSlideWindowStyle = 0x56840000;  // the same with a border and a sizing frame
// Length along the strip of a tab that shows only its icon: 3 before the icon, 16 for it and 2
// after it.
constexpr int kPageEntry = 21;

struct StripRow {
    unsigned id;
    std::uint32_t style;
};
// The border flag names the edge opposite to the alignment, the one that faces the inside of the
// frame.
constexpr StripRow kStrips[] = {
    {CAutoHideFrame::kStripTop, CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM},
    {CAutoHideFrame::kStripBottom, CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP},
    {CAutoHideFrame::kStripLeft, CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT},
    {CAutoHideFrame::kStripRight, CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT},
};

bool vertical(std::uint32_t side) { return (side & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)) != 0; }

// Child windows are placed in client coordinates of their parent, while getWindowRect gives screen
// coordinates.
Rect inParent(const Wnd& w, const Wnd& parent) { return parent.screenToClient(w.getWindowRect()); }

}  // namespace

// The frame --------------------------------------------------------------

CAutoHideFrame::CAutoHideFrame() = default;

// The window is destroyed here because this class's windowProc and strips_ still exist at this
// point. In the base destructor the call would no longer reach the WM_DESTROY handling below.
CAutoHideFrame::~CAutoHideFrame() { destroyWindow(); }

void CAutoHideFrame::EnableDocking(std::uint32_t)
{
    for (const StripRow& row : kStrips) {
        // A strip that exists already is kept, so a second call makes only what is absent.
        if (getControlBar(row.id)) continue;
        auto strip = std::make_unique<CAutoHideBar>();
        if (!strip->Create(*this, row.style | kStripWindowStyle, row.id))
            throw std::runtime_error("the auto-hide strips cannot be made");
        strips_.push_back(std::move(strip));
    }
    enableDocking(CBRS_ALIGN_ANY);
    // The strips lie above the dock bars: a slide window comes out from
    // under its strip over the docked bars.
    for (auto& strip : strips_)
        strip->setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Gives nullptr both for an unknown id and for a control bar that is not an auto-hide strip.
CAutoHideBar* CAutoHideFrame::Strip(unsigned id) const { return dynamic_cast<CAutoHideBar*>(getControlBar(id)); }

bool CAutoHideFrame::IsBarHidden(const Wnd* pageWindow) const
{
    for (const auto& strip : strips_)
        if (strip->ItemOf(pageWindow)) return true;
    return false;
}

void CAutoHideFrame::ShowHiddenBar(const Wnd* pageWindow)
{
    for (const auto& strip : strips_)
        if (CHideItem* item = strip->ItemOf(pageWindow)) {
            // This removes the item from the strip's list, so neither the item nor the search may
            // go on afterwards.
            strip->RestoreItem(item);
            return;
        }
}

LResult CAutoHideFrame::windowProc(MsgId message, WParam w, LParam l)
{
    // The strips go before the frame handles the message itself: each one hands its pages back to
    // their bars while it can still reach the frame.
    if (message == WM_DESTROY) {
        for (auto& strip : strips_) strip->destroyWindow();
        strips_.clear();
    }
    return FrameWnd::windowProc(message, w, l);
}

// A strip ----------------------------------------------------------------

bool CAutoHideBar::Create(FrameWnd& frame, std::uint32_t style, unsigned id)
{
    stripFont.face = QStringLiteral("Tahoma");
    stripFont.height = 13;
    stripFont.weight = 400;
    // Down the left and right strips the text runs downwards.
    if (style & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)) stripFont.escapement = -900;
    if (!createBar(frame.handle(), style, id)) return false;
    // Read back after creation, as the working copy that holds the side bits and, once a bar is
    // parked, kHoldsItems.
    stripStyle = getBarStyle();
    return true;
}

FrameWnd* CAutoHideBar::Frame() const { return dynamic_cast<FrameWnd*>(Wnd::fromHandle(getParent())); }

CHideItem* CAutoHideBar::ItemOf(const Wnd* pageWindow) const
{
    for (const auto& item : items)
        for (const auto& page : item->pageItems)
            if (page->window == pageWindow) return item.get();
    return nullptr;
}

void CAutoHideBar::ParkBar(CDockPageBar* bar)
{
    // A bar without pages is refused, because RestoreItem takes an item with an empty page list
    // for one that has been restored and drops it.
    if (!bar || bar->pages.empty()) return;
    // Set before the item is made: its constructor hides the bar, and a layout started from there
    // must already find that the strip wants room.
    stripStyle |= kHoldsItems;
    items.push_back(std::make_unique<CHideItem>(*this, *bar));
    invalidate();
}

void CAutoHideBar::RestoreItem(CHideItem* item)
{
    if (item) item->Restore();
    // Restore empties the page list, and that marks the item for removal here. With a null item
    // this only sweeps out such leftovers.
    std::erase_if(items, [](const std::unique_ptr<CHideItem>& i) { return i->pageItems.empty(); });
    // The address is only compared, as hotItem may point to an item that was just deleted.
    if (hotItem && std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.get() == hotItem; }))
        hotItem = nullptr;
    // Without this flag the strip claims no room and hides itself in the layout that ends this
    // method.
    if (items.empty()) stripStyle &= ~kHoldsItems;
    invalidate();
    if (FrameWnd* frame = Frame()) frame->recalcLayout();
}

void CAutoHideBar::ReleaseAll()
{
    // Restoring empties each item, so the destructors run by clear() find nothing left to restore.
    for (auto& item : items) item->Restore();
    items.clear();
    hotItem = nullptr;
}

void CAutoHideBar::LayoutItems()
{
    // The first item starts 2 pixels in, and 20 pixels separate items. An item with tabs of 119
    // and 21 pixels covers 2 to 142, and the next one starts at 162.
    int along = 2;
    for (auto& item : items) along = item->Layout(along) + 20;
}

void CAutoHideBar::Paint()
{
    Dc* target = beginPaint();
    if (!target) return;
    const Rect client = getClientRect();
    // Everything is drawn into a memory picture and copied once, which with the suppressed
    // background erase avoids flicker. The size is kept at 1 or more for a strip with an empty
    // client area.
    MemDc dc(std::max(1, client.width()), std::max(1, client.height()), kStripFill);
    const std::uint32_t side = stripStyle & CBRS_ALIGN_ANY;
    Rect outline = client;
    // On the top and left strips the outline's inner edge lies a pixel short of the client edge.
    if (side & CBRS_ALIGN_TOP) outline.bottom -= 1;
    if (side & CBRS_ALIGN_LEFT) outline.right -= 1;
    dc.fillSolidRect(client, kStripFill);
    dc.draw3dRect(outline, kGrey, kGrey);
    // Tab lengths depend on the active page, so the rectangles are worked out anew before they are
    // drawn.
    LayoutItems();
    for (const auto& item : items) item->Draw(dc);
    target->bitBlt(0, 0, client.width(), client.height(), dc, 0, 0);
    endPaint();
}

void CAutoHideBar::PointerAt(Point client)
{
    LayoutItems();
    // The loop visits every item even after a hit, since the others must lose overTab. While that
    // flag is set, the watch timer of an item's slide window does not slide it in.
    for (auto& item : items) {
        if (item->itemRect.contains(client)) {
            item->slideWnd.overTab = true;
            hotItem = item.get();
            const int page = item->PageAt(client);
            if (page >= 0) item->SlideOut(page);
        } else {
            item->slideWnd.overTab = false;
        }
    }
    invalidate();
}

LResult CAutoHideBar::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_SIZEPARENT: {
        auto& p = *reinterpret_cast<SizeParentParams*>(l);
        // A strip without items takes nothing from the frame's area. It hides itself only in a
        // real layout, not when the layout merely asks for sizes.
        if (!(stripStyle & kHoldsItems)) {
            if (!p.query && isWindowVisible()) showWindow(SW_HIDE);
            return 0;
        }
        const std::uint32_t side = stripStyle & CBRS_ALIGN_ANY;
        const int depth = (side & CBRS_ALIGN_BOTTOM) ? 22 : 24;
        // The strip cuts its depth off the rectangle still free and leaves the rest to the windows
        // laid out after it. With 0 to 800 free across, a left strip takes 0 to 24, moves the free
        // left edge to 24 and adds 24 to the total width.
        Rect r = p.rect;
        if (side & CBRS_ALIGN_TOP) {
            r.bottom = r.top + depth;
            p.rect.top += depth;
            p.total.cy += depth;
        } else if (side & CBRS_ALIGN_BOTTOM) {
            r.top = r.bottom - depth;
            p.rect.bottom -= depth;
            p.total.cy += depth;
        } else if (side & CBRS_ALIGN_LEFT) {
            r.right = r.left + depth;
            p.rect.left += depth;
            p.total.cx += depth;
        } else {
            r.left = r.right - depth;
            p.rect.right -= depth;
            p.total.cx += depth;
        }
        stripSize = Size{r.width(), r.height()};
        if (!p.query) {
            setWindowPos(WindowHandle::None, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
            showWindow(SW_SHOWNA);
        }
        return 0;
    }
    case WM_NCCALCSIZE:
        return 0;  // the strip draws its own outline
    case WM_NCPAINT:
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        // Hover tracking ends once it has reported, so each move asks for it again. A tab reacts
        // after the pointer has rested for 200 milliseconds, or at once on a click.
        trackMouseEvent(TME_HOVER | TME_LEAVE, 200);
        return 0;
    case WM_MOUSEHOVER:
    case WM_LBUTTONDOWN:
        PointerAt(pointFromLParam(l));
        return 0;
    case WM_MOUSELEAVE:
        // Lets the watch timer slide the window back in, unless the pointer has moved onto the
        // window itself.
        if (hotItem) hotItem->slideWnd.overTab = false;
        invalidate();
        return 0;
    case WM_LBUTTONDBLCLK:
        return 0;  // no docking by a double click here
    case kMsgRestore: {
        auto* item = reinterpret_cast<CHideItem*>(l);
        // The message was posted, so the item may have been restored and deleted before it
        // arrives. Its address is looked up in the list before it is used.
        if (std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.get() == item; })) RestoreItem(item);
        return 0;
    }
    case WM_DESTROY:
        ReleaseAll();
        break;
    default:
        break;
    }
    return ControlBar::windowProc(message, w, l);
}

// A parked bar -----------------------------------------------------------

CHideItem::CHideItem(CAutoHideBar& s, CDockPageBar& b) : bar(&b), side(s.stripStyle & CBRS_ALIGN_ANY), strip(&s)
{
    FrameWnd* frame = s.Frame();
    // Measured before the bar is hidden. The slide window is created with this rectangle, and the
    // first SlideOut takes its depth from there.
    barRect = frame ? inParent(b, *frame) : b.getWindowRect();
    if (frame) frame->showControlBar(&b, false, false);
    else b.showWindow(SW_HIDE);
    if (frame) slideWnd.Create(*frame, barRect, *this);
    slideWnd.showWindow(SW_HIDE);
    activePage = b.activePage;
    for (const auto& page : b.pages) {
        auto item = std::make_unique<CHidePageItem>();
        item->window = page->window;
        item->caption = page->caption;
        item->icon = page->icon;
        // From here on the slide window is the parent of the pages, and they would be destroyed
        // with it if Restore did not move them back.
        if (item->window && *item->window) item->window->setParent(slideWnd.handle());
        pageItems.push_back(std::move(item));
    }
}

CHideItem::~CHideItem()
{
    // Pages still in the list mean that Restore has not run yet.
    if (!pageItems.empty()) Restore();
}

int CHideItem::Layout(int along)
{
    const Rect client = strip->getClientRect();
    const bool vert = vertical(side);
    // Across: from the outer edge to 4 before the inner edge (top, left),
    // or from 2 after the inner edge to the outer edge (bottom, right).
    int from = 0, to = 0;
    // A top strip 24 deep gives tabs from 0 to 20 and a bottom strip 22 deep gives 2 to 22, so
    // both are 20 deep.
    const int across = vert ? client.width() : client.height();
    if (side & (CBRS_ALIGN_TOP | CBRS_ALIGN_LEFT)) {
        from = 0;
        to = across - 4;
    } else {
        from = 2;
        to = across;
    }
    ClientDc dc;
    LogFont font = strip->stripFont;
    // The text is measured level, so that cx is its length along the strip whichever way it is
    // drawn later.
    font.escapement = 0;
    dc.selectFont(font);
    const int start = along;
    for (int i = 0; i < static_cast<int>(pageItems.size()); ++i) {
        CHidePageItem& page = *pageItems[static_cast<std::size_t>(i)];
        int length = kPageEntry;
        page.showsText = i == activePage;
        // Only the active page shows its caption. A caption 50 pixels long makes the tab 21 + 24 +
        // 50 + 24 = 119 long.
        if (page.showsText) length += 24 + dc.getTextExtent(page.caption).cx + 24;
        page.tabRect = vert ? Rect{from, along, to, along + length} : Rect{along, from, along + length, to};
        along += length;
    }
    itemRect = vert ? Rect{from, start, to, along} : Rect{start, from, along, to};
    return along;
}

void CHideItem::Draw(Dc& dc) const
{
    dc.fillSolidRect(itemRect, sysColor(COLOR_BTNFACE));
    const Rect r = itemRect;
    const PenDesc old = dc.selectPen(PenDesc{kGrey, 1, false});
    const bool vert = vertical(side);
    // The two ends and the edge towards the inside of the frame.
    if (vert) {
        dc.moveTo(r.left, r.top);
        dc.lineTo(r.right, r.top);
        dc.moveTo(r.left, r.bottom - 1);
        dc.lineTo(r.right, r.bottom - 1);
        const int inner = (side & CBRS_ALIGN_LEFT) ? r.right - 1 : r.left;
        dc.moveTo(inner, r.top);
        dc.lineTo(inner, r.bottom);
    } else {
        dc.moveTo(r.left, r.top);
        dc.lineTo(r.left, r.bottom);
        dc.moveTo(r.right - 1, r.top);
        dc.lineTo(r.right - 1, r.bottom);
        const int inner = (side & CBRS_ALIGN_TOP) ? r.bottom - 1 : r.top;
        dc.moveTo(r.left, inner);
        dc.lineTo(r.right, inner);
    }
    const LogFont oldFont = dc.selectFont(strip->stripFont);
    const int oldMode = dc.setBkMode(TRANSPARENT);
    dc.setTextColor(rgb(0, 0, 0));
    for (const auto& page : pageItems) {
        const Rect& t = page->tabRect;
        // The icon is centred across the strip and sits 3 pixels in along it. In a tab 20 deep it
        // starts at (20 - 16) / 2 = 2.
        const Point icon = vert ? Point{t.left + (t.width() - 16) / 2, t.top + 3}
                                : Point{t.left + 3, t.top + (t.height() - 16) / 2};
        if (!page->icon.isNull())
            dc.drawImage(Rect{icon.x, icon.y, icon.x + 16, icon.y + 16}, page->icon.pixmap(16, 16).toImage(),
                         Rect{0, 0, 16, 16});
        // The 13 is the height of the strip font. In a tab 20 wide, turned text is placed at (20 +
        // 13) / 2 = 16 and covers 3 to 16; level text in a tab 20 high starts at 3.
        if (page->showsText) {
            // Turned text starts at its cell's top-left corner and runs downwards
            // with the glyphs' tops to the right: the point lies right of the line.
            if (vert) dc.textOut(t.left + (t.width() + 13) / 2, icon.y + 22, page->caption);
            else dc.textOut(icon.x + 22, t.top + (t.height() - 13) / 2, page->caption);
        }
        if (vert) {
            dc.moveTo(t.left, t.bottom - 1);
            dc.lineTo(t.right, t.bottom - 1);
        } else {
            dc.moveTo(t.right - 1, t.top);
            dc.lineTo(t.right - 1, t.bottom);
        }
    }
    dc.setBkMode(oldMode);
    dc.selectFont(oldFont);
    dc.selectPen(old);
}

int CHideItem::PageAt(Point client) const
{
    // Relies on the rectangles of the last Layout, so PointerAt lays the items out first.
    for (int i = 0; i < static_cast<int>(pageItems.size()); ++i)
        if (pageItems[static_cast<std::size_t>(i)]->tabRect.contains(client)) return i;
    return -1;
}

void CHideItem::SlideOut(int i)
{
    if (i < 0 || i >= static_cast<int>(pageItems.size())) return;
    // A page that is already out stays as it is, and a window in motion is left to finish, so a
    // slide cannot be restarted halfway.
    if ((i == activePage && slideWnd.isWindowVisible()) || slideWnd.sliding) return;
    FrameWnd* frame = strip->Frame();
    if (!frame) return;
    CHidePageItem& page = *pageItems[static_cast<std::size_t>(i)];
    const Rect now = inParent(slideWnd, *frame);
    // Each page keeps the size it was last shown with. One that has not been out yet takes the
    // present size of the slide window.
    barRect = page.slideRect.isEmpty() ? now : page.slideRect;
    const Rect s = inParent(*strip, *frame);
    // The window spans the strip's whole length, and only its depth comes from barRect. With a
    // left strip at 0 to 24 and a width of 200 it ends up at 24 to 224; with a right strip at 776
    // to 800, at 576 to 776.
    Rect target;
    if (side & CBRS_ALIGN_TOP) target = Rect{s.left, s.top + 22, s.right, s.top + 22 + barRect.height()};
    else if (side & CBRS_ALIGN_BOTTOM) target = Rect{s.left, s.top - barRect.height(), s.right, s.top};
    else if (side & CBRS_ALIGN_LEFT) target = Rect{s.left + 24, s.top, s.left + 24 + barRect.width(), s.bottom};
    else target = Rect{s.left - barRect.width(), s.top, s.left, s.bottom};

    if (CHidePageItem* shown = slideWnd.shownPage; shown && shown != &page) {
        // The outgoing page stores the rectangle read before the window is moved for the new one.
        shown->slideRect = now;
        if (shown->window && *shown->window) shown->window->showWindow(SW_HIDE);
    }
    if (page.window && *page.window) page.window->setParent(slideWnd.handle());
    slideWnd.caption = page.caption;
    slideWnd.setWindowText(page.caption);
    slideWnd.shownPage = &page;
    // The active view goes to the bottom so that it cannot cover the slide window.
    if (Wnd* view = frame->getActiveView())
        view->setWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Just under the strip: it slides out from beneath it.
    slideWnd.setWindowPos(strip->handle(), target.left, target.top, target.width(), target.height(),
                          SWP_NOACTIVATE | SWP_HIDEWINDOW);
    slideWnd.finalRect = target;
    // The window lies hidden at its final size here, so the page gets its full size once and the
    // slide only has to move it.
    if (page.window && *page.window) {
        page.window->moveWindow(slideWnd.getClientRect());
        page.window->showWindow(SW_SHOW);
    }
    activePage = i;
    // Set before the first Step shows the window. Otherwise WM_WINDOWPOSCHANGED would take a
    // position halfway for a new size chosen by the operator and store it in finalRect.
    slideWnd.sliding = true;
    slideWnd.slideSteps = 6;
    slideWnd.slideStep = 0;
    slideWnd.setTimer(CAHFloatWnd::kTimerWatch, 200);
    slideWnd.setTimer(CAHFloatWnd::kTimerSlideOut, 5);
    slideWnd.slideTimer = CAHFloatWnd::kTimerSlideOut;
    slideWnd.Step();
    strip->invalidate();
}

void CHideItem::Restore()
{
    // The timers must stop first, or a tick could still move or show the window while its pages
    // leave.
    slideWnd.Stop();
    for (const auto& page : pageItems) {
        if (!page->window || !*page->window) continue;
        page->window->showWindow(SW_HIDE);
        page->window->setParent(bar->handle());
    }
    pageItems.clear();
    // It pointed into the list just cleared, and messages sent during the destruction may still
    // look at it.
    slideWnd.shownPage = nullptr;
    slideWnd.destroyWindow();
    if (FrameWnd* frame = strip->Frame()) frame->showControlBar(bar, true, false);
    else bar->showWindow(SW_SHOW);
    // The pages are children of the bar again but still hidden, so the bar has to arrange them
    // itself.
    bar->LayoutPages();
}

// The slide-out window -----------------------------------------------------

bool CAHFloatWnd::Create(Wnd& parent, const Rect& rect, CHideItem& owner)
{
    ownerItem = &owner;
    // Set before the window is made, because WM_NCCALCSIZE already arrives during creation and
    // reads the side.
    side = owner.side;
    // The window class is registered once per process. The result is kept, so a failed
    // registration makes every later Create fail too.
    static const bool registered = [] {
        WindowClass wc;
        wc.name = QStringLiteral("TarvoAutoHideFloat");
        wc.background = sysColor(COLOR_BTNFACE);
        return WindowClass::registerClass(wc);
    }();
    return registered && create("TarvoAutoHideFloat", caption, kSlideWindowStyle, rect, parent.handle());
}

void CAHFloatWnd::Stop()
{
    for (unsigned id : {kTimerWatch, kTimerSlideOut, kTimerSlideIn}) killTimer(id);
    if (*this) showWindow(SW_HIDE);
    sliding = false;
    // The same resting value that a finished slide-in leaves behind.
    slideStep = 5;
    slideTimer = 0;
}

void CAHFloatWnd::Step()
{
    const bool vert = vertical(side);
    const int depth = vert ? finalRect.width() : finalRect.height();
    // The window keeps its size and is only shifted towards the strip. With a depth of 200 and 6
    // steps, step 0 shifts it by 200 - 33 = 167, step 2 by 100 and step 5 by 0; step -1 shifts it
    // by the full 200.
    const int shift = depth - (slideStep + 1) * depth / slideSteps;
    Rect r = finalRect;
    if (side & CBRS_ALIGN_TOP) r.offset(0, -shift);
    else if (side & CBRS_ALIGN_BOTTOM) r.offset(0, shift);
    else if (side & CBRS_ALIGN_LEFT) r.offset(-shift, 0);
    else r.offset(shift, 0);
    setWindowPos(WindowHandle::None, r.left, r.top, r.width(), r.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    invalidate();
}

LResult CAHFloatWnd::HitTest(Point screen) const
{
    const Rect window = getWindowRect();
    const Point at{screen.x - window.left, screen.y - window.top};
    // Buttons and caption are tested in window coordinates against the places PaintFrame last gave
    // them, and they win over the sizing edge.
    if (closeButton.GetButtonRect().contains(at)) return kHitClose;
    if (pinButton.GetButtonRect().contains(at)) return kHitPin;
    if (captionRect.contains(at)) return kHitCaption;
    const int w = window.width(), h = window.height(), e = 4;
    // Only the edge facing away from the strip sizes the window.
    if ((side & CBRS_ALIGN_TOP) && at.y >= h - e) return HTBOTTOM;
    if ((side & CBRS_ALIGN_BOTTOM) && at.y < e) return HTTOP;
    if ((side & CBRS_ALIGN_LEFT) && at.x >= w - e) return HTRIGHT;
    if ((side & CBRS_ALIGN_RIGHT) && at.x < e) return HTLEFT;
    const Point origin = clientToScreen(Point{0, 0});
    const Rect client = getClientRect();
    if (Rect{origin.x, origin.y, origin.x + client.width(), origin.y + client.height()}.contains(screen))
        return HTCLIENT;
    return HTNOWHERE;
}

bool CAHFloatWnd::UpdateButtons(Point screen, bool down)
{
    const Rect window = getWindowRect();
    const Point at{screen.x - window.left, screen.y - window.top};
    bool changed = false;
    for (CMyButton* button : {static_cast<CMyButton*>(&closeButton), static_cast<CMyButton*>(&pinButton)}) {
        const bool over = button->GetButtonRect().contains(at);
        const bool pushed = over && down;
        const int hot = over && !down ? 1 : 0;
        // Compared before the new state is stored, so the caller repaints only when a button
        // really looks different.
        changed |= pushed != button->pushed || hot != button->hot;
        button->pushed = pushed;
        button->hot = hot;
    }
    return changed;
}

void CAHFloatWnd::PaintFrame()
{
    Dc* target = getWindowDc();
    if (!target) return;
    const Rect window = getWindowRect();
    const Rect all{0, 0, window.width(), window.height()};
    MemDc dc(std::max(1, all.width()), std::max(1, all.height()), sysColor(COLOR_BTNFACE));
    dc.drawEdge(all, EDGE_RAISED, BF_RECT);
    captionRect = Rect{2, 2, all.right - 2, 18};
    if (active) {
        dc.fillSolidRect(captionRect, kActiveCaption);
        dc.setTextColor(rgb(255, 255, 255));
    } else {
        dc.draw3dRect(captionRect, kGrey, kGrey);
        dc.setTextColor(rgb(0, 0, 0));
    }
    const LogFont oldFont = dc.selectFont(font);
    const int oldMode = dc.setBkMode(TRANSPARENT);
    const QString shown = CDockPageBar::FitCaption(dc, caption, captionRect.width() - 30);
    dc.textOut(captionRect.left + 4, captionRect.top + 2, shown);
    // The buttons appear only when the shortened caption and 30 pixels for them fit. With the
    // caption's right edge at 198, the close button starts at 183 and the pin at 166.
    if (captionRect.width() >= dc.getTextExtent(shown).cx + 30) {
        closeButton.origin = Point{captionRect.right - 15, captionRect.top};
        pinButton.origin = Point{closeButton.origin.x - 17, captionRect.top};
        closeButton.PaintButton(dc, active);
        pinButton.PaintButton(dc, active);
    } else {
        // Outside the window they are neither seen nor hit.
        closeButton.origin = pinButton.origin = Point{-100, -100};
    }
    dc.setBkMode(oldMode);
    dc.selectFont(oldFont);
    const Point origin = clientToScreen(Point{0, 0});
    const Rect client = getClientRect();
    const int cx = origin.x - window.left, cy = origin.y - window.top;
    // Only the four bands around the client area are copied, so the frame never paints over the
    // page.
    const Rect bands[] = {Rect{0, 0, all.right, cy}, Rect{0, cy + client.height(), all.right, all.bottom},
                          Rect{0, cy, cx, cy + client.height()},
                          Rect{cx + client.width(), cy, all.right, cy + client.height()}};
    for (const Rect& band : bands)
        if (!band.isEmpty()) target->bitBlt(band.left, band.top, band.width(), band.height(), dc, band.left, band.top);
}

LResult CAHFloatWnd::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_NCCALCSIZE: {
        Rect& r = reinterpret_cast<NcCalcSizeParams*>(l)->rgrc[0];
        // The top leaves room for the caption, which ends at 18. On a left strip a window of 200
        // by 400 gets a client area from 2 to 196 across and from 21 to 398 down.
        r.top += 21;
        r.left += 2;
        r.right -= 2;
        r.bottom -= 2;
        // The edge facing away from the strip keeps a sizing frame.
        if (side & CBRS_ALIGN_TOP) r.bottom -= 2;
        else if (side & CBRS_ALIGN_LEFT) r.right -= 2;
        else if (side & CBRS_ALIGN_RIGHT) r.left += 2;
        return 0;
    }
    case WM_NCHITTEST:
        return HitTest(pointFromLParam(l));
    case WM_GETMINMAXINFO:
        // Lifts the usual minimum size only during a slide.
        if (sliding) reinterpret_cast<MinMaxInfo*>(l)->minTrackSize = Point{5, 5};
        return 0;
    case WM_NCPAINT:
        PaintFrame();
        return 0;
    case WM_SIZE:
        if (shownPage && shownPage->window && *shownPage->window) shownPage->window->moveWindow(getClientRect());
        break;
    case WM_WINDOWPOSCHANGED:
        // Sized by the operator: the slide ends here from now on.
        if (!sliding && isWindowVisible() && ownerItem && ownerItem->strip->Frame())
            finalRect = inParent(*this, *ownerItem->strip->Frame());
        break;
    case WM_TIMER:
        switch (w) {
        case kTimerSlideOut:
            // SlideOut has already done step 0, so the ticks do steps 1 to 5, and one more tick
            // settles the window on finalRect and ends the slide.
            if (slideStep < 5) {
                ++slideStep;
                Step();
            } else {
                setWindowPos(WindowHandle::None, finalRect.left, finalRect.top, finalRect.width(),
                             finalRect.height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
                invalidate();
                killTimer(kTimerSlideOut);
                slideTimer = 0;
                slideStep = 0;
                sliding = false;
            }
            return 0;
        case kTimerSlideIn:
            // Counts down from 5. Step -1 puts the window fully behind its strip, and the tick
            // after that hides it.
            if (slideStep > -1) {
                --slideStep;
                Step();
            } else {
                killTimer(kTimerSlideIn);
                slideTimer = 0;
                showWindow(SW_HIDE);
                slideStep = 5;
                sliding = false;
            }
            return 0;
        case kTimerWatch:
            // The window stays out while the pointer is over it or its tab, and also while a
            // window of the program holds the mouse, as during a sizing drag.
            if (!getWindowRect().contains(getCursorPos()) && !overTab && getCapture() == WindowHandle::None) {
                killTimer(kTimerWatch);
                sliding = true;
                slideSteps = 6;
                slideStep = 5;
                // Remembers the size the operator left, so that the next SlideOut of this page
                // uses it again.
                if (shownPage && ownerItem && ownerItem->strip->Frame())
                    shownPage->slideRect = inParent(*this, *ownerItem->strip->Frame());
                setTimer(kTimerSlideIn, 5);
                slideTimer = kTimerSlideIn;
            }
            return 0;
        default:
            break;
        }
        break;
    case WM_MOUSEACTIVATE:
        active = true;
        invalidate();
        setFocus();
        return MA_ACTIVATE;
    case WM_SHOWWINDOW: {
        bool focusHere = false;
        // Walks from the focused window up through its parents, so focus in a control deep inside
        // the page also keeps the caption active.
        for (WindowHandle f = getFocus(); f != WindowHandle::None; f = WindowRegistry::instance().parent(f))
            focusHere |= f == handle();
        if (!focusHere) active = false;
        break;
    }
    case WM_NCLBUTTONDOWN: {
        const auto hit = static_cast<LResult>(w);
        active = true;
        closeButton.hot = pinButton.hot = 0;
        closeButton.pushed = hit == kHitClose;
        pinButton.pushed = hit == kHitPin;
        invalidate();
        // Hits on the sizing edges go to the base class; the caption and both buttons are dealt
        // with here alone.
        if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) return Wnd::windowProc(message, w, l);
        return 0;
    }
    case WM_NCMOUSEMOVE:
        // The pointer is on the frame now and no longer on the tab, so the watch timer may go by
        // the window's rectangle alone.
        overTab = false;
        if (UpdateButtons(pointFromLParam(l), (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0)) invalidate();
        return 0;
    case WM_NCLBUTTONUP: {
        const auto hit = static_cast<LResult>(w);
        closeButton.pushed = pinButton.pushed = false;
        if (hit == kHitClose) {
            // Closing only hides the window. The item stays on its strip, and its tab can slide it
            // out again.
            Stop();
        } else if (hit == kHitPin && ownerItem) {
            // Restoring destroys this window: the strip does it once this message is done.
            ownerItem->strip->postMessage(CAutoHideBar::kMsgRestore, 0, reinterpret_cast<LParam>(ownerItem));
            return 0;
        }
        invalidate();
        return 0;
    }
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}
