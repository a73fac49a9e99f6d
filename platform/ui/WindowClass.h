#pragma once
// Window classes registered by name: class style (CS_DBLCLKS), cursor and
// background colour. GUI thread only.

#include <QString>
#include <optional>

#include "ui/Cursor.h"
#include "ui/UiTypes.h"

namespace ui {

struct WindowClass {
    QString name;
    std::uint32_t style = 0;
    Cursor cursor = Qt::ArrowCursor;
    std::optional<ColorRef> background;  // none: WM_ERASEBKGND erases nothing

    // Registers or replaces the class; false for an empty name.
    static bool registerClass(const WindowClass& wc);
    // The registered class, or a default one (no style, arrow, no background)
    // carrying the name.
    static WindowClass find(const QString& name);
};

}  // namespace ui
