/*
 * Shows several page windows in one dockable bar, with a caption above them when docked and a row
 * of tabs below when there are two or more. Both lie outside the client area: CalcClientArea
 * reserves the room, LayoutPages places pages and tabs, Paint fills the margins, and WM_NCHITTEST
 * turns positions there into hit codes that the mouse messages act on. Tab and button rectangles
 * are in window coordinates, so screen points are shifted first. CDockPageBarContext handles
 * dragging by the caption: DragTo picks a target and a rectangle, and DropBar docks or floats the
 * bar accordingly.
 */
#include "toolkit/CDockPageBar.h"

#include <QGuiApplication>
#include <algorithm>

#include "toolkit/CAutoHideFrame.h"
#include "ui/Dispatcher.h"
#include "ui/DockBar.h"
#include "ui/FrameWnd.h"
#include "ui/MiniDockFrame.h"
#include "ui/ModalLoop.h"
#include "ui/WindowAudit.h"

using namespace ui;

namespace {

constexpr ColorRef kBackground = rgb(221, 221, 240);
constexpr ColorRef kActiveCaption = rgb(70, 70, 255);
constexpr ColorRef kGrey = rgb(128, 128, 128);
constexpr ColorRef kStripFill = rgb(247, 243, 233);

// The window rectangle moved to start at 0, 0.
Rect windowArea(const Wnd& w)
{
    const Rect r = w.getWindowRect();
    return Rect{0, 0, r.width(), r.height()};
}

// Where the client area lies in window coordinates.
Rect clientInWindow(const Wnd& w)
{
    const Rect window = w.getWindowRect();
    const Point origin = w.clientToScreen(Point{0, 0});
    const Rect client = w.getClientRect();
    // A window at 100, 200 whose client area begins at screen point 101, 215 gives the offset 1,
    // 15.
    const int x = origin.x - window.left, y = origin.y - window.top;
    return Rect{x, y, x + client.width(), y + client.height()};
}

// Climbs the parent chain, starting with h itself; a null handle is inside nothing.
bool isInside(WindowHandle h, WindowHandle ancestor)
{
    for (; h != WindowHandle::None; h = WindowRegistry::instance().parent(h))
        if (h == ancestor) return true;
    return false;
}

unsigned stripIdFor(unsigned dockBarId)
{
    // 0 stands for no strip, as for a floating bar, which has no frame edge to be parked at.
    switch (dockBarId) {
    case AFX_IDW_DOCKBAR_TOP: return CAutoHideFrame::kStripTop;
    case AFX_IDW_DOCKBAR_BOTTOM: return CAutoHideFrame::kStripBottom;
    case AFX_IDW_DOCKBAR_LEFT: return CAutoHideFrame::kStripLeft;
    case AFX_IDW_DOCKBAR_RIGHT: return CAutoHideFrame::kStripRight;
    default: return 0;
    }
}

}  // namespace

// The bar ----------------------------------------------------------------

CDockPageBar::CDockPageBar() : barFont(BarFont())
{
    minHorz = Size{50, 50};
    minVert = Size{60, 60};
    minFloat = Size{150, 150};
}

// The page Wnd objects are read here, so one must not be deleted while it is still listed. A page
// that has since moved to another parent stays there.
CDockPageBar::~CDockPageBar()
{
    // Page windows belong to their creators: they leave the bar before it goes.
    for (const auto& page : pages)
        if (page->window && isWindow(page->window->handle()) && page->window->getParent() == handle())
            page->window->setParent(getParent());
    destroyWindow();
}

LogFont CDockPageBar::BarFont()
{
    LogFont font;
    font.face = QStringLiteral("Tahoma");
    font.height = -11;  // 8.5 points at 96 dots per inch
    return font;
}

