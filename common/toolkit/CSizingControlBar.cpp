/*
 * Lays out, paints edges for and resizes docking bars that share a row of a dock bar.
 * calcDynamicLayout marks a fresh docked layout in parentSizing; calcFixedLayout then lets the
 * first visible sizing bar of the row fit the stored lengths with ShareRow and move the windows
 * with AlignRowBars. A press on a sizing edge runs BeginResizeTrack, TrackResizeTo and
 * EndResizeTrack, which change the stored sizes and leave the windows to the layout requested at
 * the end. Docked or floating is judged from dockBarId, a cached copy that must be refreshed when
 * the bar moves or is shown.
 */
#include "toolkit/CSizingControlBar.h"

#include <algorithm>

#include "profile/Profile.h"
#include "ui/DockBar.h"
#include "ui/DockContext.h"
#include "ui/FrameWnd.h"
#include "ui/MiniDockFrame.h"
#include "ui/SystemMetrics.h"

using namespace ui;

namespace {

// Bars of a row overlap by this much, and so do rows.
constexpr int kOverlap = 2;
// The length answered to a stretch query, while the thickness answered with it is the stored one.
constexpr int kStretched = 32767;

// The floating dock bar's ID is left out, and so is 0, the value for a bar without a parent; both
// therefore count as not docked.
bool isSideDockBar(unsigned id)
{
    return id == AFX_IDW_DOCKBAR_TOP || id == AFX_IDW_DOCKBAR_LEFT || id == AFX_IDW_DOCKBAR_RIGHT ||
           id == AFX_IDW_DOCKBAR_BOTTOM;
}

bool isCorner(int hit)
{
    return hit == HTTOPLEFT || hit == HTTOPRIGHT || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
}

// Selects the coordinate a drag follows: x for the left and right edges, y for the others.
bool tracksX(int hit) { return hit == HTLEFT || hit == HTRIGHT; }

Size atLeast(Size s, Size minimum) { return Size{std::max(s.cx, minimum.cx), std::max(s.cy, minimum.cy)}; }

}  // namespace

CSizingControlBar::CSizingControlBar() { resizeTracking = false; }

CSizingControlBar::~CSizingControlBar()
{
    // While this is still a sizing bar: it leaves its row as the window goes.
    destroyWindow();
}

bool CSizingControlBar::CreateBar(const QString& windowName, Wnd* parent, unsigned id, std::uint32_t style)
{
    // Tested first because the parent's handle is read on the next line.
    if (!parent) return false;
    return createBar(parent->handle(), style | WS_CLIPCHILDREN, id, windowName);
}

bool CSizingControlBar::CreateBarWithSize(const QString& windowName, Wnd* parent, Size size, bool, unsigned id,
                                          std::uint32_t style)
{
    // Set before the window exists, so that messages sent during creation already find these
    // sizes. The minimums are not applied here; the layout answers raise a smaller size.
    sizeHorz = sizeVert = sizeFloat = size;
    return CreateBar(windowName, parent, id, style);
}

void CSizingControlBar::LoadBarSizes(const QString& profileName, const std::filesystem::path& profile)
{
    // The section name holds the control ID, so the bar must have been created with its ID before
    // its sizes are loaded. SaveBarSizes has to build the same name, or the saved values are not
    // found again.
    const std::string section = QStringLiteral("%1-SCBar-%2").arg(profileName).arg(getDlgCtrlId()).toStdString();
    // A value beyond the desktop (a damaged or hostile profile) is cut to
    // it, so that the sums of a row's lengths stay far from overflowing.
    const Size screen{getSystemMetrics(SM_CXVIRTUALSCREEN), getSystemMetrics(SM_CYVIRTUALSCREEN)};
    // The present value is the default for a missing key. The upper bound is raised to at least
    // the minimum because std::clamp needs its bounds in order: with a minimum of 33 and a desktop
    // width of 0, both bounds become 33.
    const auto load = [&](const char* key, int& value, int minimum, int maximum) {
        value = std::clamp(GetPrivateProfileInt(section.c_str(), key, value, profile), minimum,
                           std::max(minimum, maximum));
    };
    load("sizeHorzCX", sizeHorz.cx, minHorz.cx, screen.cx);
    load("sizeHorzCY", sizeHorz.cy, minHorz.cy, screen.cy);
    load("sizeVertCX", sizeVert.cx, minVert.cx, screen.cx);
    load("sizeVertCY", sizeVert.cy, minVert.cy, screen.cy);
    load("sizeFloatCX", sizeFloat.cx, minFloat.cx, screen.cx);
    load("sizeFloatCY", sizeFloat.cy, minFloat.cy, screen.cy);
}

