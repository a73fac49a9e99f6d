/*
 * Translates Qt key and mouse events into the codes, flags and message numbers of Windows input
 * messages. virtualKeyFor() comes first for a key: its result feeds isSystemKey(), which picks the
 * message family, and keyLParam(), which packs the flags. The mouse functions stand apart from
 * these. Nothing here keeps state, so each result depends on the arguments alone.
 */
#include "ui/src/KeyMap.h"

#include "ui/Codes.h"
#include "ui/Messages.h"

namespace ui {

VirtualKey virtualKeyFor(const QKeyEvent& e)
{
    const int k = e.key();
    const bool keypad = e.modifiers().testFlag(Qt::KeypadModifier);
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return {k, false};
    // Qt's codes for letters and digits equal the virtual-key codes, so they pass unchanged. A
    // keypad digit moves to its own range: 5 gives VK_NUMPAD0 + 5.
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return {keypad ? VK_NUMPAD0 + (k - Qt::Key_0) : k, false};
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return {VK_F1 + (k - Qt::Key_F1), false};
    // Navigation keys exist twice; the copy on the keypad is the one without the extended flag.
    auto nav = [keypad](int vk) { return VirtualKey{vk, !keypad}; };
    switch (k) {
    case Qt::Key_Backspace: return {VK_BACK};
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return {VK_TAB};
    case Qt::Key_Clear: return {VK_CLEAR};
    case Qt::Key_Return: return {VK_RETURN};
    case Qt::Key_Enter: return {VK_RETURN, true};
    case Qt::Key_Shift: return {VK_SHIFT};
    case Qt::Key_Control: return {VK_CONTROL};
    case Qt::Key_Alt: return {VK_MENU};
    case Qt::Key_Pause: return {VK_PAUSE};
    case Qt::Key_CapsLock: return {VK_CAPITAL};
    case Qt::Key_Escape: return {VK_ESCAPE};
    case Qt::Key_Space: return {VK_SPACE};
    case Qt::Key_PageUp: return nav(VK_PRIOR);
    case Qt::Key_PageDown: return nav(VK_NEXT);
    case Qt::Key_End: return nav(VK_END);
    case Qt::Key_Home: return nav(VK_HOME);
    case Qt::Key_Left: return nav(VK_LEFT);
    case Qt::Key_Up: return nav(VK_UP);
    case Qt::Key_Right: return nav(VK_RIGHT);
    case Qt::Key_Down: return nav(VK_DOWN);
    case Qt::Key_Print: return {VK_SNAPSHOT, true};
    case Qt::Key_Insert: return nav(VK_INSERT);
    case Qt::Key_Delete: return nav(VK_DELETE);
    // Qt names the character typed, not the key, so off the keypad '*' maps back to the 8 key that
    // carries it on a US layout. The pairs below, such as ';' and ':', share one code for the same
    // reason.
    case Qt::Key_Asterisk: return {keypad ? VK_MULTIPLY : '8'};
    case Qt::Key_Plus: return {keypad ? VK_ADD : VK_OEM_PLUS};
    case Qt::Key_Minus: return {keypad ? VK_SUBTRACT : VK_OEM_MINUS};
    case Qt::Key_Period: return {keypad ? VK_DECIMAL : VK_OEM_PERIOD};
    case Qt::Key_Slash: return keypad ? VirtualKey{VK_DIVIDE, true} : VirtualKey{VK_OEM_2};
    case Qt::Key_NumLock: return {VK_NUMLOCK, true};
    case Qt::Key_ScrollLock: return {VK_SCROLL};
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return {VK_OEM_1};
    case Qt::Key_Equal: return {VK_OEM_PLUS};
    case Qt::Key_Comma:
    case Qt::Key_Less: return {VK_OEM_COMMA};
    case Qt::Key_Question: return {VK_OEM_2};
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return {VK_OEM_3};
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return {VK_OEM_4};
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return {VK_OEM_5};
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return {VK_OEM_6};
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return {VK_OEM_7};
    default: return {0};
    }
}

}  // namespace ui

namespace ui {

bool isSystemKey(const QKeyEvent& e, const VirtualKey& vk)
{
    // Alt is tested by its code too, because on its own release the modifiers no longer include
    // it.
    return e.modifiers().testFlag(Qt::AltModifier) || vk.vk == VK_MENU || vk.vk == VK_F10;
}

LParam keyLParam(const QKeyEvent& e, const VirtualKey& vk)
{
    const bool down = e.type() != QEvent::KeyRelease;  // a press, or Qt asking about one (ShortcutOverride)
    LParam l = 1;
    // The KF_* flags are laid out for the high word, hence the shift by 16. Releasing an extended
    // arrow key without Alt gives 0xC1000001: repeat count 1 and bits 24, 30 and 31.
    if (vk.extended) l |= KF_EXTENDED << 16;
    if (e.modifiers().testFlag(Qt::AltModifier) || vk.vk == VK_MENU) l |= KF_ALTDOWN << 16;
    // Bit 30 says the key was down before: true for a release and for an auto-repeated press, not
    // for the first press.
    if (!down || e.isAutoRepeat()) l |= static_cast<LParam>(1) << 30;
    // The value is unsigned before it is widened, so no sign extension fills the bits above 31.
    if (!down) l |= static_cast<LParam>(static_cast<std::uint32_t>(1u << 31));
    return l;
}

WParam mouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WParam mk = 0;
    if (buttons & Qt::LeftButton) mk |= MK_LBUTTON;
    if (buttons & Qt::RightButton) mk |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) mk |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) mk |= MK_SHIFT;
    if (mods & Qt::ControlModifier) mk |= MK_CONTROL;
    return mk;
}

MsgId clientMouseMessage(QEvent::Type type, Qt::MouseButton button, bool dblClks)
{
    if (type == QEvent::MouseMove) return WM_MOUSEMOVE;
    int base = 0;
    switch (button) {
    case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
    case Qt::RightButton: base = WM_RBUTTONDOWN; break;
    case Qt::MiddleButton: base = WM_MBUTTONDOWN; break;
    default: return 0;
    }
    if (type == QEvent::MouseButtonPress) return base;
    // Each button's messages are numbered in the order down, up, double click, so the offset from
    // the down message selects one.
    if (type == QEvent::MouseButtonRelease) return base + 1;
    // Without dblClks the second press of a double click is reported as a plain button-down.
    return dblClks ? base + 2 : base;  // double click
}

}  // namespace ui
