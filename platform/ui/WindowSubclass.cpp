/*
 * Hooks a procedure into another window's chain by swapping the registry's head procedure, keeps
 * the displaced one for forwarding and restoring, and lets go of both at WM_NCDESTROY.
 */
#include "ui/WindowSubclass.h"

#include "ui/Messages.h"
#include "ui/Wnd.h"

namespace ui {

bool WindowSubclass::install(WindowHandle h, WndProc proc)
{
    remove();
    auto head = std::make_shared<const WndProc>(std::move(proc));
    WndProcPtr previous = subclassWindow(h, head);
    if (!previous) return false;
    window_ = h;
    proc_ = std::move(head);
    previous_ = std::move(previous);
    return true;
}

void WindowSubclass::remove()
{
    // Compares the shared pointers: if someone subclassed the window later, restoring here would
    // cut that procedure out of the chain.
    if (proc_ && WindowRegistry::instance().proc(window_) == proc_) subclassWindow(window_, previous_);
    window_ = WindowHandle::None;
    proc_.reset();
    previous_.reset();
}

LResult WindowSubclass::callPrevious(WindowHandle h, MsgId message, WParam w, LParam l)
{
    // Keeps the rest of the chain alive while it runs: the window may go meanwhile.
    const WndProcPtr previous = previous_;
    const LResult result = callWindowProc(previous, h, message, w, l);
    if (message == WM_NCDESTROY) {
        window_ = WindowHandle::None;
        proc_.reset();
        previous_.reset();
    }
    return result;
}

}  // namespace ui