void CSizingControlBar::SaveBarSizes(const QString& profileName, const std::filesystem::path& profile)
{
    const std::string section = QStringLiteral("%1-SCBar-%2").arg(profileName).arg(getDlgCtrlId()).toStdString();
    const auto save = [&](const char* key, int value) {
        WritePrivateProfileString(section.c_str(), key, std::to_string(value).c_str(), profile);
    };
    save("sizeHorzCX", sizeHorz.cx);
    save("sizeHorzCY", sizeHorz.cy);
    save("sizeVertCX", sizeVert.cx);
    save("sizeVertCY", sizeVert.cy);
    save("sizeFloatCX", sizeFloat.cx);
    save("sizeFloatCY", sizeFloat.cy);
}

// Answers from the cached ID and not from the present parent, so it is only as fresh as the last
// ReadDockBarId.
bool CSizingControlBar::IsDocked() const { return isSideDockBar(dockBarId); }

void CSizingControlBar::ReadDockBarId()
{
    const WindowHandle parent = getParent();
    dockBarId = parent == WindowHandle::None ? 0 : static_cast<unsigned>(WindowRegistry::instance().ctrlId(parent));
}

// Hidden bars and bars of other classes are skipped, so the index counts within the returned list
// and not within the dock bar's row. In a row of a plain toolbar, A, a hidden B and C, the list is
// A, C and C has index 1. Without a dock bar the list is empty and the index -1.
std::vector<CSizingControlBar*> CSizingControlBar::RowSizingBars(int* self) const
{
    std::vector<CSizingControlBar*> row;
    if (self) *self = -1;
    if (!dockBar()) return row;
    for (ControlBar* bar : dockBar()->rowOf(this)) {
        auto* sizing = dynamic_cast<CSizingControlBar*>(bar);
        if (!sizing || !sizing->isVisible()) continue;
        if (sizing == this && self) *self = static_cast<int>(row.size());
        row.push_back(sizing);
    }
    return row;
}

// The orientation is that of this bar, not of the argument, so the argument must stand in the same
// row. The result is a reference into the bar's stored size: ShareRow and TrackResizeTo write
// through it.
int& CSizingControlBar::LengthOf(CSizingControlBar& bar) const { return isHorz() ? bar.sizeHorz.cx : bar.sizeVert.cy; }

int CSizingControlBar::MinLengthOf(const CSizingControlBar& bar) const
{
    return isHorz() ? bar.minHorz.cx : bar.minVert.cy;
}

// The strips never overlap at a corner: the edges that change the thickness keep their full
// length, and the edges between neighbours are shortened by edgeWidth at both ends. With a width
// of 5, the right edge of a horizontally docked window from (0,0) to (200,100) is x 195 to 200, y
// 5 to 95.
Rect CSizingControlBar::EdgeRect(const Rect& window, int hitCode) const
{
    Rect r = window;
    const bool horz = isHorz();
    const int e = edgeWidth;
    switch (hitCode) {
    case HTLEFT:
        if (!(edgeFlags & kEdgeLeft)) return Rect{};
        r.right = r.left + e;
        if (horz) r.deflate(0, e);
        break;
    case HTRIGHT:
        if (!(edgeFlags & kEdgeRight)) return Rect{};
        r.left = r.right - e;
        if (horz) r.deflate(0, e);
        break;
    case HTTOP:
        if (!(edgeFlags & kEdgeTop)) return Rect{};
        r.bottom = r.top + e;
        if (!horz) r.deflate(e, 0);
        break;
    case HTBOTTOM:
        if (!(edgeFlags & kEdgeBottom)) return Rect{};
        r.top = r.bottom - e;
        if (!horz) r.deflate(e, 0);
        break;
    default:
        break;
    }
    return r;
}

