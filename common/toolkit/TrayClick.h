#pragma once
// The suite's servers answer a click on their tray icon alike: a left click
// hides the window or brings it back on top of the others; a right click
// opens the first popup of the tray menu, translated, at the cursor.

#include "ui/Wnd.h"

void OnTrayIconClick(ui::Wnd& window, ui::LParam mouse, int trayMenuId);
