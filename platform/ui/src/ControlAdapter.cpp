/*
 * Makes ordinary Qt widgets act as Win32-style child windows. adoptControl registers a widget
 * under a handle, installs its event filters and connects its signals to notifications for the
 * parent. From then on AdoptedRoute turns the widget's events into messages; for mouse, keys and
 * painting, Qt handles the event only if the message got as far as controlProc. CtlColorFilter
 * asks for colours when a control paints, and notifyParent and notifyParentNm offer a notification
 * to the control itself before its parent. The routes sit in one map without a lock, for the GUI
 * thread alone.
 */
#include "ui/src/ControlAdapter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QWheelEvent>
#include <unordered_map>
#include <QStyle>
#include <QAbstractScrollArea>

#include <QDateTimeEdit>
#include <QSlider>
#include <QTabBar>

#include "ui/Codes.h"
#include "ui/Dispatcher.h"
#include "ui/GdiObjects.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"
#include "ui/controls/ControlRef.h"
#include "ui/controls/IpAddressWidget.h"
#include "ui/controls/ItemViewWidget.h"
#include "ui/controls/ListViewWidget.h"
#include "ui/controls/TreeViewWidget.h"
#include "ui/src/KeyMap.h"
#include "ui/src/WindowHost.h"

namespace ui {
namespace {

// Turns the Qt events of an adopted control into messages through its
// procedure chain. The chain's base procedure notes that it was reached;
// only then does Qt handle the event. One route per control, found by
// handle (the control's handle dies with it).
class AdoptedRoute : public QObject {
public:
    AdoptedRoute(QWidget* control, WindowHandle h);
    ~AdoptedRoute() override;
    bool eventFilter(QObject* obj, QEvent* e) override;

    static AdoptedRoute* of(WindowHandle h);

    // Set by controlProc and taken back by route, which derives its answer from it.
    bool defaultReached = false;
    unsigned trackFlags = 0;
    // Exists only while paint() runs; adoptedPaintDc hands it to the program's handlers.
    std::unique_ptr<Dc> paintDc;

private:
    // True when the message reached the base procedure (Qt handles the event).
    bool route(MsgId m, WParam w, LParam l);
    bool mouse(QObject* obj, QEvent* e);
    bool key(QObject* obj, QEvent* e);
    bool paint(QObject* obj);
    void geometry(QEvent* e);

    QWidget* control_;
    WindowHandle handle_;
    // An input event that a child of the control ignores comes again to the
    // control (the same event, or for the mouse a copy with the same time
    // stamp): it is routed once. Events are told apart by what they say,
    // not by their address, which Qt reuses for the next event.
    struct Seen {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPointF global;
        int detail = 0;  // the button
        // Compares all four fields, so a copy of an event at another address still counts as the
        // same one.
        bool operator==(const Seen&) const = default;
    };
    bool routedAlready(QObject* obj, QEvent* e);
    Seen lastRouted_;

