/*
 * Translates between virtual-key codes and key texts in both directions. keyNameText() decides the
 * text from the code and the extended flag; virtualKeyFromName() has no table of its own but runs
 * keyNameText() over the codes once and looks names up in the result. A name changed in the switch
 * therefore changes the lookup as well.
 */
#include "ui/KeyNames.h"

#include <QHash>

#include "ui/Codes.h"

namespace ui {

QString keyNameText(int vk, bool extended)
{
    // Digit and letter codes equal their character codes, so the code itself is the text.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return QString(QChar(vk));
    // The codes run without gaps, so the distance from VK_F1 gives the number: VK_F1 + 4 yields
    // "F5".
    if (vk >= VK_F1 && vk <= VK_F24) return QStringLiteral("F%1").arg(vk - VK_F1 + 1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return QStringLiteral("Num %1").arg(vk - VK_NUMPAD0);
    // Navigation keys off the keypad are extended; without the flag they are keypad keys.
    auto nav = [extended](const char* plain, const char* keypad) {
        return QString::fromLatin1(extended ? plain : keypad);
    };
    switch (vk) {
    case VK_BACK: return QStringLiteral("Backspace");
    case VK_TAB: return QStringLiteral("Tab");
    case VK_CLEAR: return QStringLiteral("Num 5");
    // Here the flag works the other way round from the navigation keys: the extended Enter is the
    // one on the keypad.
    case VK_RETURN: return extended ? QStringLiteral("Num Enter") : QStringLiteral("Enter");
    case VK_SHIFT: return QStringLiteral("Shift");
    case VK_CONTROL: return extended ? QStringLiteral("Right Ctrl") : QStringLiteral("Ctrl");
    case VK_MENU: return extended ? QStringLiteral("Right Alt") : QStringLiteral("Alt");
    case VK_PAUSE: return QStringLiteral("Pause");
    case VK_CAPITAL: return QStringLiteral("Caps Lock");
    case VK_ESCAPE: return QStringLiteral("Esc");
    case VK_SPACE: return QStringLiteral("Space");
    case VK_PRIOR: return nav("Page Up", "Num 9");
    case VK_NEXT: return nav("Page Down", "Num 3");
    case VK_END: return nav("End", "Num 1");
    case VK_HOME: return nav("Home", "Num 7");
    case VK_LEFT: return nav("Left", "Num 4");
    case VK_UP: return nav("Up", "Num 8");
    case VK_RIGHT: return nav("Right", "Num 6");
    case VK_DOWN: return nav("Down", "Num 2");
    case VK_SNAPSHOT: return QStringLiteral("Prnt Scrn");
    case VK_INSERT: return nav("Insert", "Num 0");
    case VK_DELETE: return nav("Delete", "Num Del");
    case VK_MULTIPLY: return QStringLiteral("Num *");
    case VK_ADD: return QStringLiteral("Num +");
    case VK_SUBTRACT: return QStringLiteral("Num -");
    case VK_DECIMAL: return QStringLiteral("Num Del");
    case VK_DIVIDE: return QStringLiteral("Num /");
    case VK_NUMLOCK: return QStringLiteral("Num Lock");
    case VK_SCROLL: return QStringLiteral("Scroll Lock");
    case VK_OEM_1: return QStringLiteral(";");
    case VK_OEM_PLUS: return QStringLiteral("=");
    case VK_OEM_COMMA: return QStringLiteral(",");
    case VK_OEM_MINUS: return QStringLiteral("-");
    case VK_OEM_PERIOD: return QStringLiteral(".");
    case VK_OEM_2: return QStringLiteral("/");
    case VK_OEM_3: return QStringLiteral("`");
    case VK_OEM_4: return QStringLiteral("[");
    case VK_OEM_5: return QStringLiteral("\\");
    case VK_OEM_6: return QStringLiteral("]");
    case VK_OEM_7: return QStringLiteral("'");
    default: return {};
    }
}

int virtualKeyFromName(const QString& name)
{
    // Built on the first call and kept; later calls only look up.
    static const QHash<QString, int> byName = [] {
        QHash<QString, int> map;
        // Starting at 1 keeps 0 free to mean that no key has the name.
        for (int vk = 1; vk < 0xFF; ++vk) {
            // The range covers Page Up, Page Down, End, Home and the four arrows. Passing them as
            // extended files VK_HOME under "Home", which leaves "Num 7" to VK_NUMPAD0 + 7.
            const bool navigation = (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE;
            const QString text = keyNameText(vk, navigation);
            // Later codes win a shared name: "Num 5" is the keypad digit, not VK_CLEAR.
            if (!text.isEmpty()) map.insert(text, vk);
        }
        return map;
    }();
    // The match is exact, including case. Empty texts were not stored, so an empty name gives 0
    // too.
    return byName.value(name, 0);
}

}  // namespace ui