LResult CSizingControlBar::EdgeHitTest(Point screen) const
{
    const Rect window = getWindowRect();
    for (LResult code : {HTLEFT, HTTOP, HTRIGHT, HTBOTTOM})
        if (EdgeRect(window, static_cast<int>(code)).contains(screen)) return code;
    return HTCLIENT;
}

void CSizingControlBar::PaintCaption(Dc&, const Rect&) {}

// Only adds bits to edgeFlags, so the caller must clear them first. A docked window of 200 by 100
// loses 2 on the left and 3 on each other side, leaving 195 by 94; a floating one loses 3 at the
// top and 1 at the right and bottom.
void CSizingControlBar::CalcClientArea(Rect& r, unsigned dockBarID)
{
    r.top += 3;
    r.right -= 1;
    r.bottom -= 1;
    if (dockBarID != AFX_IDW_DOCKBAR_FLOAT) {
        r.left += 2;
        r.right -= 2;
        r.bottom -= 2;
    }
    switch (dockBarID) {
    case AFX_IDW_DOCKBAR_TOP: edgeFlags |= kEdgeBottom; break;
    case AFX_IDW_DOCKBAR_BOTTOM: edgeFlags |= kEdgeTop; break;
    case AFX_IDW_DOCKBAR_LEFT: edgeFlags |= kEdgeRight; break;
    case AFX_IDW_DOCKBAR_RIGHT: edgeFlags |= kEdgeLeft; break;
    default: break;
    }
}

// Layout answers -------------------------------------------------------

Size CSizingControlBar::calcFixedLayout(bool stretch, bool horz)
{
    // Answered before the row is looked at, so a stretch query moves nothing and leaves
    // parentSizing set for the query that follows.
    if (stretch) return horz ? Size{kStretched, sizeHorz.cy} : Size{sizeVert.cx, kStretched};
    if (DockBar* dock = dockBar()) {
        const std::vector<ControlBar*> row = dock->rowOf(this);
        // Pending shows and hides are settled before the row is measured, because only visible
        // bars take part in sharing. While the dock bar is merely being queried they stay pending.
        if (!dock->layoutQuery)
            for (ControlBar* bar : row) bar->applyDelayedShow();
        // Before the dock bar has been given a layout rectangle, the frame's client area stands in
        // for it.
        Rect layout = dock->rectLayout;
        if (layout.isEmpty() && dockSite()) layout = dockSite()->getClientRect();
        const int rowLength = horz ? layout.width() + kOverlap : layout.height() - kOverlap;
        // The row is shared once per fresh layout, by its first visible sizing bar; the others
        // just answer with the lengths that bar has stored. When ShareRow returns false the row
        // has been split ahead of this bar, and nothing is aligned.
        const std::vector<CSizingControlBar*> sizing = RowSizingBars();
        if (isVisible() && IsDocked() && parentSizing && !sizing.empty() && sizing.front() == this &&
            ShareRow(rowLength))
            AlignRowBars();
    }
    // The flag is spent by this answer, so later queries do not share the row again until
    // calcDynamicLayout sets it.
    parentSizing = false;
    return horz ? atLeast(sizeHorz, minHorz) : atLeast(sizeVert, minVert);
}