    static std::unordered_map<std::uint32_t, AdoptedRoute*>& routes()
    {
        static std::unordered_map<std::uint32_t, AdoptedRoute*> map;  // GUI thread only
        return map;
    }
};

// The route is a child of the control and is deleted with it, so nobody else has to own it.
AdoptedRoute::AdoptedRoute(QWidget* control, WindowHandle h) : QObject(control), control_(control), handle_(h)
{
    routes()[toU32(h)] = this;
    control->installEventFilter(this);
    // Mouse and paint events of a scroll area arrive at its viewport, so watching the control
    // alone would miss them.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) area->viewport()->installEventFilter(this);
}

// Takes the entry out of the map so that of() cannot return a deleted route.
AdoptedRoute::~AdoptedRoute() { routes().erase(toU32(handle_)); }

AdoptedRoute* AdoptedRoute::of(WindowHandle h)
{
    auto it = routes().find(toU32(h));
    return it == routes().end() ? nullptr : it->second;
}

bool AdoptedRoute::route(MsgId m, WParam w, LParam l)
{
    // A handler can set off another event of the same control, which comes through here again.
    // Saving the outer value and restoring it at the end keeps the inner message from changing the
    // outer one's answer.
    const bool outer = std::exchange(defaultReached, false);
    send(handle_, m, w, l);
    // The handler may have destroyed the window. False then makes the filter swallow the event, so
    // Qt does not pass it on to the control.
    if (!isWindow(handle_)) return false;
    return std::exchange(defaultReached, outer);
}

bool AdoptedRoute::eventFilter(QObject* obj, QEvent* e)
{
    if (!isWindow(handle_)) return false;
    auto* area = qobject_cast<QAbstractScrollArea*>(control_);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return mouse(obj, e);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return key(obj, e);
    case QEvent::Paint:
        // A scroll area's items paint on its viewport; its frame is Qt's.
        if ((area && obj == area->viewport()) || (!area && obj == control_)) return paint(obj);
        return false;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (obj == control_) {
            // WM_SETFOCUS names no previous window, while WM_KILLFOCUS names the window of the
            // widget that has the focus now. Both are sent and not routed: a handler cannot keep
            // Qt from moving the focus.
            const WindowHandle other = e->type() == QEvent::FocusIn ? WindowHandle::None
                                                                    : WindowRegistry::instance().fromWidget(QApplication::focusWidget());
            send(handle_, e->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, toU32(other), 0);
        }
        return false;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        if (obj == control_) geometry(e);
        return false;
    case QEvent::Leave:
        if (obj == control_ && (trackFlags & TME_LEAVE)) {
            // A request is good for one WM_MOUSELEAVE; the program has to ask again through
            // trackAdoptedMouse. It is cleared first, so a new request made by the handler
            // survives.
            trackFlags = 0;
            send(handle_, WM_MOUSELEAVE, 0, 0);
        }
        return false;
    case QEvent::EnabledChange:
        if (obj == control_) send(handle_, WM_ENABLE, control_->isEnabled() ? 1 : 0, 0);
        return false;
    default:
        return false;
    }
}

bool AdoptedRoute::routedAlready(QObject* obj, QEvent* e)
{
    if (dynamic_cast<QKeyEvent*>(e)) {
        // Keys go to the focus widget first, then up its parents.
        QWidget* focus = QApplication::focusWidget();
        // A key that reaches the control while the focus is on one of its descendants has come up
        // from there, and is left to Qt without a message.
        return focus && obj != focus && control_->isAncestorOf(focus);
    }
    auto* pe = dynamic_cast<QSinglePointEvent*>(e);
    if (!pe) return false;
    // A press that a viewport ignores comes again to its scroll area with the same type, time
    // stamp, position and button, and so matches the last one recorded.
    const Seen seen{e->type(), pe->timestamp(), pe->globalPosition(), static_cast<int>(pe->button())};
    if (seen == lastRouted_) return true;
    lastRouted_ = seen;
    return false;
}

bool AdoptedRoute::mouse(QObject* obj, QEvent* e)
{
    if (routedAlready(obj, e)) return false;  // passed on by a child of the control
    auto* source = qobject_cast<QWidget*>(obj);
    if (!source) return false;
    if (e->type() == QEvent::Wheel) {
        auto* we = static_cast<QWheelEvent*>(e);
        const QPoint g = we->globalPosition().toPoint();
        // The wheel step goes into the high word. The cast to 16 bits keeps the sign of a negative
        // step from spreading: -120 becomes 0xFF88, and the low word keeps the key flags. The
        // position sent with it is global, unlike that of the other mouse messages.
        const WParam w = mouseKeys(we->buttons(), we->modifiers()) |
                         (static_cast<WParam>(static_cast<std::uint16_t>(we->angleDelta().y())) << 16);
        return !route(WM_MOUSEWHEEL, w, makeLParam(g.x(), g.y()));
    }
    auto* me = static_cast<QMouseEvent*>(e);
    const MsgId m = clientMouseMessage(e->type(), me->button(), true);
    // An event with no matching message goes straight to Qt.
    if (m == 0) return false;
    // A position on the viewport is mapped to the control, so handlers get the same client
    // coordinates whichever widget received the event.
    const QPoint client = source == control_ ? me->position().toPoint() : source->mapTo(control_, me->position().toPoint());
    return !route(m, mouseKeys(me->buttons(), me->modifiers()), makeLParam(client.x(), client.y()));
}

bool AdoptedRoute::key(QObject* obj, QEvent* e)
{
    if (routedAlready(obj, e)) return false;
    auto* ke = static_cast<QKeyEvent*>(e);
    const VirtualKey vk = virtualKeyFor(*ke);
    const bool down = e->type() == QEvent::KeyPress;
    const LParam l = keyLParam(*ke, vk);
    // A key without a virtual key code skips this message but can still produce characters. If the
    // program keeps WM_KEYDOWN to itself, no WM_CHAR follows.
    if (vk.vk != 0 && !route(down ? WM_KEYDOWN : WM_KEYUP, static_cast<WParam>(vk.vk), l)) return true;
    // Sends one WM_CHAR for each UTF-16 unit, so a character outside the basic plane arrives as
    // two. The first one the program keeps ends the loop, and Qt does not see the key at all.
    if (down)
        for (const QChar c : ke->text())
            if (!route(WM_CHAR, c.unicode(), l)) return true;
    return false;
}

bool AdoptedRoute::paint(QObject* obj)
{
    auto* target = static_cast<QWidget*>(obj);
    QPainter painter(target);
    // Client coordinates are the control's, also on a scroll area's viewport.
    if (target != control_) painter.translate(-target->mapTo(control_, QPoint(0, 0)));
    paintDc = std::make_unique<Dc>(&painter);
    const WindowHandle h = handle_;
    send(h, WM_ERASEBKGND, reinterpret_cast<WParam>(paintDc.get()), 0);
    // The background message only offers the program a chance to draw and its answer is not used;
    // whether WM_PAINT got to the base procedure decides if Qt paints. A window destroyed while
    // erasing gets no WM_PAINT.
    const bool qtPaints = !isWindow(h) || route(WM_PAINT, 0, 0);
    // The Dc refers to the painter and goes first. The painter must then end before Qt paints, as
    // a widget takes only one active painter at a time.
    paintDc.reset();
    painter.end();
    return !qtPaints;
}

void AdoptedRoute::geometry(QEvent* e)
{
    // Runs before the messages, so their handlers find the snapshot already refreshed. Show and
    // Hide need nothing more than this.
    refreshWidgetSnapshot(handle_, control_);
    if (e->type() == QEvent::Resize)
        send(handle_, WM_SIZE, SIZE_RESTORED, makeLParam(control_->width(), control_->height()));
    else if (e->type() == QEvent::Move) {
        const Rect r = rectInParent(control_);
        send(handle_, WM_MOVE, 0, makeLParam(r.left, r.top));
    }
}

// The base procedure of adopted controls.
LResult controlProc(WindowHandle h, MsgId m, WParam w, LParam l)
{
    // Arriving here means that no procedure above kept the message, and this is what route reports
    // to the event filter.
    if (AdoptedRoute* route = AdoptedRoute::of(h)) route->defaultReached = true;
    WindowRegistry& reg = WindowRegistry::instance();
    QWidget* widget = reg.widget(h);
    switch (m) {
    case WM_SETTEXT: {
        const auto* s = reinterpret_cast<const QString*>(l);
        reg.setText(h, s ? *s : QString());
        // On an adopted QLineEdit a text that differs also emits textChanged, so the parent gets
        // EN_CHANGE for text set by the program too.
        if (widget) setControlText(widget, s ? *s : QString());
        return 1;
    }
    case WM_GETTEXTLENGTH:
        return widget ? controlText(widget).size() : 0;
    case WM_ENABLE:
        // Also the notice of a change Qt made already: a control that went
        // off with its parent must not be switched off on its own, or it
        // stays off when the parent comes back on.
        if (widget && widget->isEnabled() != (w != 0)) widget->setEnabled(w != 0);
        return 0;
    case EM_SETREADONLY: {
        if (auto* e = qobject_cast<QLineEdit*>(widget)) e->setReadOnly(w != 0);
        else if (auto* p = qobject_cast<QPlainTextEdit*>(widget)) p->setReadOnly(w != 0);
        else return 0;
        // The style bit is kept in step with the widget, so code that reads the registered style
        // sees the current state. Other kinds of control have returned 0 before this point.
        const std::uint32_t style = reg.style(h);
        reg.setStyle(h, w != 0 ? (style | ES_READONLY) : (style & ~ES_READONLY));
        return 1;
    }
    case BM_GETCHECK:
        // The partial state is tested first because Qt counts a partly checked box as checked as
        // well. Other buttons have only two states.
        if (auto* c = qobject_cast<QCheckBox*>(widget))
            return c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : c->isChecked() ? BST_CHECKED
                                                                                                : BST_UNCHECKED;
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return 0;
    case BM_SETCHECK:
        // Only a check box can show the third state; on another button BST_INDETERMINATE unchecks
        // it. Setting the state does not emit clicked, so the parent gets no BN_CLICKED.
        if (auto* c = qobject_cast<QCheckBox*>(widget); c && w == BST_INDETERMINATE) c->setCheckState(Qt::PartiallyChecked);
        else if (auto* b = qobject_cast<QAbstractButton*>(widget)) b->setChecked(w == BST_CHECKED);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

// Gives null outside a paint and for a handle without a route. The pointer must not be kept after
// the paint handler returns.
Dc* adoptedPaintDc(WindowHandle h)
{
    AdoptedRoute* route = AdoptedRoute::of(h);
    return route ? route->paintDc.get() : nullptr;
}

bool trackAdoptedMouse(WindowHandle h, unsigned flags)
{
    AdoptedRoute* route = AdoptedRoute::of(h);
    if (!route) return false;
    // With TME_CANCEL the flags named beside it are removed: TME_CANCEL | TME_LEAVE drops a
    // pending leave request. Otherwise only TME_LEAVE is taken over and other flags are ignored.
    route->trackFlags = (flags & TME_CANCEL) ? (route->trackFlags & ~flags) : (route->trackFlags | (flags & TME_LEAVE));
    return true;
}

QString windowsClassName(const QWidget* w)
{
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w)) return QStringLiteral("Button");
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)) return QStringLiteral("Edit");
    if (qobject_cast<const QComboBox*>(w)) return QStringLiteral("ComboBox");
    if (qobject_cast<const QListWidget*>(w)) return QStringLiteral("ListBox");
    if (dynamic_cast<const ListViewWidget*>(w)) return QStringLiteral("SysListView32");
    // TreeViewWidget declares no Q_OBJECT, so qobject_cast cannot tell it apart and dynamic_cast
    // is needed.
    if (dynamic_cast<const TreeViewWidget*>(w)) return QStringLiteral("SysTreeView32");
    if (qobject_cast<const QProgressBar*>(w)) return QStringLiteral("msctls_progress32");
    if (qobject_cast<const QSlider*>(w)) return QStringLiteral("msctls_trackbar32");
    if (qobject_cast<const QDateTimeEdit*>(w)) return QStringLiteral("SysDateTimePick32");
    if (dynamic_cast<const IpAddressWidget*>(w)) return QStringLiteral("SysIPAddress32");
    if (qobject_cast<const QTabBar*>(w)) return QStringLiteral("SysTabControl32");
    // The class name is compared exactly because many widgets derive from QFrame, scroll areas
    // among them, and a cast would take those for statics.
    if (qobject_cast<const QLabel*>(w) || QLatin1String(w->metaObject()->className()) == QLatin1String("QFrame"))
        return QStringLiteral("Static");  // texts, pictures, lines and boxes
    return QString::fromLatin1(w->metaObject()->className());
}

