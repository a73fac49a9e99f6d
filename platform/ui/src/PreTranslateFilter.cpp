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

namespace {

// Alt with a key (not Alt alone, not with Ctrl): what a button's or a
// label's access key is made of.
bool isAccessKeyChord(const QKeyEvent& e)
{
    const Qt::KeyboardModifiers mods = e.modifiers();
    if (!(mods & Qt::AltModifier) || (mods & Qt::ControlModifier)) return false;
    switch (e.key()) {
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta: return false;
    default: return true;
    }
}

}  // namespace

bool PreTranslateFilter::eventFilter(QObject* obj, QEvent* e)
{
    const QEvent::Type type = e->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool shortcutAsk = type == QEvent::ShortcutOverride;
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (key || mouse || type == QEvent::FocusIn) frameIdle::request();
    if (mouse || type == QEvent::Wheel) {
        // Where the pointer is, for the messages made meanwhile: asking the
        // window system would cost a round trip per message.
        const QPoint g = static_cast<QSinglePointEvent*>(e)->globalPosition().toPoint();
        Dispatcher::instance().noteCursorPos(Point{g.x(), g.y()});
    }
    if ((!key && !mouse && !shortcutAsk) || !obj->isWidgetType()) return false;
    if (shortcutAsk && !isAccessKeyChord(*static_cast<QKeyEvent*>(e))) return false;
    const auto timestamp = static_cast<unsigned long long>(static_cast<QInputEvent*>(e)->timestamp());
    if (e == lastEvent_ && type == lastType_ && timestamp == lastTimestamp_ && lastTarget_ && obj != lastTarget_) {
        for (QObject* o = lastTarget_.data(); o; o = o->parent())
            if (o == obj) return false;  // the same input handed on to a parent
    }
    lastEvent_ = e;
    lastType_ = type;
    lastTimestamp_ = timestamp;
    lastTarget_ = obj;
    if (key) {
        // The press of an Alt key offered already, when Qt asked about
        // shortcuts; a release ends the press, whether or not an access
        // key took it.
        const auto* ke = static_cast<QKeyEvent*>(e);
        const std::optional<OfferedPress> offered = std::exchange(offeredPress_, std::nullopt);
        if (type == QEvent::KeyPress && offered && offered->key == ke->key() &&
            offered->modifiers == static_cast<int>(ke->modifiers()) && offered->timestamp == timestamp)
            return offered->eaten;
    }

    WindowRegistry& reg = WindowRegistry::instance();
    auto* widget = static_cast<QWidget*>(obj);
    WindowHandle target = WindowHandle::None;
    QWidget* targetWidget = widget;
    for (; targetWidget; targetWidget = targetWidget->parentWidget()) {
        target = reg.fromWidget(targetWidget);
        if (target != WindowHandle::None) break;
        if (targetWidget->isWindow()) return false;  // a window of Qt's own
    }
    if (target == WindowHandle::None) return false;

    Msg msg;
    msg.hwnd = target;
    msg.timeMs = Clock::current().tickCount();
    Dispatcher::instance().noteMessageTime(msg.timeMs);
    msg.pt = Dispatcher::instance().lastCursorPos();
    if (key || shortcutAsk) {
        auto* ke = static_cast<QKeyEvent*>(e);
        const VirtualKey vk = virtualKeyFor(*ke);
        if (vk.vk == 0) return false;
        const bool sys = isSystemKey(*ke, vk);
        msg.message = type == QEvent::KeyRelease ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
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
    const bool eaten = offer(msg, reg);
    if (shortcutAsk) {
        const auto* ke = static_cast<QKeyEvent*>(e);
        offeredPress_ = OfferedPress{ke->key(), static_cast<int>(ke->modifiers()), timestamp, eaten};
        // Accepted, the question keeps every access key from the key, and
        // Qt delivers its press, which is then eaten.
        if (eaten) e->accept();
    }
    return eaten;
}

bool PreTranslateFilter::offer(Msg& msg, WindowRegistry& reg)
{
    if (offerToModalLoop(msg)) return true;
    for (WindowHandle h = msg.hwnd; h != WindowHandle::None; h = reg.parent(h)) {
        if (Wnd* w = reg.wnd(h); w && w->preTranslateMessage(msg)) return true;
        QWidget* hw = reg.widget(h);
        if (!hw || hw->isWindow()) break;  // up to the top-level window
    }
    return false;
}

}  // namespace ui
