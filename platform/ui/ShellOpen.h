#pragma once
// Opens a web address, or a local folder or file, with the desktop's
// default handler (a browser, a file manager) through Qt's desktop
// services: the target goes to the handler as one argument, never through
// a shell. Tests install a hook that records the address instead.
// GUI thread only.

#include <QString>
#include <QUrl>
#include <functional>

namespace ui {

// An absolute path (a leading '/') opens as a local file or folder; any
// other text must be an http, https or file address. False when the text
// is neither or the handler refused it; nothing is shown to the operator.
bool shellOpen(const QString& target);

// The address shellOpen would hand to the handler; invalid when refused.
QUrl shellOpenUrl(const QString& target);

// Replaces the handler (null: the desktop's again); returns the previous
// hook. The hook's result is shellOpen's.
using ShellOpenHook = std::function<bool(const QUrl&)>;
ShellOpenHook setShellOpenHook(ShellOpenHook hook);

}  // namespace ui
