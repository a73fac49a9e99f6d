/*
 * Arranges a frame's bars, docking sides and view, and routes commands between them. Docking or
 * floating a bar marks the layout as pending; onIdle() carries it out later and then has the bars
 * refresh their command state. A layout passes one rectangle from child to child, and the view
 * gets what remains. A command is offered to the active view, then to the frame's own tables, and
 * last to the toggles that show and hide bars. The list of bars holds plain pointers, so a bar has
 * to leave it before it is destroyed.
 */
#include "ui/FrameWnd.h"

#include <algorithm>

#include "ui/CmdUI.h"
#include "ui/DockBar.h"
#include "ui/DockContext.h"
#include "ui/Menu.h"
#include "ui/MiniDockFrame.h"
#include "ui/WindowClass.h"
#include "ui/src/FrameIdle.h"

namespace ui {
namespace {

// Pairs the control ID of a dock bar with the alignment bit that allows its side in a dock style.
struct Side {
    unsigned id;
    std::uint32_t align;
};
// The order in which sides are made, chosen and laid out.
constexpr Side kSides[] = {{AFX_IDW_DOCKBAR_TOP, CBRS_ALIGN_TOP},
                           {AFX_IDW_DOCKBAR_BOTTOM, CBRS_ALIGN_BOTTOM},
                           {AFX_IDW_DOCKBAR_LEFT, CBRS_ALIGN_LEFT},
                           {AFX_IDW_DOCKBAR_RIGHT, CBRS_ALIGN_RIGHT}};

// Asks whether a command is enabled before it runs.
class EnabledQuery : public CmdUI {
public:
    explicit EnabledQuery(unsigned commandId) : CmdUI(commandId, 0) {}
    void enable(bool on) override
    {
        enableChanged_ = true;
        enabled = on;
    }
    // Starts true, so a command whose update handler never calls enable() still runs.
    bool enabled = true;
};

}  // namespace

// The frame is registered before it has a window, which is why onIdle() returns early while the
// handle is None.
FrameWnd::FrameWnd() { frameIdle::add(this); }

FrameWnd::~FrameWnd()
{
    frameIdle::remove(this);
    // While this is still a frame: its bars leave it as the windows go.
    destroyWindow();
}

bool FrameWnd::createFrame(const QString& title, std::uint32_t style, const Rect& rect, WindowHandle parent)
{
    // The static initialiser registers the class on the first call only, however many frames are
    // created.
    static const bool registered = WindowClass::registerClass(WindowClass{kClassName, CS_DBLCLKS, Qt::ArrowCursor, {}});
    (void)registered;
    return create(kClassName, title, style, rect, parent);
}

void FrameWnd::enableDocking(std::uint32_t dockStyle)
{
    for (const Side& side : kSides) {
        // Sides that already have a dock bar are skipped, so a second call adds only the missing
        // ones.
        if (!(dockStyle & side.align) || getDockBar(side.id)) continue;
        auto dockBar = std::make_unique<DockBar>();
        // A dock bar whose window can't be created is not stored and is destroyed at the end of
        // this pass.
        if (dockBar->create(*this, side.id)) dockBars_.push_back(std::move(dockBar));
    }
}

void FrameWnd::dockControlBar(ControlBar* bar, unsigned dockBarId, const Rect* rect)
{
    DockBar* dockBar = nullptr;
    if (dockBarId != 0) {
        dockBar = getDockBar(dockBarId);
    } else {
        // The assignment in the condition passes over allowed sides that have no dock bar. A bar
        // that allows left and right, in a frame with only the right side enabled, docks on the
        // right.
        for (const Side& side : kSides)
            if ((bar->dockStyle() & side.align) && (dockBar = getDockBar(side.id))) break;
    }
    if (dockBar) dockControlBar(bar, dockBar, rect);
}

void FrameWnd::dockControlBar(ControlBar* bar, DockBar* dockBar, const Rect* rect)
{
    if (!bar || !dockBar) return;
    dockBar->dockControlBar(bar, rect);
    delayRecalcLayout();
}

void FrameWnd::floatControlBar(ControlBar* bar, Point pt, std::uint32_t style)
{
    if (!bar) return;
    auto* floatingFrame = bar->isFloating() ? dynamic_cast<MiniDockFrame*>(bar->getDockingFrame()) : nullptr;
    // The floating frame is reused only when this bar is alone in it; otherwise moving it would
    // drag the other bars along.
    if (!floatingFrame || floatingFrame->dockBar().getDockedCount() != 1) {
        floatingFrame = new MiniDockFrame;  // deletes itself with its window
        const std::uint32_t frameStyle = (bar->getBarStyle() & CBRS_SIZE_DYNAMIC) ? MFS_4THICKFRAME : MFS_MOVEFRAME;
        if (!floatingFrame->create(*this, frameStyle)) return;
        floatingFrame->dockBar().dockControlBar(bar);
    }
    // Replaces the alignment bits and leaves the bar's other style bits alone. Bits of style
    // outside CBRS_ALIGN_ANY do not reach the bar, but mruFloatStyle below keeps the whole value.
    bar->setBarStyle((bar->getBarStyle() & ~CBRS_ALIGN_ANY) | (style & CBRS_ALIGN_ANY) | CBRS_FLOATING);
    // With SWP_NOSIZE the two zeros are ignored, so this only moves the frame.
    floatingFrame->setWindowPos(WindowHandle::None, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    floatingFrame->recalcLayout();
    if (DockContext* context = bar->dockContext()) {
        context->mruFloatPos = pt;
        context->mruFloatStyle = style;
    }
    delayRecalcLayout();
}

void FrameWnd::showControlBar(ControlBar* bar, bool show, bool delay)
{
    if (!bar) return;
    // A floating bar belongs to its floating frame, so that frame's layout is the one to redo, not
    // this one's.
    FrameWnd* frame = bar->getDockingFrame();
    if (!frame) frame = this;
    if (delay) {
        bar->delayShow(show);
        frame->delayRecalcLayout();
    } else {
        // Records the wish as in the delayed case but applies it at once, before the layout, so
        // that the layout works with the new visibility.
        bar->delayShow(show);
        bar->applyDelayedShow();
        frame->recalcLayout();
    }
}

ControlBar* FrameWnd::getControlBar(unsigned id) const
{
    // With duplicate IDs the bar registered first wins.
    for (ControlBar* bar : bars_)
        if (bar->getDlgCtrlId() == static_cast<int>(id)) return bar;
    return nullptr;
}

// Null also when the ID belongs to a bar that is not a dock bar.
DockBar* FrameWnd::getDockBar(unsigned id) const { return dynamic_cast<DockBar*>(getControlBar(id)); }

DockBar* FrameWnd::canDock(const Rect& r, std::uint32_t dockStyle) const
{
    for (const Side& side : kSides) {
        if (!(dockStyle & side.align)) continue;
        DockBar* dockBar = getDockBar(side.id);
        if (!dockBar || !(dockBar->getStyle() & WS_VISIBLE)) continue;
        Rect zone = dockBar->getWindowRect();
        // Widens a thin dock bar inward to kDockZone, so an empty row can still be hit. A top bar
        // from y 100 to 100 gets the zone 100 to 108; one that is 30 high keeps its size.
        switch (side.align) {
        case CBRS_ALIGN_TOP: zone.bottom = std::max(zone.bottom, zone.top + kDockZone); break;
        case CBRS_ALIGN_BOTTOM: zone.top = std::min(zone.top, zone.bottom - kDockZone); break;
        case CBRS_ALIGN_LEFT: zone.right = std::max(zone.right, zone.left + kDockZone); break;
        default: zone.left = std::min(zone.left, zone.right - kDockZone); break;
        }
        // The comparisons are strict, so rectangles that merely share an edge do not touch.
        const bool touches = r.left < zone.right && zone.left < r.right && r.top < zone.bottom && zone.top < r.bottom;
        if (touches) return dockBar;
    }
    return nullptr;
}

Wnd* FrameWnd::getActiveView() const
{
    // The view is remembered by handle; once that no longer resolves to a window, the pane child
    // is used instead.
    if (Wnd* view = Wnd::fromHandle(activeView_)) return view;
    return Wnd::fromHandle(getDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST)));
}

