/*
 * Shows one tip window for many tools, a tool being a window and an ID. Mouse messages come in
 * through relayEvent(), which finds the tool under the pointer and starts a timer; onShowTimer()
 * fetches the text, and showTip() measures, places and shows it until a second timer, a click or a
 * move to another tool hides it. Tracking tips skip the timers and take their place from
 * trackPosition(). State is held as keys, not as pointers into the tool list, since fetching a
 * text runs a handler that may change that list.
 */
#include "ui/ToolTipCtrl.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "ui/Dc.h"
#include "ui/Dispatcher.h"

namespace ui {
namespace {

constexpr std::uintptr_t kShowTimer = 1;
constexpr std::uintptr_t kPopTimer = 2;
constexpr ColorRef kBackground = rgb(255, 255, 225);
constexpr ColorRef kText = rgb(0, 0, 0);
constexpr ColorRef kFrame = rgb(0, 0, 0);
constexpr int kMarginX = 4;  // frame and padding, each side
constexpr int kMarginY = 3;
constexpr int kBelowPointer = 20;  // a tip starts this far below the pointer's hot spot

const QString kClassName = QStringLiteral("tooltips_class32");

// Tells the control when the pointer leaves a tool's window, which the
// window itself cannot relay.
class LeaveFilter : public QObject {
public:
    explicit LeaveFilter(std::function<void(QObject*)> onLeave) : onLeave_(std::move(onLeave)) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Leave) onLeave_(watched);
        return false;
    }

private:
    std::function<void(QObject*)> onLeave_;
};

}  // namespace

ToolTipCtrl::ToolTipCtrl()
    : leaveFilter_(std::make_unique<LeaveFilter>([this](QObject* watched) {
          // The filter sits on the window of each added tool; a leave from a window other than the
          // current tool's is ignored.
          if (current_ && WindowRegistry::instance().widget(current_->window) == watched) {
              hideTip();
              current_.reset();
          }
      })) {}

ToolTipCtrl::~ToolTipCtrl() = default;

bool ToolTipCtrl::create(WindowHandle owner, std::uint32_t style)
{
    style_ = style;
    if (!Wnd::create(kClassName, QString(), WS_POPUP | style, Rect{}, owner)) return false;
    QWidget* w = widget();
    // A tip floats above its owner, takes no focus and lets the mouse through.
    w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    return true;
}

ToolTipCtrl::ToolInfo* ToolTipCtrl::find(const Key& key)
{
    for (ToolInfo& t : tools_)
        if (t.window == key.window && t.id == key.id) return &t;
    return nullptr;
}

bool ToolTipCtrl::addTool(WindowHandle window, const QString& text, const Rect& rect, std::uintptr_t id)
{
    ToolInfo tool;
    tool.window = window;
    tool.id = id;
    tool.rect = rect;
    tool.text = text;
    return addTool(tool);
}

bool ToolTipCtrl::addTool(const ToolInfo& tool)
{
    if (!isWindow(handle())) return false;
    // A tool with the same window and ID is replaced in place, so keys stay unique.
    if (ToolInfo* existing = find(Key{tool.window, tool.id}))
        *existing = tool;
    else
        tools_.push_back(tool);
    if (QWidget* w = WindowRegistry::instance().widget(tool.window)) w->installEventFilter(leaveFilter_.get());
    return true;
}

void ToolTipCtrl::delTool(WindowHandle window, std::uintptr_t id)
{
    const Key key{window, id};
    // The keys that name the tool are dropped before the tool goes. With current_ empty, the next
    // move over a tool added again under this key counts as a new arrival, which lifts the
    // suppression set by pop().
    if (shownTool_ == key) pop();
    if (current_ == key) current_.reset();
    if (tracking_ == key) tracking_.reset();
    std::erase_if(tools_, [&](const ToolInfo& t) { return t.window == window && t.id == id; });
}

std::optional<ToolTipCtrl::ToolInfo> ToolTipCtrl::getToolInfo(WindowHandle window, std::uintptr_t id) const
{
    for (const ToolInfo& t : tools_)
        if (t.window == window && t.id == id) return t;
    return std::nullopt;
}

void ToolTipCtrl::updateTipText(const QString& text, WindowHandle window, std::uintptr_t id)
{
    ToolInfo* tool = find(Key{window, id});
    if (!tool) return;
    tool->text = text;
    tool->textCallback = false;
    // A tip on screen is redrawn where it stands: its own corner is passed on, without the offset
    // below the pointer.
    if (shownTool_ != Key{window, id}) return;
    if (text.isEmpty()) {
        hideTip();
        return;
    }
    const Rect r = getWindowRect();
    showTip(text, Point{r.left, r.top}, false);
}

void ToolTipCtrl::setToolRect(WindowHandle window, std::uintptr_t id, const Rect& rect)
{
    if (ToolInfo* tool = find(Key{window, id})) tool->rect = rect;
}