Size CSizingControlBar::calcDynamicLayout(int length, unsigned mode)
{
    if (mode & (LM_HORZDOCK | LM_VERTDOCK)) {
        // A length of -1 is taken as the frame laying out afresh; calcFixedLayout acts on the
        // flag.
        if (length == -1) parentSizing = true;
        return ControlBar::calcDynamicLayout(length, mode);
    }
    // Queries for the last used or committed size skip this block and get the stored floating
    // size.
    if (!(mode & (LM_MRUWIDTH | LM_COMMIT))) {
        DockContext* context = dockContext();
        FrameWnd* frame = getDockingFrame();
        if (context && frame && isCorner(context->hitTest)) {
            // Sized by a corner of the floating frame: the size follows the pointer.
            const int hit = context->hitTest;
            const Rect f = frame->getWindowRect();
            const Rect bar = getWindowRect();
            const Point cursor = context->ptLast;
            if (hit == HTTOPLEFT || hit == HTBOTTOMLEFT) {
                // Moving the left edge outwards widens the bar: at a bar width of 200 and a frame
                // left of 100, a cursor at x 80 gives 220.
                sizeFloat.cx = bar.width() + (f.left - cursor.x);
                // Stops the dragged left side where the minimum width is reached, so that
                // shrinking further does not push the frame along. With the frame's left at 100, a
                // width of 200 and a minimum of 37, the left side goes no further than 263.
                context->rectFrameDragHorz.left =
                    std::min(context->rectFrameDragHorz.left, f.left + bar.width() - minFloat.cx);
            } else {
                sizeFloat.cx = bar.width() + (cursor.x - f.right);
            }
            if (hit == HTTOPLEFT || hit == HTTOPRIGHT) {
                sizeFloat.cy = bar.height() + (f.top - cursor.y);
                context->rectFrameDragHorz.top =
                    std::min(context->rectFrameDragHorz.top, f.top + bar.height() - minFloat.cy);
            } else {
                sizeFloat.cy = bar.height() + (cursor.y - f.bottom);
            }
        } else if (mode & LM_LENGTHY) {
            // For a drag of a single side, length is the new height under LM_LENGTHY and otherwise
            // the new width; the other dimension stays.
            sizeFloat.cy = length;
        } else {
            sizeFloat.cx = length;
        }
    }
    // The raised size is stored as well as answered, so a drag below the minimum leaves no smaller
    // value behind.
    sizeFloat = atLeast(sizeFloat, minFloat);
    return sizeFloat;
}

// Empty on purpose of the override: ControlBar's own update does not run for a sizing bar.
void CSizingControlBar::onUpdateCmdUI(FrameWnd*, bool) {}

// Sharing a row ----------------------------------------------------------