void FrameWnd::setActiveView(Wnd* view) { activeView_ = view ? view->handle() : WindowHandle::None; }

void FrameWnd::recalcLayout()
{
    // Moving children during a layout can lead back here, and the flag makes such a nested call
    // return at once.
    if (inRecalcLayout_ || handle() == WindowHandle::None) return;
    inRecalcLayout_ = true;
    layoutPending_ = false;  // a bar may ask again while it is laid out
    repositionBars(false);
    inRecalcLayout_ = false;
}

void FrameWnd::delayRecalcLayout()
{
    layoutPending_ = true;
    frameIdle::request();
}

Rect FrameWnd::repositionBars(bool query)
{
    // Shared by all the children below: each one finds in rect what the earlier ones left. If a
    // bar takes 30 pixels at the top of a client area 600 high, the next child sees 30 to 600.
    SizeParentParams p;
    p.rect = getClientRect();
    p.query = query;
    WindowRegistry& reg = WindowRegistry::instance();
    const WindowHandle pane = getDlgItem(static_cast<int>(AFX_IDW_PANE_FIRST));
    for (WindowHandle child : reg.children(handle())) {
        if (child == pane || !(reg.style(child) & WS_CHILD)) continue;  // owned top-levels take no room
        ui::sendMessage(child, WM_SIZEPARENT, 0, reinterpret_cast<LParam>(&p));
    }
    if (!query)
        if (Wnd* view = Wnd::fromHandle(pane)) view->moveWindow(p.rect);
    return p.rect;
}

