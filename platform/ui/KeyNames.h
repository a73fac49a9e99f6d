#pragma once
// Names of keys as shortcut texts show them (the US keyboard names: "Num 7"
// for keypad Home, "Home" for the navigation key, "F5", "A").

#include <QString>

namespace ui {

// Empty for codes without a name.
QString keyNameText(int vk, bool extended);

// The virtual key a name stands for, or 0: the names keyNameText() gives,
// navigation keys under their own names ("Home", "Delete", "Page Up") and
// keypad keys under theirs ("Num 7", "Num +").
int virtualKeyFromName(const QString& name);

}  // namespace ui
