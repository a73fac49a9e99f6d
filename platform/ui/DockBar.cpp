/*
 * Arranges control bars in rows along one side of a frame, or in a floating window. The list bars
 * holds them row by row with a null entry as the break after each row, and normalizeRows()
 * restores that form after changes. dockControlBar() and removeControlBar() edit the list and the
 * bar's back pointer dockBar_ together. calcFixedLayout() then walks the rows, places the visible
 * bars and returns the size needed. "Along" means the direction of a row, "cross" the direction in
 * which rows follow each other.
 */
#include "ui/DockBar.h"

#include <algorithm>

#include "ui/DockContext.h"
#include "ui/FrameWnd.h"

namespace ui {
namespace {

std::uint32_t alignmentOf(unsigned id)
{
    switch (id) {
    case AFX_IDW_DOCKBAR_LEFT: return CBRS_ALIGN_LEFT;
    case AFX_IDW_DOCKBAR_RIGHT: return CBRS_ALIGN_RIGHT;
    case AFX_IDW_DOCKBAR_BOTTOM: return CBRS_ALIGN_BOTTOM;
    default: return CBRS_ALIGN_TOP;  // the top and the floating dock bar
    }
}

}  // namespace

DockBar::DockBar(bool floating) : floating_(floating) {}

DockBar::~DockBar()
{
    // While this is still a DockBar: its bars leave it as the windows go.
    destroyWindow();
}

bool DockBar::create(FrameWnd& frame, unsigned id)
{
    std::uint32_t style = alignmentOf(id);
    if (!floating_ && id != AFX_IDW_DOCKBAR_BOTTOM) style |= CBRS_BORDER_TOP | CBRS_BORDER_3D;  // the band
    return createBar(frame.handle(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | style, id);
}

int DockBar::findBar(const ControlBar* bar) const
{
    auto it = std::find(bars.begin(), bars.end(), bar);
    return it == bars.end() ? -1 : static_cast<int>(it - bars.begin());
}

std::vector<ControlBar*> DockBar::rowOf(const ControlBar* bar) const
{
    const int at = findBar(bar);
    // A null bar needs its own test, because findBar() would find a row break for it.
    if (at < 0 || bar == nullptr) return {};
    int first = at;
    while (first > 0 && bars[static_cast<std::size_t>(first - 1)] != nullptr) --first;
    std::vector<ControlBar*> row;
    for (std::size_t i = static_cast<std::size_t>(first); i < bars.size() && bars[i] != nullptr; ++i) row.push_back(bars[i]);
    return row;
}

int DockBar::getDockedCount() const
{
    return static_cast<int>(std::count_if(bars.begin(), bars.end(), [](const ControlBar* b) { return b != nullptr; }));
}

int DockBar::getDockedVisibleCount() const
{
    return static_cast<int>(
        std::count_if(bars.begin(), bars.end(), [](const ControlBar* b) { return b != nullptr && b->isVisible(); }));
}

// Drops empty rows and makes sure the last row has its break: null, A, null, null, B becomes A,
// null, B, null. The searches by position rely on this form.
void DockBar::normalizeRows()
{
    std::vector<ControlBar*> out;
    for (ControlBar* b : bars) {
        if (b == nullptr && (out.empty() || out.back() == nullptr)) continue;  // an empty row
        out.push_back(b);
    }
    if (!out.empty() && out.back() != nullptr) out.push_back(nullptr);
    bars = std::move(out);
}

Rect DockBar::barRect(const ControlBar* bar) const { return screenToClient(bar->getWindowRect()); }

void DockBar::dockControlBar(ControlBar* bar, const Rect* rect)
{
    if (bar == nullptr || handle() == WindowHandle::None) return;
    // The bar leaves its former dock bar first, which may be this one, so that it is never in two
    // lists or twice in the same one.
    if (bar->dockBar_) bar->dockBar_->removeControlBar(bar);
    if (bar->getParent() != handle()) bar->setParent(handle());
    // The bar takes over this dock bar's alignment and floating state; its other style bits stay.
    bar->barStyle_ = (bar->barStyle_ & ~(CBRS_ALIGN_ANY | CBRS_FLOATING)) | (getBarStyle() & CBRS_ALIGN_ANY) |
                     (floating_ ? CBRS_FLOATING : 0);
    bar->dockBar_ = this;
    normalizeRows();
    const bool horz = isHorz();
    if (rect == nullptr) {
        bars.push_back(bar);
        bars.push_back(nullptr);
        // A new row starts at the row start.
        const Rect r = barRect(bar);
        const int along = floating_ || horz ? 0 : -kBand;
        bar->setWindowPos(WindowHandle::None, horz ? along : r.left, horz ? r.top : along, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // The rectangle comes in screen coordinates, while the rows are compared in this dock
        // bar's client coordinates.
        const Rect c = screenToClient(*rect);
        const int cross = horz ? c.top : c.left;
        const int along = horz ? c.left : c.top;
        // Walk the rows with their extent across the dock bar, from the
        // bars' present rectangles.
        std::size_t insertAt = bars.size();
        bool newRow = true;
        std::size_t rowStart = 0;
        for (std::size_t i = 0; i <= bars.size() && insertAt == bars.size(); ++i) {
            if (i < bars.size() && bars[i] != nullptr) continue;
            // bars[rowStart, i) is a row
            int crossStart = INT32_MAX, crossEnd = INT32_MIN;
            for (std::size_t j = rowStart; j < i; ++j) {
                const Rect r = barRect(bars[j]);
                crossStart = std::min(crossStart, horz ? r.top : r.left);
                crossEnd = std::max(crossEnd, horz ? r.bottom : r.right);
            }
            if (rowStart < i) {
                if (cross < crossStart) {
                    insertAt = rowStart;  // a new row in front of this one
                } else if (cross < crossEnd) {
                    // Within the row the bar goes before the first one that starts further along,
                    // else at the row's end. With bars starting at 0 and 120, a drop at 100 lands
                    // between them.
                    insertAt = i;
                    for (std::size_t j = rowStart; j < i; ++j) {
                        const Rect r = barRect(bars[j]);
                        if ((horz ? r.left : r.top) > along) {
                            insertAt = j;
                            break;
                        }
                    }
                    newRow = false;
                }
            }
            rowStart = i + 1;
        }
        if (newRow) {
            // The break goes in first and the bar then at the same index, which pushes the break
            // behind it.
            bars.insert(bars.begin() + static_cast<std::ptrdiff_t>(insertAt), nullptr);
            bars.insert(bars.begin() + static_cast<std::ptrdiff_t>(insertAt), bar);
        } else {
            bars.insert(bars.begin() + static_cast<std::ptrdiff_t>(insertAt), bar);
        }
        // The dropped position matters beyond this call: calcFixedLayout() starts from where a bar
        // lies now and moves it only as far as its neighbours and the row's end require.
        bar->setWindowPos(WindowHandle::None, c.left, c.top, c.width(), c.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    normalizeRows();
    // Only real docking is remembered, so a bar that floats keeps the ID of the side it was last
    // docked at.
    if (!floating_)
        if (DockContext* context = bar->dockContext()) context->mruDockId = static_cast<unsigned>(getDlgCtrlId());
}

void DockBar::removeControlBar(ControlBar* bar)
{
    const int at = findBar(bar);
    if (at < 0) return;
    if (!floating_)
        if (DockContext* context = bar->dockContext()) {
            context->mruDockId = static_cast<unsigned>(getDlgCtrlId());
            // Taken while the bar still lies here, in this dock bar's client coordinates.
            context->mruDockPos = barRect(bar);
        }
    bars.erase(bars.begin() + at);
    normalizeRows();
    bar->dockBar_ = nullptr;
    // The remaining bars close up only at the next layout, which is asked for here. The removed
    // bar's window is neither hidden nor given another parent.
    if (auto* frame = dynamic_cast<FrameWnd*>(Wnd::fromHandle(getParent()))) frame->delayRecalcLayout();
}

Size DockBar::calcFixedLayout(bool stretch, bool)
{
    const bool horz = isHorz();
    Rect inside;
    calcInsideRect(inside, horz);
    // The borders are taken off an empty rectangle, so its height comes out as minus the band.
    const int band = -inside.height();  // the band along the top, if any
    const int overlap = floating_ ? 0 : kOverlap;
    Rect layout = rectLayout;
    if (layout.isEmpty())
        if (FrameWnd* frame = dockSite()) layout = frame->getClientRect();
    const int rowEnd = horz ? layout.width() : layout.height() - band;
    // Vertical docked rows start above client position 0 by the band, which is added back at the
    // end: with a band of 2, a bar 100 long lies from -2 to 98, and 98 + 2 gives a length of 100.
    const int rowStart = horz || floating_ ? 0 : -band;

    normalizeRows();
    int cross = 0;     // where the present row starts across the dock bar
    int crossEnd = 0;  // the far edge of the last row with a visible bar
    int alongEnd = 0;  // the far end of the longest row
    bool any = false;
    // Indexes, not iterators: a bar asked for its size may put row breaks
    // behind itself (sharing its row), and the walk sees them as it goes on.
    std::size_t i = 0;
    while (i < bars.size()) {
        int along = rowStart;
        int thickness = 0;
        bool rowShown = false;
        for (; i < bars.size() && bars[i] != nullptr; ++i) {
            ControlBar* bar = bars[i];
            // A query only measures: it neither applies a pending show or hide nor moves a bar.
            if (!layoutQuery) bar->applyDelayedShow();
            if (!bar->isVisible()) continue;
            Size size;
            if (bar->getBarStyle() & CBRS_SIZE_DYNAMIC) {
                const unsigned mode = floating_ ? (horz ? LM_HORZ | LM_MRUWIDTH : LM_MRUWIDTH)
                                                : (horz ? LM_HORZ | LM_HORZDOCK : LM_VERTDOCK);
                size = bar->calcDynamicLayout(-1, mode);
            } else {
                size = bar->calcFixedLayout(false, horz);
            }
            const int length = horz ? size.cx : size.cy;
            const int thick = horz ? size.cy : size.cx;
            const Rect now = barRect(bar);
            // A bar keeps its place unless the one before reaches into it or it passes the row's
            // end. In a row ending at 400, a bar 150 long at 300 moves back to 250. If the row is
            // too full, the neighbour's end wins and the bar runs over.
            int lead = std::max(along, horz ? now.left : now.top);
            if (lead + length > rowEnd) lead = std::max(along, rowEnd - length);
            const Rect r = horz ? Rect{lead, cross, lead + length, cross + thick} : Rect{cross, lead, cross + thick, lead + length};
            if (!layoutQuery) bar->setWindowPos(WindowHandle::None, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
            along = lead + length - overlap;
            alongEnd = std::max(alongEnd, lead + length);
            thickness = std::max(thickness, thick);
            rowShown = true;
        }
        ++i;  // the row break
        if (rowShown) {
            any = true;
            // crossEnd keeps the full thickness while the next row starts earlier by the overlap:
            // with an overlap of 2, a first row 26 thick ends at 26 and the second starts at 24.
            crossEnd = cross + thickness;
            cross += thickness - overlap;
        }
    }
    // With no visible bar the thickness is 0; not even the band takes room.
    if (!any) return horz ? Size{stretch ? 32767 : 0, 0} : Size{0, stretch ? 32767 : 0};
    if (horz) return Size{stretch ? 32767 : alongEnd, crossEnd + band};
    return Size{crossEnd, stretch ? 32767 : alongEnd + band};
}

LResult DockBar::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_SIZEPARENT: {
        auto& p = *reinterpret_cast<SizeParentParams*>(l);
        // calcFixedLayout() reads both values. The rectangle is kept for calls made outside this
        // message, but the query flag must be reset, or later layouts would measure without moving
        // anything.
        rectLayout = p.rect;
        layoutQuery = p.query;
        const LResult r = onSizeParent(p);
        layoutQuery = false;
        return r;
    }
    case WM_DESTROY:
        // The bars may outlive this window, so their back pointers are cleared; dockControlBar()
        // would otherwise call into a dock bar that is gone.
        for (ControlBar* bar : bars)
            if (bar) bar->dockBar_ = nullptr;
        bars.clear();
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return 0;  // a dock bar is not dragged
    default:
        break;
    }
    return ControlBar::windowProc(message, w, l);
}

}  // namespace ui
