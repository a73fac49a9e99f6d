/*
 * Turns a text into a URL and passes it to the installed hook or, without one, to Qt's desktop
 * services. The same check serves both routes, so a hook receives only accepted addresses.
 */
#include "ui/ShellOpen.h"

#include <QDesktopServices>

namespace ui {
namespace {

ShellOpenHook g_hook;  // GUI thread only

}  // namespace

QUrl shellOpenUrl(const QString& target)
{
    const QString t = target.trimmed();
    // Tested first because a bare path such as /tmp/a has no scheme and would be refused below.
    if (t.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(t);
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("file")))
        return QUrl();
    if (scheme != QLatin1String("file") && url.host().isEmpty()) return QUrl();
    return url;
}

bool shellOpen(const QString& target)
{
    const QUrl url = shellOpenUrl(target);
    if (!url.isValid()) return false;
    return g_hook ? g_hook(url) : QDesktopServices::openUrl(url);
}

ShellOpenHook setShellOpenHook(ShellOpenHook hook) { return std::exchange(g_hook, std::move(hook)); }

}  // namespace ui
