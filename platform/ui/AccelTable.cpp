/*
 * Loads accelerator tables from resources, parses key texts into entries and turns matching key
 * messages into WM_COMMAND.
 */
#include "ui/AccelTable.h"

#include <QGuiApplication>

#include "ui/Codes.h"
#include "ui/Dispatcher.h"
#include "ui/KeyNames.h"
#include "ui/Messages.h"
#include "ui/Resources.h"

namespace ui {

std::optional<AccelTable> AccelTable::load(int id)
{
    const std::vector<Accel>* entries = Resources::accelerators(id);
    if (!entries) return std::nullopt;
    return AccelTable(*entries);
}

std::optional<Accel> AccelTable::parse(const QString& keys, std::uint16_t cmd)
{
    struct Modifier {
        QLatin1String prefix;
        std::uint8_t flag;
    };
    static const Modifier kModifiers[] = {
        {QLatin1String("Ctrl+"), FCONTROL}, {QLatin1String("Shift+"), FSHIFT}, {QLatin1String("Alt+"), FALT}};
    Accel accel{FVIRTKEY, 0, cmd};
    QString rest = keys;
    // Passes repeat until no prefix is removed, which allows any order: "Shift+Ctrl+X" loses
    // "Shift+" in the first pass and "Ctrl+" in the second. A modifier already taken is not
    // removed again, so a repeated one stays in the text and is looked up as part of the key name.
    for (bool more = true; more;) {
        more = false;
        for (const Modifier& m : kModifiers) {
            if (!(accel.fVirt & m.flag) && rest.startsWith(m.prefix) && rest.size() > m.prefix.size()) {
                accel.fVirt |= m.flag;
                rest = rest.mid(m.prefix.size());
                more = true;
            }
        }
    }
    const int vk = virtualKeyFromName(rest);
    if (vk == 0 || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return std::nullopt;
    accel.key = static_cast<std::uint16_t>(vk);
    return accel;
}

bool AccelTable::translate(WindowHandle frame, const Msg& msg) const
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    std::uint8_t held = 0;
    if (mods & Qt::ShiftModifier) held |= FSHIFT;
    if (mods & Qt::ControlModifier) held |= FCONTROL;
    // KF_ALTDOWN is a flag of the high word of lParam, hence the shift.
    if ((msg.lParam >> 16) & KF_ALTDOWN) held |= FALT;
    for (const Accel& a : entries_) {
        // Modifiers must match exactly, so Ctrl+Shift+O does not trigger an entry for Ctrl+O; the
        // mask leaves FVIRTKEY and FNOINVERT out of the comparison.
        if (a.key != msg.wParam || (a.fVirt & (FSHIFT | FCONTROL | FALT)) != held) continue;
        send(frame, WM_COMMAND, makeWParam(a.cmd, 1), 0);
        return true;
    }
    return false;
}

}  // namespace ui
