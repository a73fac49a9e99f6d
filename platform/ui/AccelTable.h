#pragma once
// Keyboard accelerators: key combinations that stand for commands of a
// frame window. A table comes from the program's resources (accelerator
// table by ID, see Resources.h) or is built in code; a frame offers each
// key message to translate() before the message is dispatched.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/MessageStructs.h"
#include "ui/UiTypes.h"

namespace ui {

// Flags of an accelerator entry.
inline constexpr std::uint8_t FVIRTKEY = 0x01;  // key is a virtual-key code
inline constexpr std::uint8_t FNOINVERT = 0x02;
inline constexpr std::uint8_t FSHIFT = 0x04;
inline constexpr std::uint8_t FCONTROL = 0x08;
inline constexpr std::uint8_t FALT = 0x10;

struct Accel {
    std::uint8_t fVirt = FVIRTKEY;  // FVIRTKEY plus the modifiers that must be held
    std::uint16_t key = 0;          // virtual-key code
    std::uint16_t cmd = 0;          // command ID
    friend bool operator==(const Accel&, const Accel&) = default;
};

class AccelTable {
public:
    AccelTable() = default;
    explicit AccelTable(std::vector<Accel> entries) : entries_(std::move(entries)) {}

    // The accelerator table with the resource ID; none when no registered
    // resource file has it.
    static std::optional<AccelTable> load(int id);

    // "Ctrl+O", "F2", "Alt+X", "Ctrl+Shift+Delete", "Num +": modifiers
    // ("Ctrl+", "Shift+", "Alt+", each once, in any order) before a key
    // name of keyNameText(). None for an unknown name or a modifier key
    // alone.
    static std::optional<Accel> parse(const QString& keys, std::uint16_t cmd);

    const std::vector<Accel>& entries() const { return entries_; }
    bool isEmpty() const { return entries_.empty(); }

    // For WM_KEYDOWN and WM_SYSKEYDOWN: when the key and the modifiers held
    // (Alt from the message's KF_ALTDOWN flag, Ctrl and Shift from the
    // keyboard state) match an entry, the first such entry's command is sent
    // to `frame` as WM_COMMAND with 1 in the high word of wParam, and the
    // result is true: the key message is used up. False for anything else.
    bool translate(WindowHandle frame, const Msg& msg) const;

private:
    std::vector<Accel> entries_;
};

}  // namespace ui
