#include "ui/PopupGrab.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "ui/Dispatcher.h"
#include "ui/Wnd.h"

namespace ui {
namespace {

// Takes the left presses of the whole program while a grab lasts.
class PressFilter : public QObject {
public:
    WindowHandle popup = WindowHandle::None;
    QPointer<QWidget> grabber;  // the widget holding the pointer grab

    bool eventFilter(QObject*, QEvent* e) override {
        if (popup == WindowHandle::None || e->type() != QEvent::MouseButtonPress) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) return false;
        const WindowHandle target = popup;
        if (!isWindow(target)) {
            releasePopupGrab();
            return false;
        }
        const QPoint g = me->globalPosition().toPoint();
        Wnd* wnd = Wnd::fromHandle(target);
        QWidget* w = WindowRegistry::instance().widget(target);
        Point client{g.x(), g.y()};
        if (wnd) client = wnd->screenToClient(client);
        else if (w) client = Point{w->mapFromGlobal(g).x(), w->mapFromGlobal(g).y()};
        send(target, WM_LBUTTONDOWN, MK_LBUTTON, lParamFromPoint(client));
        return true;
    }
};

PressFilter& filter() {
    static PressFilter* f = [] {
        auto* p = new PressFilter;  // lives until process exit
        qApp->installEventFilter(p);
        return p;
    }();
    return *f;
}

}  // namespace

bool setPopupGrab(WindowHandle popup) {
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

void releasePopupGrab() {
    PressFilter& f = filter();
    f.popup = WindowHandle::None;
    if (QWidget* g = f.grabber; g && QWidget::mouseGrabber() == g) g->releaseMouse();
    f.grabber = nullptr;
}

WindowHandle popupGrab() {
    PressFilter& f = filter();
    return isWindow(f.popup) ? f.popup : WindowHandle::None;
}

}  // namespace ui
