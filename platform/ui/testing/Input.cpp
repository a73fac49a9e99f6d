/*
 * Turns test calls on a window handle into Qt input. A client point is shifted by the host's
 * client origin into widget coordinates, then mapped to the top-level window, whose QWindow gets
 * the simulated mouse event. Key calls first put the focus into the window and then send to the
 * same QWindow, leaving Qt to find the focus widget. send(), ncHitTest() and dropDevice() skip
 * that route and deliver messages or drag events directly.
 */
#include "ui/testing/Input.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "ui/DeviceDrag.h"
#include "ui/Dispatcher.h"
#include "ui/Messages.h"
#include "ui/WindowRegistry.h"
#include "ui/src/WindowHost.h"

namespace ui::testing {
namespace {

// A handle without a widget ends the whole test run through qFatal(), so callers use the result
// without a null check.
QWidget* widgetOf(WindowHandle h)
{
    QWidget* w = WindowRegistry::instance().widget(h);
    if (!w) qFatal("Input: window %u has no widget", toU32(h));
    return w;
}

// The widget point of a client point (hosts have a non-client frame;
// adopted controls have none).
QPoint widgetPoint(WindowHandle h, Point client)
{
    QWidget* w = widgetOf(h);
    QPoint p(client.x, client.y);
    if (auto* host = dynamic_cast<WindowHost*>(w)) p += host->clientOrigin();
    return p;
}

// The top-level Qt window of h and the point in its coordinates.
QWindow* windowOf(WindowHandle h, Point client, QPoint* at)
{
    QWidget* w = widgetOf(h);
    QWidget* top = w->window();
    if (!top->windowHandle()) top->winId();  // a hidden top-level gets its native window
    if (at) *at = w->mapTo(top, widgetPoint(h, client));
    return top->windowHandle();
}

// Focus already on a child stays there, so keys meant for a dialog still reach the control the
// test focused in it.
void focusInto(WindowHandle h)
{
    QWidget* w = widgetOf(h);
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == w || w->isAncestorOf(focus))) return;
    w->setFocus(Qt::OtherFocusReason);
}

// Relies on Qt's key codes for A-Z, 0-9 and space being their ASCII values: 'a' becomes 'A', 0x41,
// which is Qt::Key_A.
Qt::Key keyForChar(QChar c)
{
    const ushort u = c.toUpper().unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ') return static_cast<Qt::Key>(u);
    return Qt::Key_unknown;
}

}  // namespace

void Input::press(WindowHandle h, Point client, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    QPoint at;
    QWindow* win = windowOf(h, client, &at);
    QTest::mousePress(win, button, mods, at);
}

void Input::release(WindowHandle h, Point client, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    QPoint at;
    QWindow* win = windowOf(h, client, &at);
    QTest::mouseRelease(win, button, mods, at);
}

void Input::click(WindowHandle h, Point client, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    QPoint at;
    QWindow* win = windowOf(h, client, &at);
    QTest::mouseClick(win, button, mods, at);
}

void Input::dblClick(WindowHandle h, Point client, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    QPoint at;
    QWindow* win = windowOf(h, client, &at);
    QTest::mouseDClick(win, button, mods, at);
}

void Input::move(WindowHandle h, Point client)
{
    QPoint at;
    QWindow* win = windowOf(h, client, &at);
    QTest::mouseMove(win, at);
}

void Input::drag(WindowHandle h, Point from, Point to, Qt::MouseButton button, int steps)
{
    // Points are computed before the press: a handler may move the window.
    QPoint start;
    QWindow* win = windowOf(h, from, &start);
    QPoint end;
    windowOf(h, to, &end);
    QTest::mousePress(win, button, {}, start);
    // At least one move is sent, which also keeps the division below from dividing by zero.
    // Multiplying by i first makes the last move land exactly on end: a distance of 10 in 4 steps
    // gives offsets 3, 5, 8 and 10, as QPoint rounds the quotient.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(win, start + (end - start) * i / steps);
    QTest::mouseRelease(win, button, {}, end);
}

void Input::key(WindowHandle h, Qt::Key key, Qt::KeyboardModifiers mods)
{
    // Must come before the key is sent, because the QWindow passes it to whichever widget has the
    // focus then. The point given to windowOf() plays no part.
    focusInto(h);
    QTest::keyClick(windowOf(h, {}, nullptr), key, mods);
}

void Input::keyDown(WindowHandle h, Qt::Key key, Qt::KeyboardModifiers mods)
{
    focusInto(h);
    QTest::keyPress(windowOf(h, {}, nullptr), key, mods);
}

void Input::keyUp(WindowHandle h, Qt::Key key, Qt::KeyboardModifiers mods)
{
    focusInto(h);
    QTest::keyRelease(windowOf(h, {}, nullptr), key, mods);
}

void Input::type(WindowHandle h, const QString& text)
{
    focusInto(h);
    QWindow* win = windowOf(h, {}, nullptr);
    for (const QChar c : text) {
        // Shift goes only with capitals that have a key code: 'A' gets it, while 'a', '7' and an
        // accented capital do not.
        const Qt::KeyboardModifiers mods = c.isUpper() && keyForChar(c) != Qt::Key_unknown ? Qt::ShiftModifier
                                                                                           : Qt::NoModifier;
        QTest::sendKeyEvent(QTest::Click, win, keyForChar(c), QString(c), mods);
    }
}

// The inverse of the shift in widgetPoint(). With a client origin of (4, 23), window point (10, 5)
// becomes client point (6, -18); negative values lie on the frame.
Point Input::windowPoint(WindowHandle h, Point inWindow)
{
    QPoint origin;
    if (auto* host = dynamic_cast<WindowHost*>(widgetOf(h))) origin = host->clientOrigin();
    return Point{inWindow.x - origin.x(), inWindow.y - origin.y()};
}

Point Input::screenPoint(WindowHandle h, Point client)
{
    const QPoint g = widgetOf(h)->mapToGlobal(widgetPoint(h, client));
    return Point{g.x(), g.y()};
}

LResult Input::ncHitTest(WindowHandle h, Point client)
{
    // WM_NCHITTEST carries screen coordinates, unlike the client mouse messages that send() packs.
    return ui::send(h, WM_NCHITTEST, 0, lParamFromPoint(screenPoint(h, client)));
}

LResult Input::send(WindowHandle h, MsgId message, Point client, WParam keys)
{
    return ui::send(h, message, keys, lParamFromPoint(client));
}

bool Input::dropDevice(WindowHandle h, std::uint32_t deviceId, Point client)
{
    QWidget* w = widgetOf(h);
    const QPoint at = widgetPoint(h, client);
    // Owned here for all three events, which hold only a plain pointer to it. Each later event is
    // sent only if the window accepted the one before.
    const std::unique_ptr<QMimeData> mime(makeDeviceMime(deviceId));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent over(at, actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &over);
    if (!over.isAccepted()) return false;
    QDropEvent drop(QPointF(at), actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

}  // namespace ui::testing