// Called for the first bar of the row. Lengths count as the row lays them
// out: each bar after the first overlaps the one before by 2 pixels, so a
// row of lengths l1..ln spans 2 + (l1 - 2) + ... + (ln - 2).
bool CSizingControlBar::ShareRow(int rowLength)
{
    // The bar must be docked, visible and in the row. The result is false only when a row break
    // was put in ahead of this bar, so that its place has to be worked out again. Otherwise the
    // stored lengths are ready for AlignRowBars.
    DockBar* dock = dockBar();
    const bool horz = isHorz();
    // A copy, so the row breaks inserted into dock->bars below do not disturb the iteration.
    const std::vector<ControlBar*> row = dock->rowOf(this);
    const auto selfAt = std::find(row.begin(), row.end(), this);
    // needed sums the minimum lengths to find where the row overflows; available is what remains
    // for the sizing bars, and actual what they take now, each counted less the overlap. For a row
    // length of 802 and two bars of 300, available is 800 and actual 596, so 204 are shared out
    // and each bar ends at 402.
    int needed = kOverlap;
    int available = rowLength - kOverlap;
    int actual = 0;
    int thickness = 0;
    std::vector<CSizingControlBar*> bars;
    for (auto it = row.begin(); it != row.end(); ++it) {
        ControlBar* bar = *it;
        if (!bar->isVisible()) continue;
        auto* sizing = dynamic_cast<CSizingControlBar*>(bar);
        const Rect window = bar->getWindowRect();
        const int minLength = sizing ? MinLengthOf(*sizing) : (horz ? window.width() : window.height());
        needed += minLength - kOverlap;
        if (needed > rowLength) {
            if (it < selfAt) {  // the row no longer fits before this bar: it starts a row of its own
                // A null entry in dock->bars ends a row; placed after the overflowing bar, it
                // sends the bars behind it to the next row.
                dock->bars.insert(dock->bars.begin() + dock->findBar(bar) + 1, nullptr);
                return false;
            }
            if (it == selfAt) {
                // Even at its minimum this bar overflows the row, so it takes just that minimum
                // and the row is left unbroken.
                LengthOf(*this) = MinLengthOf(*this);
                return true;
            }
            dock->bars.insert(dock->bars.begin() + dock->findBar(bar), nullptr);  // the rest wraps
            break;
        }
        if (sizing) {
            actual += LengthOf(*sizing) - kOverlap;
            thickness = std::max(thickness, horz ? sizing->sizeHorz.cy : sizing->sizeVert.cx);
            bars.push_back(sizing);
        } else {
            // Bars of other classes cannot be resized, so their present window length comes off
            // the room to share.
            available -= (horz ? window.width() : window.height()) - kOverlap;
        }
    }
    int difference = available - actual;
    // A lone sizing bar takes the whole difference at once. It cannot fall below its minimum,
    // because the loop above has checked that the minimums fit the row.
    if (bars.size() == 1) {
        LengthOf(*bars.front()) += difference;
        bars.front()->keepSize = false;
        return true;
    }
    // The thickest bar decides, so that no bar gets thinner by sharing.
    for (CSizingControlBar* bar : bars) (horz ? bar->sizeHorz.cy : bar->sizeVert.cx) = thickness;
    // One pixel at a time, bar after bar; a bar just shown keeps its length
    // while the others can take the difference.
    while (difference != 0) {
        const int step = difference > 0 ? 1 : -1;
        bool changed = false;
        for (CSizingControlBar* bar : bars) {
            if (difference == 0) break;
            if (bar->keepSize) continue;
            if (step < 0 && LengthOf(*bar) <= MinLengthOf(*bar)) continue;
            LengthOf(*bar) += step;
            difference -= step;
            changed = true;
        }
        if (changed) continue;
        // No bar could move in this pass. If some were only held back by keepSize, the marks are
        // dropped and the pass is repeated: with bars of 300 and 100, the second just shown, both
        // with a minimum of 33 and 300 to give up, the first goes down to 33 and then the second
        // to 67.
        const bool kept = std::any_of(bars.begin(), bars.end(), [](const CSizingControlBar* b) { return b->keepSize; });
        if (!kept) break;  // every bar is at its minimum
        for (CSizingControlBar* bar : bars) bar->keepSize = false;
    }
    return true;
}

void CSizingControlBar::AlignRowBars()
{
    DockBar* dock = dockBar();
    if (!dock) return;
    const bool horz = isHorz();
    const Rect dockWindow = dock->getWindowRect();
    // Counted from the start of the dock bar's window, which is why each rectangle is made
    // relative to it before the comparison and turned back to screen coordinates for the move.
    int position = 0;
    bool moved = false;
    for (ControlBar* bar : dock->rowOf(this)) {
        if (!bar->isVisible()) continue;
        Rect r = bar->getWindowRect();
        if (auto* sizing = dynamic_cast<CSizingControlBar*>(bar)) {
            // The stored size is used because the window still has the size it had before
            // ShareRow.
            const Size stored = horz ? sizing->sizeHorz : sizing->sizeVert;
            r.right = r.left + stored.cx;
            r.bottom = r.top + stored.cy;
        }
        r.offset(-dockWindow.left, -dockWindow.top);  // relative to the dock bar's window
        const int lead = horz ? r.left : r.top;
        // While an edge is dragged no window moves, since the tracker is drawn from the window
        // rectangles and could not be erased if they changed.
        if (lead != position && !resizeTracking) {
            if (horz) r.offset(position - lead, 0);
            else r.offset(0, position - lead);
            r.offset(dockWindow.left, dockWindow.top);
            bar->moveWindow(dock->screenToClient(r));
            moved = true;
        }
        // The next bar starts 2 pixels inside this one: after a bar of 402 at position 0 it stands
        // at 400.
        position += (horz ? r.width() : r.height()) - kOverlap;
    }
    // A row that already lies end to end asks for no further layout, so the requests come to an
    // end.
    if (moved && dockSite()) dockSite()->delayRecalcLayout();
}

