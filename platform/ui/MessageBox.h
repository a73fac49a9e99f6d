#pragma once
// Message boxes. Tests install a hook that answers instead of a person.
// GUI thread only.

#include <QString>
#include <functional>

#include "ui/UiTypes.h"

namespace ui {

struct MessageBoxRequest {
    WindowHandle owner = WindowHandle::None;
    QString text;
    QString caption;
    unsigned type = 0;  // MB_* flags
};

// Returns IDOK, IDCANCEL, IDYES or IDNO.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Shows a modal box over owner (MB_OK, MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL
// with an MB_ICON* flag), at least as wide as its caption needs, and
// returns the button pressed; Esc, closing the box or destroying the owner
// while it waits answers IDCANCEL, or IDNO for MB_YESNO. An empty caption
// is the application title. An installed hook answers instead.
int messageBox(WindowHandle owner, const QString& text, const QString& caption, unsigned type);
// The same with the application title as caption.
int messageBox(WindowHandle owner, const QString& text, unsigned type);

// Installs the hook (an empty function removes it); returns the previous one.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

// The application's title, the caption of boxes without one.
QString appTitle();
void setAppTitle(const QString& title);

}  // namespace ui