// Derives the style bits from the widget's present state. adoptControl reads them once, so a later
// change has to update the registry itself, as EM_SETREADONLY does.
std::uint32_t controlStyle(const QWidget* w)
{
    std::uint32_t style = 0;
    if (qobject_cast<const QRadioButton*>(w)) {
        style |= BS_AUTORADIOBUTTON;
    } else if (auto* c = qobject_cast<const QCheckBox*>(w)) {
        style |= c->isTristate() ? BS_AUTO3STATE : BS_AUTOCHECKBOX;
    } else if (auto* b = qobject_cast<const QPushButton*>(w)) {
        style |= b->isDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    } else if (qobject_cast<const QGroupBox*>(w)) {
        style |= BS_GROUPBOX;
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        style |= ES_AUTOHSCROLL | (e->isReadOnly() ? ES_READONLY : 0) | (e->echoMode() == QLineEdit::Password ? ES_PASSWORD : 0);
    } else if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
        style |= ES_MULTILINE | (p->isReadOnly() ? ES_READONLY : 0);
    } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
        style |= combo->isEditable() ? CBS_DROPDOWN : CBS_DROPDOWNLIST;
    } else if (auto* list = qobject_cast<const QListWidget*>(w)) {
        style |= LBS_NOTIFY | (list->isSortingEnabled() ? LBS_SORT : 0);
    } else if (dynamic_cast<const ListViewWidget*>(w)) {
        style |= LVS_REPORT;
    }
    // QLabel is a QFrame too; the scroll area test limits the border bit to framed views and
    // multi-line edits.
    if (auto* frame = qobject_cast<const QFrame*>(w); frame && qobject_cast<const QAbstractScrollArea*>(w) &&
                                                      frame->frameShape() != QFrame::NoFrame)
        style |= WS_BORDER;
    return style;
}