// Resize tracking ----------------------------------------------------------

bool CSizingControlBar::TracksThickness() const
{
    // True when the dragged edge runs along the row and so changes the thickness of the whole row;
    // false for an edge between two neighbours, which shifts length from one to the other.
    return isHorz() ? (hitEdge == HTTOP || hitEdge == HTBOTTOM) : (hitEdge == HTLEFT || hitEdge == HTRIGHT);
}

void CSizingControlBar::BeginResizeTrack(int hitCode, Point pt)
{
    setCapture();
    // Must come before the tracker is drawn: painting over it afterwards would spoil the second
    // toggle that erases it.
    updateWindow();  // the bar as it is now under the tracker
    // Set before EdgeRect, TracksThickness and DrawResizeTracker are used, as they depend on it.
    hitEdge = hitCode;
    resizeTracking = true;
    const bool alongX = tracksX(hitEdge);
    const Rect edge = EdgeRect(getWindowRect(), hitEdge);
    trackPos = alongX ? pt.x : pt.y;
    // Keeps the tracker from jumping to the pointer. A right edge from 395 to 400 has its middle
    // at 397; grabbed at 399, the offset is 2 and the strip starts exactly over the edge.
    trackEdgeOffset = trackPos - (alongX ? (edge.left + edge.right) / 2 : (edge.top + edge.bottom) / 2);
    trackMin = trackMax = trackPos;

    const bool horz = isHorz();
    int self = -1;
    const std::vector<CSizingControlBar*> row = RowSizingBars(&self);
    const bool leadingEdge = hitEdge == HTTOP || hitEdge == HTLEFT;
    if (TracksThickness()) {
        // All bars of the row take the same thickness, so the largest of their minimums limits how
        // thin the row can get.
        int minThickness = 0;
        for (const CSizingControlBar* bar : row)
            minThickness = std::max(minThickness, horz ? bar->minHorz.cy : bar->minVert.cx);
        const int thickness = horz ? sizeHorz.cy : sizeVert.cx;
        const int excess = thickness - minThickness;
        // Without a docking frame no room is known, and the row can only be made thinner.
        int room = 0;
        if (FrameWnd* frame = dockSite()) {
            const Rect free = frame->repositionBars(true);
            room = (horz ? free.height() : free.width()) - kOverlap;
        }
        if (leadingEdge) {
            trackMin -= room;
            trackMax += excess;
        } else {
            trackMin -= excess;
            trackMax += room;
        }
    } else if (self >= 0) {
        // The index of the first bar behind the dragged edge. The edge can travel as far as the
        // bars on either side have length to spare: with lengths 200, 150 and 100, minimums of 33
        // and the right edge of the first dragged, 167 back and 117 + 67 = 184 forward.
        const int boundary = leadingEdge ? self : self + 1;
        for (int i = 0; i < static_cast<int>(row.size()); ++i) {
            const int spare = LengthOf(*row[static_cast<std::size_t>(i)]) - MinLengthOf(*row[static_cast<std::size_t>(i)]);
            if (i < boundary) trackMin -= spare;
            else trackMax += spare;
        }
    }
    DrawResizeTracker();
}