QString CDockPageBar::FitCaption(const Dc& dc, const QString& text, int width)
{
    QString shown = text;
    int steps = 0;
    // Two characters go per step, for ten steps at most, then two more to make room for the dots:
    // a 30-character text that fits after three steps ends as 30 - 6 - 2 = 22 characters and
    // "...". At most 22 characters are dropped, so a very long text can still come out wider than
    // width.
    while (dc.getTextExtent(shown).cx > width && steps < 10 && !shown.isEmpty()) {
        shown.chop(2);
        ++steps;
    }
    if (steps > 0) {
        shown.chop(2);
        shown += QStringLiteral("...");
        ui::auditShortenedText(text, dc.getTextExtent(text).cx, width);
    }
    return shown;
}

std::unique_ptr<DockContext> CDockPageBar::createDockContext() { return std::make_unique<CDockPageBarContext>(*this); }

void CDockPageBar::EnableDocking(std::uint32_t)
{
    // The argument is ignored and every side allowed. The parent becomes the owner only when none
    // was set.
    enableDocking(CBRS_ALIGN_ANY);
    if (getOwner() == WindowHandle::None) setOwner(getParent());
}

// Null for an index out of range, which lets callers pass on the -1 of PageOf or activePage
// unchecked.
CPageItem* CDockPageBar::Page(int index) const
{
    return index >= 0 && index < PageCount() ? pages[static_cast<std::size_t>(index)].get() : nullptr;
}

int CDockPageBar::PageOf(const Wnd* window) const
{
    for (int i = 0; i < PageCount(); ++i)
        if (pages[static_cast<std::size_t>(i)]->window == window) return i;
    return -1;
}

