/*
 * Opens a path with the desktop's handler if the verb is open, explore or absent, and answers in
 * the manner of ShellExecute, where a result above 32 means success.
 */
#include "panekit/LXShellEx.h"

#include <QString>

#include "ui/ShellOpen.h"

std::intptr_t LXShellEx::OpenDir(const char16_t* path, ui::WindowHandle /*owner*/, const char16_t* operation,
                                 const char16_t* /*parameters*/, const char16_t* /*directory*/, int /*showCommand*/)
{
    const QString verb = operation ? QString::fromUtf16(operation) : QString();
    if (!verb.isEmpty() && verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0 &&
        verb.compare(QLatin1String("explore"), Qt::CaseInsensitive) != 0)
        return 31;
    if (!path || !*path) return 2;
    return ui::shellOpen(QString::fromUtf16(path)) ? 42 : 2;
}