void CSizingControlBar::TrackResizeTo(Point pt)
{
    // The bounds were fixed when tracking began and are absolute positions, so they stay valid
    // however often the edge moves.
    const int position = std::clamp(tracksX(hitEdge) ? pt.x : pt.y, trackMin, trackMax);
    if (position == trackPos) return;
    // Has to run before trackPos changes, because the same rectangle must be toggled again to
    // vanish.
    DrawResizeTracker();  // erases
    const int delta = position - trackPos;
    trackPos = position;
    const bool horz = isHorz();
    int self = -1;
    const std::vector<CSizingControlBar*> row = RowSizingBars(&self);
    const bool leadingEdge = hitEdge == HTTOP || hitEdge == HTLEFT;
    if (TracksThickness()) {
        int& thickness = horz ? sizeHorz.cy : sizeVert.cx;
        // A top or left edge thickens the bar when it moves to smaller coordinates, hence the
        // reversed sign.
        thickness += leadingEdge ? -delta : delta;
        for (CSizingControlBar* bar : row) (horz ? bar->sizeHorz.cy : bar->sizeVert.cx) = thickness;
    } else if (self >= 0) {
        // The bar before the boundary grows when the edge moves towards the
        // row's end, the bar after it when the edge moves back; the bars on
        // the other side give up the distance, nearest first.
        const int boundary = leadingEdge ? self : self + 1;
        const int count = static_cast<int>(row.size());
        const int grows = delta > 0 ? boundary - 1 : boundary;
        if (grows < 0 || grows >= count) return;
        // What one bar gains the others lose, so the row's total stays the same. With lengths 200,
        // 150 and 100, minimums of 33 and the first right edge moved by 130, the first grows to
        // 330, the second gives 117 and stops at 33, and the third gives the remaining 13 and ends
        // at 87.
        LengthOf(*row[static_cast<std::size_t>(grows)]) += std::abs(delta);
        int rest = std::abs(delta);
        const int step = delta > 0 ? 1 : -1;
        for (int i = delta > 0 ? boundary : boundary - 1; rest > 0 && i >= 0 && i < count; i += step) {
            CSizingControlBar& bar = *row[static_cast<std::size_t>(i)];
            const int give = std::min(rest, LengthOf(bar) - MinLengthOf(bar));
            LengthOf(bar) -= give;
            rest -= give;
        }
    }
    DrawResizeTracker();
}

// There is no way back to the old sizes: a right press or a lost capture keeps what has been
// tracked so far, just as a release does.
void CSizingControlBar::EndResizeTrack()
{
    // The tracker is still drawn at trackPos, so this toggle erases it.
    DrawResizeTracker();
    resizeTracking = false;  // before the capture goes: losing it ends nothing more
    // The capture may already belong to another window, when its loss is what ended the tracking;
    // it must not be taken from there.
    if (getCapture() == handle()) releaseCapture();
    if (FrameWnd* frame = dockSite()) frame->delayRecalcLayout();
}

void CSizingControlBar::DrawResizeTracker()
{
    FrameWnd* frame = dockSite();
    if (!frame) return;
    Rect r = EdgeRect(getWindowRect(), hitEdge);
    const bool alongX = tracksX(hitEdge);
    if (TracksThickness() && dockBar()) {
        // Across the whole dock bar, one pixel in from each end.
        const Rect d = dockBar()->getWindowRect();
        if (alongX) {
            r.top = d.top + 1;
            r.bottom = d.bottom - 1;
        } else {
            r.left = d.left + 1;
            r.right = d.right - 1;
        }
    }
    // The strip is centred on the pointer less the grab offset. For the edge from 395 to 400
    // grabbed at 399 and dragged to 449, the middle is 447 and the strip stands at 445 to 450.
    const int middle = trackPos - trackEdgeOffset;
    if (alongX) r.offset(middle - (r.left + r.right) / 2, 0);
    else r.offset(0, middle - (r.top + r.bottom) / 2);
    frame->tracker().toggle(r);
}

// Messages ---------------------------------------------------------------