void ToolTipCtrl::activate(bool active)
{
    active_ = active;
    // pop() also suppresses the tool under the pointer, so after activate(true) that tool stays
    // quiet until the pointer has left it.
    if (!active) pop();
}

void ToolTipCtrl::setDelayTime(int which, int ms)
{
    switch (which) {
    // Derives all three delays from one value: 500 gives 500 before the first tip, 5000 on screen
    // and 100 before the next tool's tip.
    case TTDT_AUTOMATIC:
        initial_ms_ = ms;
        autopop_ms_ = ms * 10;
        reshow_ms_ = ms / 5;
        break;
    case TTDT_INITIAL: initial_ms_ = ms; break;
    case TTDT_AUTOPOP: autopop_ms_ = ms; break;
    case TTDT_RESHOW: reshow_ms_ = ms; break;
    default: break;
    }
}

int ToolTipCtrl::getDelayTime(int which) const
{
    switch (which) {
    case TTDT_INITIAL:
    case TTDT_AUTOMATIC: return initial_ms_;
    case TTDT_AUTOPOP: return autopop_ms_;
    case TTDT_RESHOW: return reshow_ms_;
    default: return 0;
    }
}

// A negative width means a single line without a limit; 0 or more wraps the text. Returns the old
// value.
int ToolTipCtrl::setMaxTipWidth(int width) { return std::exchange(maxTipWidth_, width); }

std::optional<ToolTipCtrl::Key> ToolTipCtrl::hitTest(const Msg& msg) const
{
    const Point client = pointFromLParam(msg.lParam);
    // Tracking tools do not react to the mouse. An ID of 0 stands for the window's whole client
    // area, and where areas overlap the tool added first wins.
    for (const ToolInfo& t : tools_) {
        if ((t.flags & TTF_TRACK) || t.window != msg.hwnd || !isWindow(t.window)) continue;
        const Rect area = t.id == 0 ? windowSnapshot(t.window).clientRect : t.rect;
        if (area.contains(client)) return Key{t.window, t.id};
    }
    return std::nullopt;
}

void ToolTipCtrl::relayEvent(const Msg& msg)
{
    if (!isWindow(handle())) return;
    switch (msg.message) {
    case WM_MOUSEMOVE: {
        lastPoint_ = msg.pt;
        const std::optional<Key> tool = hitTest(msg);
        if (tool != current_) {
            // Read before hideTip() makes it false: a pointer that goes from a shown tip to
            // another tool waits reshow_ms_ instead of initial_ms_.
            const bool wasShown = isTipShown();
            hideTip();
            current_ = tool;
            suppressed_ = false;
            if (tool && active_) setTimer(kShowTimer, static_cast<unsigned>(wasShown ? reshow_ms_ : initial_ms_));
        } else if (tool && active_ && !suppressed_ && !isTipShown()) {
            setTimer(kShowTimer, static_cast<unsigned>(initial_ms_));  // the pointer must rest first
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        // A click puts the tip away until the pointer moves to another tool.
        hideTip();
        suppressed_ = current_.has_value();
        break;
    case WM_MOUSELEAVE:
    case WM_NCMOUSEMOVE:
        hideTip();
        current_.reset();
        break;
    default: break;
    }
}

// Unlike hideTip(), this keeps the tip from coming back while the pointer stays on the same tool.
// The autopop timer ends here.
void ToolTipCtrl::pop()
{
    hideTip();
    if (current_) suppressed_ = true;
}

bool ToolTipCtrl::toolWindowActive(const ToolInfo& tool) const
{
    if (style_ & TTS_ALWAYSTIP) return true;
    QWidget* w = WindowRegistry::instance().widget(tool.window);
    return w && w->window()->isActiveWindow();
}

QString ToolTipCtrl::textOf(const ToolInfo& tool)
{
    if (!tool.textCallback) return tool.text;
    // Copied before the message goes out: the handler may change tools_ and leave the reference
    // invalid, so the code after send() uses the key alone.
    const Key key{tool.window, tool.id};
    NmTtDispInfo info;
    info.lParam = tool.lParam;
    info.hdr.hwndFrom = handle();
    info.hdr.code = TTN_GETDISPINFO;
    WindowHandle target = tool.window;
    info.hdr.idFrom = tool.id;
    // A tool that is a whole window asks its parent, with its own handle as the ID; a tool inside
    // a window asks that window, as the tool bar's buttons do.
    if (tool.id == 0) {
        target = WindowRegistry::instance().parent(tool.window);
        info.hdr.idFrom = toU32(tool.window);
    }
    send(target, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LParam>(&info));
    // The handler may have deleted the tool or the control's window.
    if (!isWindow(handle()) || !find(key)) return QString();
    return info.text;
}

void ToolTipCtrl::onShowTimer()
{
    killTimer(kShowTimer);
    if (!active_ || !current_ || suppressed_ || tracking_) return;
    const Key key = *current_;
    ToolInfo* tool = find(key);
    if (!tool || !toolWindowActive(*tool)) return;
    const QString text = textOf(*tool);
    // The handler may have changed current_ in the meantime; a text for the former tool is not
    // shown.
    if (text.isEmpty() || current_ != key) return;
    showTip(text, lastPoint_, true);
    shownTool_ = key;
    if (autopop_ms_ > 0) setTimer(kPopTimer, static_cast<unsigned>(autopop_ms_));
}

void ToolTipCtrl::showTip(const QString& text, Point at, bool belowPointer)
{
    QString shown = text;
    if (!(style_ & TTS_NOPREFIX)) {
        // A doubled & is parked as \x01 while the single ones are removed: "Save && E&xit" ends as
        // "Save & Exit".
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        shown.remove(QLatin1Char('&'));
        shown.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    const QFontMetrics fm(Dc::toQFont(LogFont{}));
    const QRect bounds = maxTipWidth_ >= 0
                             ? fm.boundingRect(QRect(0, 0, std::max(1, maxTipWidth_), 100000), Qt::TextWordWrap, shown)
                             : fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextSingleLine, shown);
    shownText_ = shown;
    // Placed before it is shown, so it does not appear at its former position first. A text of 100
    // x 15 gets a window of 108 x 21.
    place(at, belowPointer, Size{bounds.width() + 2 * kMarginX, bounds.height() + 2 * kMarginY});
    if (!isTipShown()) showWindow(SW_SHOWNA);
    invalidate();
}

void ToolTipCtrl::place(Point at, bool belowPointer, Size size)
{
    const QPoint pointer(at.x, at.y);
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 100000, 100000);
    int x = at.x;
    int y = belowPointer ? at.y + kBelowPointer : at.y;
    // QRect::bottom() is the last row inside, hence the + 1. On a screen 1080 high with the
    // pointer at 1070, a tip 21 high would end at 1111, so it moves above the pointer, to 1047.
    if (y + size.cy > area.bottom() + 1) y = belowPointer ? at.y - size.cy - 2 : area.bottom() + 1 - size.cy;
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.cx));
    y = std::max(area.top(), y);
    setWindowPos(WindowHandle::None, x, y, size.cx, size.cy, SWP_NOACTIVATE | SWP_NOZORDER);
}

