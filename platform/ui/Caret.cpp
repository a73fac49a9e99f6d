/*
 * Keeps the program's single caret in one global record and draws it as a small child widget of
 * the owning window. The public functions change that record and then call place(), which brings
 * the bar's position, visibility and blink timer in line with it. A timer toggles the bar's
 * visibility while the caret is shown.
 */
#include "ui/Caret.h"

#include <QBasicTimer>
#include <QPainter>
#include <QPointer>
#include <QTimerEvent>
#include <QWidget>

#include "ui/Dispatcher.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"
#include "ui/src/WindowHost.h"

namespace ui {
namespace {

constexpr unsigned kBlink_ms = 530;

// The bar: a child of the window's widget that the mouse passes through.
class CaretBar : public QWidget {
public:
    explicit CaretBar(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    void restartBlink()
    {
        blink_.start(static_cast<int>(kBlink_ms), this);
    }
    void stopBlink() { blink_.stop(); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
    void timerEvent(QTimerEvent* e) override
    {
        if (e->timerId() == blink_.timerId()) setVisible(!isVisible());
    }

private:
    QBasicTimer blink_;
};

struct Caret {
    WindowHandle window = WindowHandle::None;
    // Becomes null by itself when the parent widget deletes the bar, so a null bar is the test for
    // "no caret" throughout.
    QPointer<CaretBar> bar;
    Rect rect;
    int hideLevel = 1;  // a new caret is hidden once
};

Caret g_caret;  // GUI thread only

// Offset of the client area inside the widget; zero for a widget that is not a WindowHost.
QPoint clientOrigin(QWidget* w)
{
    const auto* host = dynamic_cast<const WindowHost*>(w);
    return host ? host->clientOrigin() : QPoint();
}

// Puts the bar where the caret is, shown and blinking from the start while
// the caret is shown.
void place()
{
    CaretBar* bar = g_caret.bar;
    if (!bar) return;
    const Rect& r = g_caret.rect;
    bar->setGeometry(QRect(QPoint(r.left, r.top) + clientOrigin(bar->parentWidget()), QSize(r.width(), r.height())));
    if (g_caret.hideLevel == 0) {
        bar->show();
        bar->raise();
        bar->restartBlink();
    } else {
        bar->hide();
        // The timer must stop as well, since its next tick would make the hidden bar visible
        // again.
        bar->stopBlink();
    }
}

// None matches whichever caret exists, but nothing matches when there is no bar.
bool owns(WindowHandle h) { return g_caret.bar && (h == WindowHandle::None || h == g_caret.window); }

}  // namespace

bool createCaret(WindowHandle h, int width, int height)
{
    Dispatcher::requireGuiThread("createCaret");
    QWidget* w = WindowRegistry::instance().widget(h);
    if (!w) return false;
    // Done only after the window was found, so a failed call leaves the existing caret alone.
    destroyCaret();
    g_caret.window = h;
    g_caret.bar = new CaretBar(w);  // dies with the window's widget
    g_caret.rect = Rect{0, 0, std::max(1, width), std::max(1, height)};
    g_caret.hideLevel = 1;
    place();
    return true;
}

bool destroyCaret()
{
    if (!g_caret.bar) {
        g_caret = Caret{};
        return false;
    }
    delete g_caret.bar.data();
    g_caret = Caret{};
    return true;
}

bool showCaret(WindowHandle h)
{
    // Refusing at level 0 keeps the level from going negative. After createCaret (1) and one
    // hideCaret (2), two calls are needed to reach 0 and show the bar.
    if (!owns(h) || g_caret.hideLevel == 0) return false;
    --g_caret.hideLevel;
    place();
    return true;
}

bool hideCaret(WindowHandle h)
{
    if (!owns(h)) return false;
    ++g_caret.hideLevel;
    place();
    return true;
}

bool setCaretPos(int x, int y)
{
    if (!g_caret.bar) return false;
    // The size is read from the old rectangle before the new one is assigned, so a move keeps it.
    g_caret.rect = Rect{x, y, x + g_caret.rect.width(), y + g_caret.rect.height()};
    place();
    return true;
}

Point getCaretPos() { return g_caret.bar ? Point{g_caret.rect.left, g_caret.rect.top} : Point{}; }

unsigned getCaretBlinkTime() { return kBlink_ms; }

CaretState caretState()
{
    if (!g_caret.bar || !isWindow(g_caret.window)) return {};
    return CaretState{g_caret.window, g_caret.rect, g_caret.hideLevel == 0, g_caret.bar->isVisible()};
}

}  // namespace ui