void CDockPageBar::RecalcFrame()
{
    // Nothing moves; SWP_FRAMECHANGED makes the window work out its client area again, which it
    // must when the tab strip appears or disappears.
    setWindowPos(WindowHandle::None, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

bool CDockPageBar::AddPage(Wnd* window, const QString& caption, const QIcon& icon)
{
    if (!window || !*window) return false;
    // The style changes before setParent, because a window that kept its popup style would not
    // behave as a child of the bar.
    if (!(window->getStyle() & WS_CHILD)) window->modifyStyle(WS_POPUP, WS_CHILD);
    window->setParent(handle());
    window->moveWindow(getClientRect());
    window->showWindow(SW_HIDE);
    auto page = std::make_unique<CPageItem>();
    page->window = window;
    page->caption = caption;
    page->icon = icon;
    page->tabWidth = TabWidthOf(caption, icon);
    pages.push_back(std::move(page));
    // Only the first page is selected by itself; later ones stay hidden until they are chosen.
    if (activePage < 0) SelectPage(0);
    // Must precede LayoutPages, which reads the client area that the new strip has made smaller.
    if (PageCount() == 2) RecalcFrame();  // the tab strip comes
    LayoutPages();
    invalidate();
    return true;
}

void CDockPageBar::SetPageTitle(Wnd* window, const QString& caption)
{
    CPageItem* page = Page(PageOf(window));
    if (!page) return;
    // The bar's title tells whether this page is the one shown, so it is compared before
    // page->caption takes the new text.
    if (getWindowText() == page->caption) {
        captionText = caption;
        setWindowText(caption);
    }
    page->caption = caption;
    // A new language's caption wants a tab of its own width: the old one
    // would cut it to dots, or leave room to spare.
    page->tabWidth = TabWidthOf(caption, page->icon);
    if (activePage < 0) SelectPage(0);
    LayoutPages();
    invalidate();
}

// Measured in the font Paint draws the tabs with; another font here would cut captions or leave
// gaps.
int CDockPageBar::TabWidthOf(const QString& caption, const QIcon& icon) const
{
    ClientDc dc;
    dc.selectFont(barFont);
    return dc.getTextExtent(caption).cx + tabMargin + (icon.isNull() ? 0 : tabIconWidth);
}

void CDockPageBar::RemovePage(Wnd* window)
{
    const int index = PageOf(window);
    if (index < 0) return;
    if (window && *window) window->showWindow(SW_HIDE);
    pages.erase(pages.begin() + index);
    // SelectPage ignores the index already active. Without this reset, removing page 0 while it is
    // active would leave its caption over the page that takes its place. Whichever page goes, the
    // first remaining one is shown.
    activePage = -1;
    if (PageCount() == 1) RecalcFrame();  // the tab strip goes
    SelectPage(0);
    LayoutPages();
    invalidate();
    if (pages.empty())
        if (FrameWnd* frame = dockSite()) frame->showControlBar(this, false, false);
}

void CDockPageBar::ActivatePage(Wnd* window)
{
    const int index = PageOf(window);
    if (index < 0 || index == activePage) return;
    SelectPage(index);
    RecalcFrame();
    LayoutPages();
    invalidate();
}

// Changes only the index and the caption. The windows are switched by LayoutPages, so a caller has
// to run that afterwards.
void CDockPageBar::SelectPage(int index)
{
    CPageItem* page = Page(index);
    if (index == activePage || !page) return;
    activePage = index;
    captionText = page->caption;
    setWindowText(page->caption);
    invalidate();
}

Rect CDockPageBar::TabStripRect() const
{
    const Rect w = windowArea(*this);
    // In a window 300 by 200 this is the rectangle 1, 177, 297, 199.
    return Rect{w.left + 1, w.bottom - 23, w.right - 3, w.bottom - 1};
}

Rect CDockPageBar::TabTextRect(const CPageItem& page) const
{
    const Rect& tab = page.tabRect;
    Rect text{tab.left + 3, tab.top, tab.right - 2, tab.bottom};
    // A tab no wider than the icon goes without it and keeps the room for text. Paint takes the
    // shifted left edge as its sign to draw the icon.
    if (!page.icon.isNull() && tab.width() > kTabIcon) text.left += kTabIcon + 2;
    return text;
}

Rect CDockPageBar::CaptionBandRect() const
{
    const Rect w = windowArea(*this);
    return Rect{w.left + 1, w.top - 1, w.right - 3, w.top + 15};
}

void CDockPageBar::LayoutPages()
{
    if (pages.empty() || !*this) return;
    const Rect client = getClientRect();
    // A lone page has no tab: it fills the client area and is shown whatever activePage says.
    if (PageCount() == 1) {
        pages.front()->window->moveWindow(client);
        pages.front()->window->showWindow(SW_SHOW);
        return;
    }
    Rect strip = TabStripRect();
    // The strip 1, 177, 297, 199 becomes 5, 178, 293, 192 after both steps, 288 wide.
    strip.deflate(4, 4);
    strip.offset(0, -3);
    int wanted = 0;
    for (const auto& page : pages) wanted += page->tabWidth;
    // Three tabs in 288 have a share of 96. Wanted widths of 60, 150 and 150 add up to 360, too
    // much, so the tabs get 60, 96 and 96: a short tab is not stretched to its share.
    const int share = strip.width() / PageCount();
    int left = strip.left;
    for (int i = 0; i < PageCount(); ++i) {
        CPageItem& page = *pages[static_cast<std::size_t>(i)];
        // Laid end to end at their own widths, or sharing a strip too short for them.
        const int right = wanted > strip.width() ? left + std::min(share, page.tabWidth) : left + page.tabWidth - 1;
        page.tabRect = Rect{left, strip.top, right, strip.bottom};
        // One pixel stays free between tabs. When all fit, the - 1 above makes a tab and its gap
        // together exactly tabWidth.
        left = page.tabRect.right + 1;
        // Hidden pages are sized too, so each already fits when its turn to show comes.
        page.window->moveWindow(client);
        page.window->showWindow(i == activePage ? SW_SHOW : SW_HIDE);
    }
}

void CDockPageBar::CalcClientArea(Rect& r, unsigned dockBarID)
{
    CSizingControlBar::CalcClientArea(r, dockBarID);
    // Neither 0 nor the floating dock bar counts as docked, and only a docked bar gives up room
    // for a caption.
    const bool docked = dockBarID != AFX_IDW_DOCKBAR_FLOAT && dockBarID != 0;
    if (!docked && pages.empty()) return;
    r.left += 1;
    r.right -= 1;
    if (docked) r.top += captionHeight - 1;
    if (dockBarID == AFX_IDW_DOCKBAR_TOP || dockBarID == AFX_IDW_DOCKBAR_BOTTOM) r.right -= 2;
    // Going from one page to two, or back, changes this height, which is why AddPage and
    // RemovePage call RecalcFrame at those counts.
    if (PageCount() > 1) r.bottom -= kTabStrip;
}

void CDockPageBar::onUpdateCmdUI(FrameWnd*, bool)
{
    if (!IsDocked()) return;
    const bool focus = isInside(Wnd::getFocus(), handle());
    const Rect window = getWindowRect();
    const Point cursor = getCursorPos();
    const Point at{cursor.x - window.left, cursor.y - window.top};
    const bool over = closeButton.GetButtonRect().contains(at);
    const bool down = (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
    // Over the button, a held mouse button means pushed and a free one hot, so the two never hold
    // together.
    const bool pushed = over && down;
    const int hot = over && !down ? 1 : 0;
    // The states are polled, not reported by mouse messages; without this return each call would
    // repaint an unchanged bar.
    if (focus == hasFocus && pushed == closeButton.pushed && hot == closeButton.hot) return;
    hasFocus = focus;
    closeButton.pushed = pushed;
    closeButton.hot = hot;
    invalidate();
}

void CDockPageBar::PaintCaption(Dc& dc, const Rect& client)
{
    const Rect band{client.left - 1, client.top - captionHeight - 1, client.right, client.top - captionHeight + 15};
    if (hasFocus) {
        dc.fillSolidRect(band, kActiveCaption);
        dc.setTextColor(rgb(255, 255, 255));
    } else {
        dc.draw3dRect(band, kGrey, kGrey);
        dc.setTextColor(rgb(0, 0, 0));
    }
    const LogFont oldFont = dc.selectFont(barFont);
    const int oldMode = dc.setBkMode(TRANSPARENT);
    const Point text{band.left + 4, band.top + 2};
    // 30 pixels stay free for the margin and the close button: a band 200 wide leaves 170 for the
    // caption.
    const QString shown = FitCaption(dc, captionText, band.width() - 30);
    dc.textOut(text.x, text.y, shown);
    dc.setBkMode(oldMode);
    dc.selectFont(oldFont);
    // Set again on each paint, so the button follows the right edge when the bar changes its
    // width.
    closeButton.origin = Point{band.right - 15, text.y};
    closeButton.PaintButton(dc, hasFocus);
}

void CDockPageBar::Paint()
{
    Dc* target = getWindowDc();
    if (!target) return;
    const Rect window = windowArea(*this);
    // Composed off screen and copied at the end, so that the half-drawn margin is not seen.
    MemDc dc(window.width(), window.height(), kBackground);
    Rect inside = window;
    drawBorders(dc, inside);
    dc.fillSolidRect(inside, kBackground);
    const Rect client = clientInWindow(*this);
    if (IsDocked()) PaintCaption(dc, client);
    Rect frame = client;
    // Negative values enlarge the rectangle: the grey line falls one pixel outside the client
    // area, where no page covers it.
    frame.deflate(-1, -1);
    dc.draw3dRect(frame, kGrey, kGrey);
    if (PageCount() > 1) {
        Rect strip = TabStripRect();
        strip.top -= 1;
        dc.fillSolidRect(strip, kStripFill);
        dc.fillSolidRect(Rect{strip.left, strip.top, strip.right, strip.top + 1}, sysColor(COLOR_3DDKSHADOW));
        const LogFont oldFont = dc.selectFont(barFont);
        const int oldMode = dc.setBkMode(TRANSPARENT);
        for (int i = 0; i < PageCount(); ++i) {
            const CPageItem& page = *pages[static_cast<std::size_t>(i)];
            const Rect& tab = page.tabRect;
            if (i == activePage) {
                dc.fillSolidRect(tab, sysColor(COLOR_BTNFACE));
                dc.fillSolidRect(Rect{tab.left, tab.bottom - 1, tab.right, tab.bottom}, sysColor(COLOR_3DDKSHADOW));
                dc.fillSolidRect(Rect{tab.right - 1, tab.top, tab.right, tab.bottom}, sysColor(COLOR_3DDKSHADOW));
                dc.setTextColor(rgb(0, 0, 0));
            } else {
                dc.fillSolidRect(Rect{tab.right - 1, tab.top + 2, tab.right, tab.bottom - 2}, kGrey);
                dc.setTextColor(kGrey);
            }
            const Rect text = TabTextRect(page);
            // True only when TabTextRect has made room, so the icon cannot run into the text.
            if (text.left > tab.left + 3) {
                const int left = tab.left + 3, top = tab.top + (tab.height() - kTabIcon) / 2;
                dc.drawImage(Rect{left, top, left + kTabIcon, top + kTabIcon},
                             page.icon.pixmap(kTabIcon, kTabIcon).toImage(), Rect{0, 0, kTabIcon, kTabIcon});
            }
            dc.drawText(FitCaption(dc, page.caption, text.width()), text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        }
        dc.setBkMode(oldMode);
        dc.selectFont(oldFont);
    }
    // Only the non-client area: the pages paint the rest.
    const Rect bands[] = {Rect{0, 0, window.right, client.top}, Rect{0, client.bottom, window.right, window.bottom},
                          Rect{0, client.top, client.left, client.bottom},
                          Rect{client.right, client.top, window.right, client.bottom}};
    for (const Rect& band : bands)
        if (!band.isEmpty()) target->bitBlt(band.left, band.top, band.width(), band.height(), dc, band.left, band.top);
}

// Expects the pressed page to be active already. The loop ends when the pointer leaves the strip,
// the button goes up, the capture is lost or one swap is done, so a press exchanges two tabs at
// most.
void CDockPageBar::RunTabDrag()
{
    // With the capture, moves outside the window arrive here as well; otherwise the pointer could
    // leave the strip unnoticed.
    setCapture();
    runModalLoop([this](const Msg& m) {
        switch (m.message) {
        case WM_MOUSEMOVE: {
            const Rect window = getWindowRect();
            const Point at{m.pt.x - window.left, m.pt.y - window.top};
            if (!TabStripRect().contains(at)) {
                endModalLoop(0);
                return true;
            }
            for (int i = 0; i < PageCount(); ++i) {
                if (i == activePage || !pages[static_cast<std::size_t>(i)]->tabRect.contains(at)) continue;
                std::swap(pages[static_cast<std::size_t>(i)], pages[static_cast<std::size_t>(activePage)]);
                // The dragged page now sits at i and activePage follows it, or the selection would
                // pass to the other page. The search then stops, because LayoutPages has given the
                // tabs new rectangles.
                activePage = i;
                LayoutPages();
                invalidate();
                endModalLoop(0);
                break;
            }
            return true;
        }
        case WM_LBUTTONUP:
            endModalLoop(0);
            return true;
        case WM_CAPTURECHANGED:
            if (m.hwnd == handle()) endModalLoop(0);
            return false;
        default:
            return false;
        }
    });
    // After WM_CAPTURECHANGED another window may hold the capture, and that one must keep it.
    if (getCapture() == handle()) releaseCapture();
}

void CDockPageBar::Park()
{
    FrameWnd* frame = dockSite();
    if (!frame) return;
    auto* strip = dynamic_cast<CAutoHideBar*>(frame->getControlBar(stripIdFor(dockBarId)));
    // A frame without a strip on this side leaves the bar docked as it was.
    if (!strip) return;
    strip->ParkBar(this);
    // Laid out after the bar has been hidden, so that its space can go to the others.
    frame->recalcLayout();
}

LResult CDockPageBar::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_CREATE: {
        const LResult r = CSizingControlBar::windowProc(message, w, l);
        barFont = BarFont();
        return r;
    }
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED:  // the tab strip follows the window rectangle, known only now
        CSizingControlBar::windowProc(message, w, l);
        LayoutPages();
        return 0;
    case WM_NCHITTEST: {
        // The base answers first, so its sizing edges win over the bar's own areas.
        const LResult edge = CSizingControlBar::windowProc(message, w, l);
        if (edge != HTCLIENT) return edge;
        const Rect window = getWindowRect();
        const Point pt = pointFromLParam(l);
        const Point at{pt.x - window.left, pt.y - window.top};
        // A floating bar shows its caption in its floating frame.
        if (IsDocked()) {
            // The close button lies within the caption band and is tested before it; in the other
            // order a click on it would start a drag.
            if (closeButton.GetButtonRect().contains(at)) return kHitClose;
            if (pinButton.GetButtonRect().contains(at)) return kHitPin;
        }
        if (PageCount() > 1 && TabStripRect().contains(at)) return kHitTabs;
        if (IsDocked() && CaptionBandRect().contains(at)) return kHitCaption;
        return HTCLIENT;
    }
    case WM_NCLBUTTONDOWN: {
        const auto hit = static_cast<LResult>(w);
        const Point pt = pointFromLParam(l);
        if (hit == kHitTabs) {
            const Rect window = getWindowRect();
            const Point at{pt.x - window.left, pt.y - window.top};
            for (int i = 0; i < PageCount(); ++i) {
                CPageItem& page = *pages[static_cast<std::size_t>(i)];
                if (!page.tabRect.contains(at)) continue;
                page.window->setFocus();
                // Selection and layout come before RunTabDrag, which moves whatever page
                // activePage names.
                SelectPage(i);
                LayoutPages();
                RunTabDrag();
                break;
            }
            return 0;
        }
        if (hit == kHitCaption) {
            if (dockBar() && dockContext()) {
                setFocus();
                dockContext()->startDrag(pt);
            }
            return 0;
        }
        // Sizing borders are left to the base class; the remaining hits, buttons included, get the
        // default handling and act on release.
        if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) return CSizingControlBar::windowProc(message, w, l);
        return defWindowProc(message, w, l);
    }
    case WM_NCLBUTTONDBLCLK:
        if (static_cast<LResult>(w) == kHitCaption && dockBar() && dockContext()) {
            dockContext()->toggleDocking();
            return 0;
        }
        return defWindowProc(message, w, l);
    case WM_NCLBUTTONUP: {
        // Copied now because the window may be gone after the handling below; the copy is checked
        // before the bar is touched again.
        const WindowHandle self = handle();
        const auto hit = static_cast<LResult>(w);
        if (hit == kHitClose) {
            // With one page the bar is hidden and keeps that page; with several only the active
            // page leaves.
            if (PageCount() == 1) {
                if (FrameWnd* frame = dockSite()) frame->showControlBar(this, false, false);
            } else if (CPageItem* shown = Page(activePage)) {
                RemovePage(shown->window);
            }
        } else if (hit == kHitPin) {
            Park();
        }
        const LResult r = defWindowProc(message, w, l);
        if (isWindow(self)) invalidate();
        return r;
    }
    case WM_NCPAINT:
        if (!resizeTracking) Paint();
        return 0;
    default:
        break;
    }
    return CSizingControlBar::windowProc(message, w, l);
}

// The drag context -------------------------------------------------------

CDockPageBarContext::CDockPageBarContext(CDockPageBar& owner) : DockContext(owner), pageBar_(owner) {}

void CDockPageBarContext::startDrag(Point pt)
{
    // What the last drag left is cleared first: a stale dropRectValid would let drawFocusRect
    // show, and DropBar use, a target that is no longer under the pointer.
    dropOnSelf = false;
    dropMode = 0;
    dropBar = nullptr;
    dropRectValid = false;
    initDrag(pt);
    RunDragLoop();
}

void CDockPageBarContext::RunDragLoop() { track(); }

void CDockPageBarContext::DragTo(Point pt)
{
    const int dx = pt.x - ptLast.x, dy = pt.y - ptLast.y;
    // All four outlines move by the same step, so each keeps its distance from the pointer
    // whichever one is drawn.
    for (Rect* r : {&rectDragHorz, &rectDragVert, &rectFrameDragHorz, &rectFrameDragVert}) r->offset(dx, dy);
    ptLast = pt;
    FrameWnd* frame = dockSite;
    if (!frame) return;

    // Over itself or its own floating frame the bar has nowhere to go, and DropBar then leaves it
    // in place.
    dropOnSelf = pageBar_.getWindowRect().contains(pt) ||
                 (pageBar_.isFloating() && pageBar_.getDockingFrame() &&
                  pageBar_.getDockingFrame()->getWindowRect().contains(pt));

    // The page bar under the pointer, docked in this frame.
    CDockPageBar* under = nullptr;
    for (ControlBar* each : frame->controlBars()) {
        auto* page = dynamic_cast<CDockPageBar*>(each);
        if (page && page->isWindowVisible() && page->IsDocked() && page->getWindowRect().contains(pt)) under = page;
    }
    if (under && under != &pageBar_) {
        const Rect r = under->getWindowRect();
        const bool onCaption = pt.y < r.top + under->captionHeight;
        const bool onTabs = under->PageCount() > 1 && pt.y >= r.bottom - CDockPageBar::kTabStrip;
        if (onCaption || onTabs) {  // the drop stays as it was
            drawFocusRect();
            return;
        }
    }

    dropMode = 0;
    dropBar = nullptr;
    dropRectValid = false;
    overDockStyle = 0;
    overDockBar = nullptr;

    // The margins equal the side zones tested further down, so a point in the ring around an area
    // lies in the zone of an edge it is beyond.
    const auto widened = [](Rect r) {
        r.left -= 16;
        r.right += 16;
        r.top -= 32;
        r.bottom += 32;
        return r;
    };
    const Rect frameRect = frame->getWindowRect();
    Wnd* view = frame->getActiveView();
    Rect area;
    Rect narrowed;  // the area a mode-4 drop rectangle is taken from
    // Inside the frame a page bar wins over the view, and the view over the ring around it;
    // outside, only the ring around the frame counts.
    if (frameRect.contains(pt)) {
        if (under) {
            dropMode = kModeBeside;
            dropBar = under;
            area = under->getWindowRect();
        } else if (view && view->getWindowRect().contains(pt)) {
            dropMode = kModeView;
            area = view->getWindowRect();
        } else if (view && widened(view->getWindowRect()).contains(pt)) {
            dropMode = kModeOuter;
            narrowed = view->getWindowRect();
            area = widened(narrowed);
        }
    } else if (widened(frameRect).contains(pt)) {
        dropMode = kModeOuter;
        narrowed = frameRect;
        area = widened(frameRect);
    }

    unsigned side = 0;
    // 34 is 2 * 16 + 2 and 66 is 2 * 32 + 2, so opposite zones never overlap and a middle remains.
    // In an area from 100, 100 to 300, 400 the point 110, 120 is within 16 of the left edge and
    // within 32 of the top; left wins because it is tested first.
    if (dropMode != 0 && area.width() >= 34 && area.height() >= 66) {
        if (pt.x < area.left + 16) side = kSideLeft;
        else if (pt.x >= area.right - 16) side = kSideRight;
        else if (pt.y < area.top + 32) side = kSideTop;
        else if (pt.y >= area.bottom - 32) side = kSideBottom;
    }
    // The middle is no target: dropRectValid stays false, and a release there floats the bar
    // unless it is over itself.
    if (side == 0) {
        dropMode = 0;
        dropBar = nullptr;
    } else {
        dropMode |= side;
        // The ring only catches the pointer; the drop rectangle is cut from the area inside it.
        if (dropMode & kModeOuter) area = narrowed;
        // The bar keeps its size up to half the area: 150 wide and dropped at the left of an area
        // 200 wide, it gets min(150, 100) = 100.
        const Rect barRect = pageBar_.getWindowRect();
        Rect r = area;
        switch (side) {
        case kSideLeft: r.right = r.left + std::min(barRect.width(), area.width() / 2); break;
        case kSideRight: r.left = r.right - std::min(barRect.width(), area.width() / 2); break;
        case kSideTop: r.bottom = r.top + std::min(barRect.height(), area.height() / 2); break;
        default: r.top = r.bottom - std::min(barRect.height(), area.height() / 2); break;
        }
        dropRect = r;
        dropRectValid = true;
        // DropBar docks only when overDockStyle holds an alignment bit. Beside a bar it is that
        // bar's own alignment, whatever side was hit: above a left-docked bar the drop still docks
        // left.
        if (dropBar) {
            overDockStyle = dropBar->getBarStyle() & CBRS_ALIGN_ANY;
            overDockBar = dropBar->dockBar();
        } else {
            overDockStyle = side == kSideLeft    ? CBRS_ALIGN_LEFT
                            : side == kSideRight ? CBRS_ALIGN_RIGHT
                            : side == kSideTop   ? CBRS_ALIGN_TOP
                                                 : CBRS_ALIGN_BOTTOM;
        }
    }
    drawFocusRect();
}

void CDockPageBarContext::drawFocusRect()
{
    // Without a target the base draws its own outline.
    if (dragging && dropRectValid) showFocusRect(Tracker::Shape{dropRect, kDragFrame});
    else DockContext::drawFocusRect();
}

void CDockPageBarContext::DropBar()
{
    // Asked while the drag still runs, before cancelLoop. A press without movement changes
    // nothing.
    const bool wasMoved = moved();
    cancelLoop();
    FrameWnd* frame = dockSite;
    if (!wasMoved || !frame || dropOnSelf) return;
    // No target means floating at the corner of the dragged outline, the vertical one when flip is
    // set.
    if (!dropRectValid || !(overDockStyle & CBRS_ALIGN_ANY)) {
        const bool vert = flip;
        const Rect f = vert ? rectFrameDragVert : rectFrameDragHorz;
        frame->floatControlBar(&pageBar_, Point{f.left, f.top},
                               (vert ? CBRS_ALIGN_LEFT : CBRS_ALIGN_TOP) | (pageBar_.dockStyle() & CBRS_FLOAT_MULTI));
        return;
    }
    // The mask removes the mode bits, so that the comparisons below see the side alone.
    const unsigned side = dropMode & (kSideLeft | kSideRight | kSideTop | kSideBottom);
    DockBar* target = nullptr;
    if (dropBar) {
        target = dropBar->dockBar();
    } else {
        const unsigned id = side == kSideLeft    ? AFX_IDW_DOCKBAR_LEFT
                            : side == kSideRight ? AFX_IDW_DOCKBAR_RIGHT
                            : side == kSideTop   ? AFX_IDW_DOCKBAR_TOP
                                                 : AFX_IDW_DOCKBAR_BOTTOM;
        target = frame->getDockBar(id);
    }
    if (!target) return;
    Rect r = dropRect;
    if (dropBar) {
        // Beside the bar: across its row the rectangle moves into the next
        // row (or a new one); along it the bar goes before or after it.
        const int half = dropBar->getWindowRect().width() / 2;
        const std::uint32_t align = dropBar->getBarStyle() & CBRS_ALIGN_ANY;
        const bool vertical = (align & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)) != 0;
        if (vertical && side == kSideRight) r.offset(half, 0);
        else if (vertical && side == kSideLeft) r.offset(-half, 0);
        else if (!vertical && side == kSideBottom) r.offset(0, half);
        else if (!vertical && side == kSideTop) r.offset(0, -half);
        // The dock bar puts a bar at another's very place after it: a step
        // back puts it in front.
        else if (vertical && side == kSideTop) r.offset(0, -1);
        else if (!vertical && side == kSideLeft) r.offset(-1, 0);
    }
    // The dropped size is stored for the target's orientation before docking, so the layout that
    // follows can already use it.
    const std::uint32_t targetAlign = target->getBarStyle() & CBRS_ALIGN_ANY;
    if (targetAlign & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)) pageBar_.sizeVert = Size{r.width(), r.height()};
    else pageBar_.sizeHorz = Size{r.width(), r.height()};
    frame->dockControlBar(&pageBar_, target, &r);
    // The place is noted as the latest docked one, with the rectangle in the dock bar's client
    // coordinates.
    mruDockId = static_cast<unsigned>(target->getDlgCtrlId());
    mruDockPos = target->screenToClient(r);
    frame->recalcLayout();
}
