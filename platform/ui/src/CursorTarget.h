#pragma once
// The window over which setCursor() shows a cursor while a WM_SETCURSOR is
// handled. Internal to the window layer.

#include "ui/UiTypes.h"

namespace ui::detail {

// Sets the target for the lifetime of the object (restoring the outer one).
class CursorTarget {
public:
    explicit CursorTarget(WindowHandle h);
    ~CursorTarget();
    CursorTarget(const CursorTarget&) = delete;
    CursorTarget& operator=(const CursorTarget&) = delete;
    static WindowHandle current();

private:
    WindowHandle previous_;
};

}  // namespace ui::detail
