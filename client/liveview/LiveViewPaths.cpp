/*
 * Builds snapshot paths in Windows form and maps such paths to local ones. SnapshotFileName joins
 * the day folder with a sanitised file name and lets the result out only if it lies inside the
 * snapshot root. Nothing here creates a folder or a file.
 */
#include "client/liveview/LiveViewPaths.h"

#include "devicemodel/CIDevice.h"
#include "paths/Paths.h"
#include "ui/Clock.h"

namespace client {

namespace {

namespace fs = std::filesystem;
namespace paths = tarvo::paths;

QString Component(const std::u16string& text)
{
    return QString::fromStdString(paths::SanitizeComponent(QString::fromStdU16String(text).toStdString()));
}

QString DateFolder(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }
QString TimeText(const QDateTime& now) { return now.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")); }

fs::path Local(const QString& windowsPath) { return paths::FromWindowsPath(windowsPath.toStdString()); }

// The path when it lies inside the root's folder, else empty.
std::u16string Inside(const QString& root, const QString& path)
{
    // An empty root is checked against the home folder. The comparison uses local paths, but the
    // result keeps the Windows form it came in.
    const fs::path localRoot = root.isEmpty() ? paths::Home() : Local(root);
    const fs::path local = Local(path);
    if (localRoot.empty() || local.empty() || !paths::IsInside(localRoot, local))
        return {};
    return path.toStdU16String();
}

}  // namespace

std::u16string SnapshotFileName(const devicemodel::CIDevice& device, const std::u16string& picPath, const QDateTime& now)
{
    // The name reads device, time to the second, then tick count, which tells apart snapshots
    // taken within one second.
    const QString file = Component(QStringLiteral("%1_%2_%3.jpg")
                                       .arg(Component(device.GetName()), TimeText(now))
                                       .arg(ui::Clock::current().tickCount())
                                       .toStdU16String());
    // Callers must be ready for an empty string, which means the path could not be mapped or lies
    // outside the root.
    return Inside(QString::fromStdU16String(picPath),
                  QString::fromStdU16String(SnapshotDayFolder(picPath, now.date())) + file);
}

std::u16string SnapshotDayFolder(const std::u16string& picPath, const QDate& day)
{
    QString root = QString::fromStdU16String(picPath);
    while (root.endsWith(u'\\') || root.endsWith(u'/')) root.chop(1);
    return (root + u'\\' + DateFolder(day) + u'\\').toStdU16String();
}

QString LocalFolder(const std::u16string& windowsPath)
{
    const fs::path local = paths::FromWindowsPath(QString::fromStdU16String(windowsPath).toStdString());
    // An empty result means the path has no local form.
    return local.empty() ? QString() : QString::fromStdString(local.string());
}

}  // namespace client
