#pragma once
// Qt keys to virtual-key codes.

#include <QKeyEvent>

#include "ui/UiTypes.h"

namespace ui {

struct VirtualKey {
    int vk = 0;
    bool extended = false;  // navigation keys off the keypad, right-hand Ctrl/Alt, keypad Enter and '/'
};

VirtualKey virtualKeyFor(const QKeyEvent& e);

// True when the key event makes WM_SYSKEYDOWN/UP (Alt held, Alt itself, F10).
bool isSystemKey(const QKeyEvent& e, const VirtualKey& vk);
// lParam of a key message: repeat 1, extended and Alt flags, previous state, transition.
LParam keyLParam(const QKeyEvent& e, const VirtualKey& vk);
// MK_* flags of the buttons and modifiers.
WParam mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
// The client mouse message for a Qt mouse event type and button (with or
// without CS_DBLCLKS), or 0 for buttons the layer ignores.
MsgId clientMouseMessage(QEvent::Type type, Qt::MouseButton button, bool dblClks);

}  // namespace ui