QWidget* controlWidget(WindowHandle h)
{
    QWidget* w = WindowRegistry::instance().widget(h);
    // A window that hosts a control yields the inner control. An adopted widget is its own window
    // and is returned as it is, and an unknown widget stays null.
    if (auto* host = dynamic_cast<WindowHost*>(w); host && host->control()) return host->control();
    return w;
}

MsgId ctlColorMessage(const QWidget* w)
{
    // An edit that cannot be typed in asks for the colours of a static. CtlColorFilter calls this
    // at each paint, so a switch to read-only takes effect with the next one.
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->isReadOnly() || !e->isEnabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->isReadOnly() || !p->isEnabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    // Must come before the general button test below, which would match a push button too and give
    // it the static colours.
    if (qobject_cast<const QPushButton*>(w)) return WM_CTLCOLORBTN;
    if (qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w))
        return WM_CTLCOLORSTATIC;  // check boxes, radio buttons and group boxes paint as statics
    if (qobject_cast<const QListWidget*>(w)) return WM_CTLCOLORLISTBOX;
    return 0;
}

// Chooses by class name alone, so the state of an edit plays no part here. Names match in any
// case, except the dialog class, which has to match exactly.
MsgId ctlColorMessage(const QString& className)
{
    auto is = [&](const char* name) { return className.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (className == QLatin1String("#32770")) return WM_CTLCOLORDLG;
    if (is("Static")) return WM_CTLCOLORSTATIC;
    if (is("Button")) return WM_CTLCOLORBTN;
    if (is("Edit")) return WM_CTLCOLOREDIT;
    if (is("ListBox")) return WM_CTLCOLORLISTBOX;
    return 0;
}

// Asks for the colours of a control or dialog and returns the brush for its background. The
// handler sets text colour, background colour and mode on `dc`, where the caller reads them
// afterwards.
BrushDesc sendCtlColor(WindowHandle h, MsgId message, Dc& dc)
{
    const bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    const ColorRef face = sysColor(window ? COLOR_WINDOW : COLOR_BTNFACE);
    // Defaults are set before asking, so a handler that changes only one of them leaves usable
    // values in the others.
    dc.setTextColor(sysColor(COLOR_WINDOWTEXT));
    dc.setBkColor(face);
    dc.setBkMode(OPAQUE);
    // A dialog is asked about its own colours; a control's question goes to its parent. Without a
    // parent nobody is asked and the defaults stand.
    const WindowHandle to = message == WM_CTLCOLORDLG ? h : WindowRegistry::instance().parent(h);
    const LResult answer = to == WindowHandle::None ? 0 : send(to, message, reinterpret_cast<WParam>(&dc), static_cast<LParam>(toU32(h)));
    // An answer that yields no brush falls back to the window colour for edits and list boxes and
    // to the button face for the rest.
    return brushFromHandle(answer).value_or(BrushDesc{face, false});
}

namespace {

// Sends the control's WM_CTLCOLOR* at each paint, before the control draws.
class CtlColorFilter : public QObject {
public:
    explicit CtlColorFilter(QWidget* control) : QObject(control), control_(control) {}
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) paint(static_cast<QWidget*>(obj));
        // Never swallows the event: the control still draws itself, over the background filled
        // here and with the palette set here.
        return false;
    }

private:
    void paint(QWidget* target)
    {
        const MsgId message = ctlColorMessage(control_);
        const WindowHandle h = WindowRegistry::instance().fromWidget(control_);
        if (message == 0 || h == WindowHandle::None) return;
        QPainter painter(target);
        Dc dc(&painter);
        const BrushDesc brush = sendCtlColor(h, message, dc);
        const QColor text = toQColor(dc.textColor());
        QPalette pal = control_->palette();
        // The two casts also catch read-only and disabled edits, whose message is the static one
        // although they still paint their own base.
        if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX || qobject_cast<QLineEdit*>(control_) ||
            qobject_cast<QPlainTextEdit*>(control_)) {
            // Controls that paint their own base: the brush becomes the base.
            pal.setColor(QPalette::Base, brush.null ? QColor(Qt::transparent) : toQColor(brush.color));
            pal.setColor(QPalette::Text, text);
        } else {
            if (!brush.null) painter.fillRect(target->rect(), toQColor(brush.color));
            pal.setColor(QPalette::WindowText, text);
            pal.setColor(QPalette::ButtonText, text);
            auto* label = qobject_cast<QLabel*>(control_);
            if (label && dc.bkMode() == OPAQUE && !label->text().isEmpty()) {
                // Opaque text: its box takes the context's background colour.
                const QRect box = label->style()->itemTextRect(label->fontMetrics(), label->contentsRect(), static_cast<int>(label->alignment()),
                                                               label->isEnabled(), label->text());
                painter.fillRect(box, toQColor(dc.bkColor()));
            }
        }
        // Ended before the palette is touched and before the control paints, since the widget must
        // have no other active painter by then.
        painter.end();
        if (pal != control_->palette()) control_->setPalette(pal);  // same colours next time: no new paint
    }
    QWidget* control_;
};

}  // namespace

