#include "ui/src/PreTranslateFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "ui/Clock.h"
#include "ui/Codes.h"
#include "ui/Dispatcher.h"
#include "ui/Messages.h"
#include "ui/ModalLoop.h"
#include "ui/WindowClass.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"
#include "ui/src/FrameIdle.h"
#include "ui/src/KeyMap.h"
#include "ui/src/WindowHost.h"

namespace ui {

void PreTranslateFilter::install()
{
    static PreTranslateFilter* filter = nullptr;  // lives until process exit
    if (filter || !qApp) return;
    filter = new PreTranslateFilter;
    qApp->installEventFilter(filter);
}

bool PreTranslateFilter::eventFilter(QObject* obj, QEvent* e)
{
    const QEvent::Type type = e->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (key || mouse || type == QEvent::FocusIn) frameIdle::request();
    if (mouse || type == QEvent::Wheel) {
        // Where the pointer is, for the messages made meanwhile: asking the
        // window system would cost a round trip per message.
        const QPoint g = static_cast<QSinglePointEvent*>(e)->globalPosition().toPoint();
        Dispatcher::instance().noteCursorPos(Point{g.x(), g.y()});
    }
    if ((!key && !mouse) || !obj->isWidgetType()) return false;
    const auto timestamp = static_cast<unsigned long long>(static_cast<QInputEvent*>(e)->timestamp());
    if (e == lastEvent_ && type == lastType_ && timestamp == lastTimestamp_ && lastTarget_ && obj != lastTarget_) {
        for (QObject* o = lastTarget_.data(); o; o = o->parent())
            if (o == obj) return false;  // the same input handed on to a parent
    }
    lastEvent_ = e;
    lastType_ = type;
    lastTimestamp_ = timestamp;
    lastTarget_ = obj;

    WindowRegistry& reg = WindowRegistry::instance();
    auto* widget = static_cast<QWidget*>(obj);
    WindowHandle target = WindowHandle::None;
    QWidget* targetWidget = widget;
    for (; targetWidget && target == WindowHandle::None; targetWidget = targetWidget ? targetWidget->parentWidget() : nullptr) {
        target = reg.fromWidget(targetWidget);
        if (target != WindowHandle::None) break;
    }
    if (target == WindowHandle::None) return false;

    Msg msg;
    msg.hwnd = target;
    msg.timeMs = Clock::current().tickCount();
    Dispatcher::instance().noteMessageTime(msg.timeMs);
    msg.pt = Dispatcher::instance().lastCursorPos();
    if (key) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const VirtualKey vk = virtualKeyFor(*ke);
        if (vk.vk == 0) return false;
        const bool sys = isSystemKey(*ke, vk);
        msg.message = type == QEvent::KeyPress ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        msg.wParam = static_cast<WParam>(vk.vk);
        msg.lParam = keyLParam(*ke, vk);
    } else {
        auto* me = static_cast<QMouseEvent*>(e);
        const WindowClass wc = WindowClass::find(reg.className(target));
        msg.message = clientMouseMessage(type, me->button(), (wc.style & CS_DBLCLKS) != 0);
        if (msg.message == 0) return false;
        QPoint local = targetWidget->mapFromGlobal(me->globalPosition().toPoint());
        if (auto* host = dynamic_cast<WindowHost*>(targetWidget)) local -= host->clientOrigin();
        msg.wParam = mouseKeys(me->buttons(), me->modifiers());
        msg.lParam = makeLParam(local.x(), local.y());
        msg.pt = Point{me->globalPosition().toPoint().x(), me->globalPosition().toPoint().y()};
    }
    if (offerToModalLoop(msg)) return true;
    for (WindowHandle h = target; h != WindowHandle::None; h = reg.parent(h)) {
        if (Wnd* w = reg.wnd(h); w && w->preTranslateMessage(msg)) return true;
        QWidget* hw = reg.widget(h);
        if (!hw || hw->isWindow()) break;  // up to the top-level window
    }
    return false;
}

}  // namespace ui
