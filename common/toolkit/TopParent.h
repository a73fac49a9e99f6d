#pragma once
// Whether the top-level window that holds a window is the active window of
// the program and takes input: hover effects light up only then.

#include "ui/Wnd.h"

inline bool IsTopParentActiveAndEnabled(ui::WindowHandle h)
{
    const ui::WindowHandle top = ui::getTopLevelParent(h);
    const ui::Wnd* wnd = ui::Wnd::fromHandle(top);
    return wnd && top == ui::getActiveWindow() && wnd->isWindowEnabled();
}

// The program's main window, or while none is set the top-level window
// holding h: where bars and tabs send what concerns the whole program.
inline ui::WindowHandle MainWindowFor(ui::WindowHandle h)
{
    const ui::WindowHandle main = ui::getMainWnd();
    return main != ui::WindowHandle::None ? main : ui::getTopLevelParent(h);
}
