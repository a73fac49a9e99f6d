#include "ui/PopupGrab.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "ui/Dispatcher.h"
#include "ui/Wnd.h"
#include "ui/src/WindowHost.h"

namespace ui {
namespace {

// Takes the left presses of the whole program while a grab lasts.
class PressFilter : public QObject {
public:
    WindowHandle popup = WindowHandle::None;
    QPointer<QWidget> grabber;  // the widget holding the pointer grab

    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if (popup == WindowHandle::None || e->type() != QEvent::MouseButtonPress) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) return false;
        const WindowHandle target = popup;
        QWidget* w = WindowRegistry::instance().widget(target);
        if (!isWindow(target) || !w) {
            releasePopupGrab();
            return false;
        }
        QPoint at = w->mapFromGlobal(me->globalPosition().toPoint());
        // A press in the pop-up's own window is placed by where it is in
        // that window, as the window system reports it: where Qt believes
        // a window is on the screen that the window manager has just placed
        // can be wrong for a while (for good, seen on a loaded machine), and
        // so can every mapping from the screen.
        if (QWidget* top = w->window(); receiver == top->windowHandle())
            at = w == top ? me->position().toPoint() : w->mapFrom(top, me->position().toPoint());
        if (const auto* host = dynamic_cast<const WindowHost*>(w)) at -= host->clientOrigin();
        send(target, WM_LBUTTONDOWN, MK_LBUTTON, lParamFromPoint(Point{at.x(), at.y()}));
        return true;
    }
};

PressFilter& filter()
{
    static PressFilter* f = [] {
        auto* p = new PressFilter;  // lives until process exit
        qApp->installEventFilter(p);
        return p;
    }();
    return *f;
}

}  // namespace

bool setPopupGrab(WindowHandle popup)
{
    Dispatcher::requireGuiThread("setPopupGrab");
    QWidget* w = WindowRegistry::instance().widget(popup);
    if (!w) return false;
    releasePopupGrab();
    PressFilter& f = filter();
    f.popup = popup;
    // Presses over other programs' windows come to the program only with
    // the pointer grabbed; a window holding the capture keeps it.
    if (getCapture() == WindowHandle::None && w->isVisible()) {
        w->grabMouse();
        f.grabber = w;
    }
    return true;
}

void releasePopupGrab()
{
    PressFilter& f = filter();
    f.popup = WindowHandle::None;
    if (QWidget* g = f.grabber; g && QWidget::mouseGrabber() == g) g->releaseMouse();
    f.grabber = nullptr;
}

WindowHandle popupGrab()
{
    PressFilter& f = filter();
    return isWindow(f.popup) ? f.popup : WindowHandle::None;
}

}  // namespace ui