void installCtlColor(QWidget* control)
{
    // Kinds of control without a colour message get no filter. The message itself is worked out
    // afresh at each paint.
    if (ctlColorMessage(control) == 0) return;
    auto* filter = new CtlColorFilter(control);
    control->installEventFilter(filter);
    // The contents of a scroll area are painted on its viewport, so the filter has to see that
    // widget's paint events.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) area->viewport()->installEventFilter(filter);
}

// Reads the text from the property that the kind of widget shows. A null widget fails every cast
// and gives an empty string.
QString controlText(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return w ? w->windowTitle() : QString();
}

void setControlText(QWidget* w, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // An edit's limit holds what the user types, never the program's own
        // text: a longer one is shown whole (and so read back whole).
        if (text.size() > e->maxLength()) e->setMaxLength(int(text.size()));
        e->setText(text);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlainText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
    else if (w) w->setWindowTitle(text);
}

// The control gets the notification first, as a reflected message, so a class wrapped around it
// can act on its own events. A non-zero answer there ends the matter and the parent hears nothing.
void notifyParent(WindowHandle control, int code)
{
    WindowRegistry& reg = WindowRegistry::instance();
    const int id = reg.ctrlId(control);
    const WParam w = makeWParam(id, code);
    const auto l = static_cast<LParam>(toU32(control));
    if (send(control, WM_REFLECT_BASE + WM_COMMAND, w, l) != 0) return;
    const WindowHandle parent = reg.parent(control);
    if (parent != WindowHandle::None) send(parent, WM_COMMAND, w, l);
}