ControlBar* FrameWnd::barOfCommand(unsigned id) const
{
    if (id < kFirstBarId || id > kLastBarId) return nullptr;
    ControlBar* bar = getControlBar(id);
    // Dock bars are left out, so a command can't hide a whole docking row.
    return dynamic_cast<DockBar*>(bar) ? nullptr : bar;
}

bool FrameWnd::onCmdMsg(unsigned id, CmdUI* ui)
{
    // The comparison with this prevents endless recursion when the frame has been set as its own
    // view.
    auto* view = dynamic_cast<CmdTarget*>(getActiveView());
    if (view && view != this && view->onCmdMsg(id, ui)) return true;
    if (CmdTarget::onCmdMsg(id, ui)) return true;
    ControlBar* bar = barOfCommand(id);
    if (!bar) return false;
    // With ui the caller asks for the state of the command; without it the command runs and
    // toggles the bar.
    if (ui) {
        ui->enable(true);
        ui->setCheck(bar->isVisible() ? 1 : 0);
    } else {
        showControlBar(bar, !bar->isVisible(), false);
    }
    return true;
}

bool FrameWnd::hasCommandHandler(unsigned id) const
{
    // Has to cover the same targets as onCmdMsg(), since automatic menu greying depends on knowing
    // that a command has a handler.
    const auto* view = dynamic_cast<const CmdTarget*>(getActiveView());
    if (view && view != this && view->hasCommandHandler(id)) return true;
    return CmdTarget::hasCommandHandler(id) || barOfCommand(id) != nullptr;
}

Tracker& FrameWnd::tracker()
{
    // Takes the window handle as it is at the first call, so that call belongs after the window
    // has been created.
    if (!tracker_) tracker_ = std::make_unique<Tracker>(handle());
    return *tracker_;
}

bool FrameWnd::loadAccelTable(int id)
{
    // Loaded into a local first, so a failure leaves the current table in force.
    std::optional<AccelTable> table = AccelTable::load(id);
    if (!table) return false;
    accel_ = std::move(table);
    return true;
}

bool FrameWnd::preTranslateMessage(Msg& msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    const AccelTable* table = getDefaultAccelerator();
    return table && table->translate(handle(), msg);
}

void FrameWnd::onIdle()
{
    if (handle() == WindowHandle::None) return;
    // A pending layout is done even while the frame is hidden; only the command updates below wait
    // until it is visible.
    if (layoutPending_) recalcLayout();
    if (!isWindowVisible()) return;
    // By handle: an update may destroy bars.
    std::vector<WindowHandle> bars;
    for (ControlBar* bar : bars_) bars.push_back(bar->handle());
    for (WindowHandle bar : bars) ui::sendMessage(bar, WM_IDLEUPDATECMDUI, 1, 0);
}

void FrameWnd::addControlBar(ControlBar* bar)
{
    if (std::find(bars_.begin(), bars_.end(), bar) == bars_.end()) bars_.push_back(bar);
}

void FrameWnd::removeControlBar(ControlBar* bar)
{
    // The bar's room becomes free, so the remaining children need a new layout.
    bars_.erase(std::remove(bars_.begin(), bars_.end(), bar), bars_.end());
    delayRecalcLayout();
}

bool FrameWnd::routeCommand(unsigned id)
{
    // Asks first and runs second, over the same route. A disabled command answers true, so
    // windowProc() treats it as handled and does not pass it on.
    EnabledQuery query(id);
    onCmdMsg(id, &query);
    if (!query.enabled) return true;  // disabled since it was shown: it does not run
    return onCmdMsg(id, nullptr);
}

LResult FrameWnd::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_SIZE:
        if (w != SIZE_MINIMIZED) recalcLayout();
        break;
    case WM_COMMAND: {
        const unsigned code = hiWord(w);
        // For w = 0x0001E800 the code is 1 and the command ID 0xE800. Other codes are
        // notifications and go on to Wnd::windowProc().
        if ((code == 0 || code == 1) && routeCommand(loWord(w))) return 0;  // menu, accelerator or bar button
        break;
    }
    case WM_INITMENUPOPUP:
        if (Menu* menu = Menu::fromHandle(static_cast<MenuHandle>(w))) updateMenuCommands(*menu, *this, autoMenuEnable);
        return 0;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

}  // namespace ui
