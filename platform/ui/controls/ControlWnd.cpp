/*
 * Puts a Qt control inside a window and lets the window procedure decide on its input first.
 * createControl parks the control in pending_, and WM_NCCREATE, arriving during create(), moves it
 * into the host and installs the event filter. From then on the filter sends each mouse or key
 * event as a message; windowProc sets defaultReached_ if the message gets that far, and only then
 * does the filter let the control have the event.
 */
#include "ui/controls/ControlWnd.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/Dispatcher.h"
#include "ui/controls/ItemViewWidget.h"
#include "ui/src/ControlAdapter.h"
#include "ui/src/KeyMap.h"
#include "ui/src/WindowHost.h"

namespace ui {

// Turns the control's mouse and key events into messages for the window.
class ControlWnd::InputRoute : public QObject {
public:
    explicit InputRoute(ControlWnd& owner) : owner_(owner) {}

    bool eventFilter(QObject* obj, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            const MsgId m = clientMouseMessage(e->type(), me->button(), true);
            auto* host = dynamic_cast<WindowHost*>(owner_.widget());
            auto* source = qobject_cast<QWidget*>(obj);
            if (m == 0 || !host || !source) return false;
            // Messages carry client coordinates, while the event is relative to the control or its
            // viewport. A point at (7, 27) in a host whose client origin is (0, 20) becomes (7,
            // 7).
            const QPoint client = source->mapTo(host, me->position().toPoint()) - host->clientOrigin();
            return !route(m, mouseKeys(me->buttons(), me->modifiers()), makeLParam(client.x(), client.y()));
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(e);
            const VirtualKey vk = virtualKeyFor(*ke);
            const bool down = e->type() == QEvent::KeyPress;
            const LParam l = keyLParam(*ke, vk);
            // A key press the procedure keeps ends here, so its text produces no WM_CHAR.
            if (vk.vk != 0 && !route(down ? WM_KEYDOWN : WM_KEYUP, static_cast<WParam>(vk.vk), l)) return true;
            if (down)
                for (const QChar c : ke->text())
                    if (!route(WM_CHAR, c.unicode(), l)) return true;
            return false;
        }
        default:
            return false;
        }
    }

private:
    // True when the message reached the default processing (or the window died).
    bool route(MsgId m, WParam w, LParam l)
    {
        const WindowHandle h = owner_.handle();
        if (h == WindowHandle::None) return true;
        // A handler can cause another routed event before send returns. Saving the outer flag and
        // putting it back below keeps the inner result from replacing the outer one.
        const bool outer = std::exchange(owner_.defaultReached_, false);
        send(h, m, w, l);
        // The handler may have destroyed the window and this filter with it, so only the local h
        // is used here; false makes eventFilter swallow the event.
        if (!isWindow(h)) return false;
        return std::exchange(owner_.defaultReached_, outer);
    }
    ControlWnd& owner_;
};

// Constructor and destructor are defined here because unique_ptr needs the complete InputRoute to
// delete it.
ControlWnd::ControlWnd() = default;

ControlWnd::~ControlWnd() = default;

bool ControlWnd::createControl(QWidget* control, const QString& className, std::uint32_t style, const Rect& rect,
                               WindowHandle parent, int id)
{
    pending_ = control;
    const bool ok = Wnd::create(className, QString(), style, rect, parent, id);
    // Once WM_NCCREATE has taken the control, pending_ is null and the host owns it, so a later
    // failure doesn't delete it here.
    if (pending_) delete pending_;  // never attached: creation failed early
    pending_ = nullptr;
    return ok;
}

LResult ControlWnd::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_NCCREATE:
        if (auto* host = dynamic_cast<WindowHost*>(widget()); host && pending_) {
            QWidget* control = std::exchange(pending_, nullptr);
            control->setParent(host);
            host->setControl(control);
            control->show();
            const WindowHandle h = handle();
            if (auto* view = dynamic_cast<ItemViewWidget*>(control))
                view->notify = [h](NotifyHeader& hdr) { return notifyParentNm(h, hdr); };
            route_ = std::make_unique<InputRoute>(*this);
            control->installEventFilter(route_.get());
            if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) {
                // In a scroll area the viewport gets the mouse events and the area itself the
                // keys, so both need the filter. Tracking brings moves without a pressed button.
                area->viewport()->installEventFilter(route_.get());
                area->viewport()->setMouseTracking(true);
            }
        }
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        defaultReached_ = true;
        return 0;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

}  // namespace ui