// Fills in the sender's fields, so callers set only the code and their own data. The address of
// the caller's structure travels with the message, which lets a handler write answers into it, as
// the custom draw colours of a tree view need.
LResult notifyParentNm(WindowHandle control, NotifyHeader& hdr)
{
    WindowRegistry& reg = WindowRegistry::instance();
    hdr.hwndFrom = control;
    hdr.idFrom = static_cast<std::uintptr_t>(reg.ctrlId(control));
    const auto l = reinterpret_cast<LParam>(&hdr);
    if (const LResult r = send(control, WM_REFLECT_BASE + WM_NOTIFY, hdr.idFrom, l); r != 0) return r;
    const WindowHandle parent = reg.parent(control);
    return parent == WindowHandle::None ? 0 : send(parent, WM_NOTIFY, hdr.idFrom, l);
}

WindowHandle adoptControl(QWidget* widget, WindowHandle parent, int id)
{
    // One procedure object serves all adopted controls. It is both the current and the base
    // procedure at first, so messages go straight to controlProc until something is put in front
    // of it.
    static const WndProcPtr proc = std::make_shared<const WndProc>(&controlProc);
    WindowRegistry::Entry e;
    e.widget = widget;
    e.parent = parent;
    e.ctrlId = id;
    e.className = windowsClassName(widget);
    e.text = controlText(widget);
    // isVisibleTo asks whether the control would show along with its parent, so one in a dialog
    // that is not open yet still counts as visible.
    e.style = WS_CHILD | controlStyle(widget) | (widget->isVisibleTo(widget->parentWidget()) ? WS_VISIBLE : 0) |
              (widget->isEnabled() ? 0 : WS_DISABLED);
    e.proc = proc;
    e.baseProc = proc;
    const WindowHandle h = WindowRegistry::instance().add(std::move(e));
    // Ends the registration when Qt deletes the widget. The check covers the other direction,
    // where the window was destroyed first and the handle is already dead.
    QObject::connect(widget, &QObject::destroyed, [h] {
        if (isWindow(h)) Wnd::destroyTree(h);
    });
    installCtlColor(widget);
    // Qt calls the filter installed last first. When the program paints the control itself, the
    // route swallows the paint event and the colour filter is not run.
    new AdoptedRoute(widget, h);  // after the colours: its filter sees the events first
    refreshWidgetSnapshot(h, widget);
    if (auto* view = dynamic_cast<ItemViewWidget*>(widget)) {
        view->notify = [h](NotifyHeader& hdr) { return notifyParentNm(h, hdr); };
    } else if (auto* ip = dynamic_cast<IpAddressWidget*>(widget)) {
        ip->changed = [h] { notifyParent(h, EN_CHANGE); };
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        // Shared by the two lambdas below: actionTriggered comes before the value changes and
        // leaves the cause here for valueChanged to read.
        auto lastAction = std::make_shared<int>(QAbstractSlider::SliderNoAction);
        const MsgId scroll = slider->orientation() == Qt::Horizontal ? WM_HSCROLL : WM_VSCROLL;
        auto report = [h, scroll](int code, int pos) {
            send(WindowRegistry::instance().parent(h), scroll, makeWParam(code, pos), static_cast<LParam>(toU32(h)));
        };
        QObject::connect(slider, &QAbstractSlider::actionTriggered, [lastAction](int a) { *lastAction = a; });
        // A single step from 5 to 6 sends TB_LINEDOWN and then TB_ENDTRACK, both with position 0.
        // Dragging to 8 sends TB_THUMBTRACK with 8, and letting go sends TB_THUMBPOSITION with 8
        // and then TB_ENDTRACK.
        QObject::connect(slider, &QAbstractSlider::valueChanged, [slider, lastAction, report](int value) {
            int code = TB_THUMBTRACK;
            switch (*lastAction) {
            case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
            case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
            default: break;
            }
            *lastAction = QAbstractSlider::SliderNoAction;
            report(code, code == TB_THUMBTRACK ? value : 0);
            // A step has no release to end it, so the end is reported at once, unless the handle
            // is being held.
            if (code != TB_THUMBTRACK && !slider->isSliderDown()) report(TB_ENDTRACK, 0);
        });
        QObject::connect(slider, &QAbstractSlider::sliderReleased, [slider, report] {
            report(TB_THUMBPOSITION, slider->value());
            report(TB_ENDTRACK, 0);
        });
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        // Qt reports a tab change only after making it, so the last accepted tab is remembered
        // here to go back to.
        tabs->setProperty("lastTab", tabs->currentIndex());
        QObject::connect(tabs, &QTabBar::currentChanged, [h, tabs](int now) {
            const int before = tabs->property("lastTab").toInt();
            if (now == before) return;
            {
                // Signals are blocked while the old tab is put back, or this handler would be
                // entered again for its own change.
                const QSignalBlocker block(tabs);
                tabs->setCurrentIndex(before);  // the parent asks while the old tab is current
            }
            NotifyHeader changing{WindowHandle::None, 0, TCN_SELCHANGING};
            // A refusal leaves the old tab current and "lastTab" as it was. Going from tab 0 to 2,
            // the parent is asked while 0 is current, and only a zero answer brings 2 back and
            // sends TCN_SELCHANGE.
            if (notifyParentNm(h, changing) != 0) return;
            {
                const QSignalBlocker block(tabs);
                tabs->setCurrentIndex(now);
            }
            tabs->setProperty("lastTab", now);
            NotifyHeader change{WindowHandle::None, 0, TCN_SELCHANGE};
            notifyParentNm(h, change);
        });
    } else if (auto* dt = qobject_cast<QDateTimeEdit*>(widget)) {
        QObject::connect(dt, &QDateTimeEdit::dateTimeChanged, [h] {
            NotifyHeader nm{WindowHandle::None, 0, DTN_DATETIMECHANGE};
            notifyParentNm(h, nm);
        });
    } else if (auto* b = qobject_cast<QAbstractButton*>(widget)) {
        // Keeps Qt from making a push button the default one just because it has the focus.
        if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(false);
        QObject::connect(b, &QAbstractButton::clicked, [h] { notifyParent(h, BN_CLICKED); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QObject::connect(edit, &QLineEdit::textChanged, [h](const QString& t) {
            // The registry is updated first, so a parent that handles EN_CHANGE by reading the
            // registered text gets the new one.
            WindowRegistry::instance().setText(h, t);
            notifyParent(h, EN_CHANGE);
        });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        QObject::connect(plain, &QPlainTextEdit::textChanged, [h] { notifyParent(h, EN_CHANGE); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // activated and textEdited come from the user's actions only, so a choice or text set by
        // the program sends the parent neither notification.
        QObject::connect(combo, &QComboBox::activated, [h] { notifyParent(h, CBN_SELCHANGE); });
        if (combo->isEditable() && combo->lineEdit())
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [h] { notifyParent(h, CBN_EDITCHANGE); });
    } else if (auto* listBox = qobject_cast<QListWidget*>(widget)) {
        QObject::connect(listBox, &QListWidget::itemSelectionChanged, [h] { notifyParent(h, LBN_SELCHANGE); });
        QObject::connect(listBox, &QListWidget::itemDoubleClicked, [h] { notifyParent(h, LBN_DBLCLK); });
    }
    return h;
}

}  // namespace ui
