#pragma once
// Opening a folder, file or address the way the desktop opens it.

#include <cstdint>

#include "panekit/PanekitExport.h"
#include "ui/UiTypes.h"

class PANEKIT_API LXShellEx {
public:
    // Opens the path with the desktop's handler for it; operation null,
    // "open" or "explore" (other verbs are not offered); parameters,
    // directory and show command are not used (no command line is built).
    // Like the shell's result: above 32 on success, 2 (not found or no
    // handler) or 31 (an unknown verb) otherwise.
    static std::intptr_t OpenDir(const char16_t* path, ui::WindowHandle owner = ui::WindowHandle::None,
                                 const char16_t* operation = nullptr, const char16_t* parameters = nullptr,
                                 const char16_t* directory = nullptr, int showCommand = 1);
};
