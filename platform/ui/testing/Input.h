#pragma once
// Mouse and keyboard input for GUI tests. Mouse and key actions go through
// QTest's QWindow functions, so Qt routes them as it routes a user's input:
// to the widget under the point, to a mouse grab or to an open popup.
//
// Points are client coordinates of the window named. They may lie outside
// its client area (a frame edge, a point over another window); windowPoint()
// turns a point of the window rectangle (frame included) into one.
// GUI thread only.

#include <Qt>
#include <QString>
#include <cstdint>

#include "ui/UiTypes.h"

namespace ui::testing {

class Input {
public:
    static void press(WindowHandle h, Point client, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = {});
    static void release(WindowHandle h, Point client, Qt::MouseButton button = Qt::LeftButton,
                        Qt::KeyboardModifiers mods = {});
    static void click(WindowHandle h, Point client, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = {});
    // Press, release, double click, release: what Qt makes of a user's
    // double click (two click() calls make no double click).
    static void dblClick(WindowHandle h, Point client, Qt::MouseButton button = Qt::LeftButton,
                         Qt::KeyboardModifiers mods = {});
    // A move with the buttons that press() left down.
    static void move(WindowHandle h, Point client);
    // Press at from, moves in `steps` even steps to `to`, release there.
    static void drag(WindowHandle h, Point from, Point to, Qt::MouseButton button = Qt::LeftButton, int steps = 4);

    // Keys go to the focused widget of h's top-level window; h takes the
    // focus first unless the focus already lies in h or a child of it.
    static void key(WindowHandle h, Qt::Key key, Qt::KeyboardModifiers mods = {});
    static void keyDown(WindowHandle h, Qt::Key key, Qt::KeyboardModifiers mods = {});
    static void keyUp(WindowHandle h, Qt::Key key, Qt::KeyboardModifiers mods = {});
    // One key press and release per character, with its text (Shift for
    // capital letters); characters without a key of their own (Chinese)
    // carry only their text.
    static void type(WindowHandle h, const QString& text);

    // The client point of a point given from the top-left corner of the
    // window rectangle.
    static Point windowPoint(WindowHandle h, Point inWindow);
    // The screen point of a client point.
    static Point screenPoint(WindowHandle h, Point client);
    // Sends WM_NCHITTEST for a client point and returns the hit code.
    static LResult ncHitTest(WindowHandle h, Point client);
    // Sends a client mouse message straight to the window procedure,
    // bypassing Qt (keys: MK_* flags).
    static LResult send(WindowHandle h, MsgId message, Point client, WParam keys = 0);

    // Drags a device of this process over the window and drops it at the
    // client point (Qt cannot run a real drag on the offscreen platform).
    // True when the window took the drop.
    static bool dropDevice(WindowHandle h, std::uint32_t deviceId, Point client);
};

}  // namespace ui::testing