LResult CSizingControlBar::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_PAINT:
        return 0;  // the pages cover the client area
    case WM_NCCALCSIZE: {
        if (auto* mini = isFloating() ? dynamic_cast<MiniDockFrame*>(getDockingFrame()) : nullptr;
            mini && (mini->getStyle() & MFS_4THICKFRAME)) {
            // Sized from all eight directions while floating.
            mini->modifyStyle(MFS_4THICKFRAME, 0);
            mini->dockBar().modifyStyle(0, WS_CLIPCHILDREN);
        }
        // Cleared here because the lines below and CalcClientArea only add bits. The middle one of
        // three bars docked at the top ends up with left and right edges from its neighbours and a
        // bottom edge from its side.
        edgeFlags = 0;
        int self = -1;
        const std::vector<CSizingControlBar*> row = RowSizingBars(&self);
        if (IsDocked() && self >= 0) {
            const bool horz = isHorz();
            if (self > 0) edgeFlags |= horz ? kEdgeLeft : kEdgeTop;
            if (self + 1 < static_cast<int>(row.size())) edgeFlags |= horz ? kEdgeRight : kEdgeBottom;
        }
        CalcClientArea(reinterpret_cast<NcCalcSizeParams*>(l)->rgrc[0], dockBarId);
        return 0;
    }
    case WM_WINDOWPOSCHANGING: {
        auto* wp = reinterpret_cast<WindowPos*>(l);
        wp->flags |= SWP_FRAMECHANGED;  // the sizing edges follow the bar's place in its row
        ControlBar::windowProc(message, w, l);
        // Refreshed now because the frame calculation forced by SWP_FRAMECHANGED relies on the ID
        // for the margins and sizing edges.
        ReadDockBarId();
        if (IsDocked() && (wp->flags & SWP_SHOWWINDOW)) keepSize = true;
        return 0;
    }
    case WM_SHOWWINDOW:
        // The layer shows a window without moving it: a bar shown in its row
        // keeps its length here.
        ReadDockBarId();
        if (w && IsDocked()) keepSize = true;
        break;
    case WM_NCHITTEST:
        // A floating bar is client area throughout, since its frame does the sizing.
        return IsDocked() ? EdgeHitTest(pointFromLParam(l)) : HTCLIENT;
    case WM_NCLBUTTONDOWN: {
        const auto hit = static_cast<LResult>(w);
        // The point of a non-client message is already in screen coordinates, as BeginResizeTrack
        // expects; the mouse move below is in client coordinates and must be converted.
        if (!resizeTracking && IsDocked() && hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
            BeginResizeTrack(static_cast<int>(hit), pointFromLParam(l));
        return 0;
    }
    case WM_MOUSEMOVE:
        if (resizeTracking) TrackResizeTo(clientToScreen(pointFromLParam(l)));
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
        if (resizeTracking) EndResizeTrack();
        break;
    case WM_CAPTURECHANGED:
        // The message names the window that gains the capture; tracking goes on if that is this
        // bar itself.
        if (resizeTracking && handleFromU32(static_cast<std::uint32_t>(l)) != handle()) EndResizeTrack();
        break;
    case WM_LBUTTONDOWN:
        // A press on a sizing edge arrives as a non-client message, so only presses elsewhere on
        // the bar start a docking drag.
        if (dockBar() && dockContext()) {
            dockContext()->startDrag(clientToScreen(pointFromLParam(l)));
            return 0;
        }
        return defWindowProc(message, w, l);
    case WM_LBUTTONDBLCLK:
        if (dockBar() && dockContext()) {
            dockContext()->toggleDocking();
            return 0;
        }
        return defWindowProc(message, w, l);
    case WM_SETTEXT: {
        // The base class handles the new text first, so that the layout requested afterwards finds
        // it in place.
        const LResult r = ControlBar::windowProc(message, w, l);
        if (isFloating())
            if (FrameWnd* mini = getDockingFrame()) mini->delayRecalcLayout();  // its caption shows the text
        return r;
    }
    case WM_CLOSE:
        // Swallowed, so that the default handling does not destroy the bar.
        return 0;
    default:
        break;
    }
    return ControlBar::windowProc(message, w, l);
}
