#pragma once
// Text on the desktop's clipboard, in UTF-16 units as the program keeps
// its texts (Windows' Unicode text format). GUI thread only.

#include <optional>
#include <string>

namespace ui {

// Replaces what the clipboard holds with the text.
void setClipboardText(const std::u16string& text);
// The clipboard's text; none when it holds no text.
std::optional<std::u16string> getClipboardText();

}  // namespace ui
