#pragma once
// Names of keys as shortcut texts show them (the US keyboard names: "Num 7"
// for keypad Home, "Home" for the navigation key, "F5", "A").

#include <QString>

namespace ui {

// Empty for codes without a name.
QString keyNameText(int vk, bool extended);

}  // namespace ui