// current_, suppressed_ and tracking_ are left to the callers, which differ in what they keep.
void ToolTipCtrl::hideTip()
{
    killTimer(kShowTimer);
    killTimer(kPopTimer);
    shownTool_.reset();
    shownText_.clear();
    if (isTipShown()) showWindow(SW_HIDE);
}

bool ToolTipCtrl::isTipShown() const { return isWindowVisible(); }

void ToolTipCtrl::trackActivate(bool on, WindowHandle window, std::uintptr_t id)
{
    const Key key{window, id};
    ToolInfo* tool = find(key);
    if (!tool || !(tool->flags & TTF_TRACK)) return;
    if (!on) {
        if (tracking_ == key) {
            tracking_.reset();
            hideTip();
        }
        return;
    }
    hideTip();
    // Set before the text is fetched, so that the check below notices a handler that deletes the
    // tool or ends the tracking. It also keeps onShowTimer() from showing a mouse tip.
    tracking_ = key;
    const QString text = textOf(*tool);
    if (text.isEmpty() || tracking_ != key) return;
    showTip(text, trackPoint_, false);
    shownTool_ = key;
}

void ToolTipCtrl::trackPosition(int x, int y)
{
    // Remembered even with no tip on screen; the next trackActivate() starts there.
    trackPoint_ = Point{x, y};
    if (!tracking_ || !isTipShown()) return;
    const Rect r = getWindowRect();
    place(trackPoint_, false, Size{r.width(), r.height()});
}

LResult ToolTipCtrl::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_TIMER:
        if (w == kShowTimer)
            onShowTimer();
        else if (w == kPopTimer)
            pop();
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_PAINT: {
        Dc* dc = beginPaint();
        if (!dc) return 0;
        const Rect r = getClientRect();
        dc->fillSolidRect(r, kBackground);
        dc->draw3dRect(r, kFrame, kFrame);
        dc->setBkMode(TRANSPARENT);
        dc->setTextColor(kText);
        // Takes off the margins that showTip() added, which leaves the text the room it was
        // measured for. The & marks were dealt with there too, hence DT_NOPREFIX.
        const Rect text{r.left + kMarginX, r.top + kMarginY, r.right - kMarginX, r.bottom - kMarginY};
        dc->drawText(shownText_, text,
                     DT_NOPREFIX | (maxTipWidth_ >= 0 ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER));
        endPaint();
        return 0;
    }
    default: return Wnd::windowProc(message, w, l);
    }
}

}  // namespace ui
