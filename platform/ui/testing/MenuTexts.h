#pragma once
// Every item text of a menu and of its submenus, depth first, in UTF-8 (so
// that a failing comparison prints them): what a test compares to see that
// a menu as a whole shows the same texts again.

#include <string>
#include <vector>

#include "ui/Menu.h"

namespace ui::testing {

inline void collectMenuTexts(const ui::Menu& menu, std::vector<std::string>& out)
{
    for (const ui::Menu::Item& item : menu.items()) {
        out.push_back(item.text.toStdString());
        if (item.submenu) collectMenuTexts(*item.submenu, out);
    }
}

inline std::vector<std::string> menuTexts(const ui::Menu& menu)
{
    std::vector<std::string> out;
    collectMenuTexts(menu, out);
    return out;
}

}  // namespace ui::testing
