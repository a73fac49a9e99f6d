/*
 * Writes .desktop launchers and manages the folders that hold them. Folder numbers become the
 * platform's standard locations in folderPath. CreateItem writes into group_, so GetDeskTopGroup
 * or CreateGroup has to set that first; CreateFileShortcut and CreateDesktopShotCut find their own
 * folder and leave group_ alone. Names are checked to be a single path component before they are
 * joined to a folder.
 */
#include "panekit/LXShortcutOperation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace {

constexpr int kPathUnits = 260;

QString qtext(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

// One path component: no separator, not "." or "..", no control characters.
bool isOneComponent(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c == u'/' || c == u'\\' || c.unicode() < 0x20; });
}

// A value of the string type: backslash and line ends escaped.
QString escapeValue(const QString& value)
{
    // A raw line break would end the value, and the rest would be read as a new line of the entry.
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

// The program as the one argument of an Exec key: double-quoted with the
// quoting rules' escapes, '%' doubled, then escaped as a string value.
QString execValue(const QString& program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        // Two layers of escaping meet here: a dollar sign gets one backslash now, which
        // escapeValue doubles, and a backslash in the program path ends up as four in the file.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        // A lone percent sign would start a field code such as %f.
        quoted += c == u'%' ? QStringLiteral("%%") : QString(c);
    }
    quoted += u'"';
    return escapeValue(quoted);
}

bool writeEntry(const QString& file, const QString& name, const QString& program, const QString& workDir,
                const QString& comment)
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=%1\n").arg(escapeValue(name));
    text += QStringLiteral("Exec=%1\n").arg(execValue(program));
    if (!workDir.isEmpty()) text += QStringLiteral("Path=%1\n").arg(escapeValue(workDir));
    if (!comment.isEmpty()) text += QStringLiteral("Comment=%1\n").arg(escapeValue(comment));
    // QSaveFile writes to a temporary file and replaces the target in commit(). A failed write
    // makes commit() return false and leaves an existing launcher as it was, so write() needs no
    // check of its own.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(text.toUtf8());
    return out.commit();
}

QString folderPath(int folder)
{
    switch (folder) {
    // The common folders share the user's own writable location with their per-user counterparts.
    case LXShortcutOperation::StartMenu:
    case LXShortcutOperation::CommonPrograms:
        return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    case LXShortcutOperation::Desktop:
    case LXShortcutOperation::CommonDesktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case LXShortcutOperation::AppData:
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    default:
        return QString();
    }
}

// Into a caller's buffer of `size` units; false when it does not fit.
bool copyOut(char16_t* out, int size, const QString& text)
{
    // A text exactly as long as the buffer is refused too, since the terminator needs a place: 260
    // units hold 259. On failure the buffer is left untouched.
    if (!out || size <= 0 || text.size() >= size) return false;
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), out);
    out[text.size()] = u'\0';
    return true;
}

}  // namespace

int LXShortcutOperation::GetDeskTopGroup()
{
    group_ = LXString::FromQString(folderPath(CommonDesktop));
    return 1;
}

int LXShortcutOperation::CreateGroup(const char16_t* group)
{
    const QString name = qtext(group);
    if (!isOneComponent(name)) return 0;
    const QString path = folderPath(CommonPrograms) + u'/' + name;
    // mkpath also succeeds for a folder that exists, so an old group can be reopened. group_
    // changes only on success.
    if (!QDir().mkpath(path)) return 0;
    group_ = LXString::FromQString(path);
    return 1;
}

void LXShortcutOperation::DeleteGroup(const char16_t* group)
{
    const QString name = qtext(group);
    if (!isOneComponent(name)) return;
    const QString path = folderPath(CommonPrograms) + u'/' + name;
    group_ = LXString::FromQString(path);
    // The folder goes to the trash with its contents, so it can be brought back.
    if (QFileInfo::exists(path)) QFile::moveToTrash(path);
}

int LXShortcutOperation::CreateItem(const char16_t* target, const char16_t* link)
{
    const QString name = qtext(link);
    if (!isOneComponent(name) || group_.Length() == 0) return 0;
    return writeEntry(group_.ToQString() + u'/' + name + QStringLiteral(".desktop"), name, qtext(target), QString(),
                      QString())
               ? 1
               : 0;
}

void LXShortcutOperation::DeleteItem(char16_t* path)
{
    if (!path) return;
    const QString file = QString::fromUtf16(path);
    if (QFileInfo(file).isFile()) QFile::moveToTrash(file);
    // The caller's buffer is cut at the last slash, leaving the folder: /a/b/x.desktop becomes
    // /a/b. This happens whether or not a file was removed.
    const int slash = file.lastIndexOf(u'/');
    if (slash >= 0) path[slash] = u'\0';
}

// The buffer must hold 260 units. A path that doesn't fit leaves it unchanged, and the caller
// isn't told.
void LXShortcutOperation::GetMenuStartPath(char16_t* out) { copyOut(out, kPathUnits, folderPath(StartMenu)); }

int LXShortcutOperation::GetIEQuickLaunchPath(char16_t* out, int size)
{
    const QString base = folderPath(AppData);
    // With an empty base the result would be a path starting at the root.
    if (base.isEmpty()) return 0;
    return copyOut(out, size, base + QStringLiteral("/Microsoft/Internet Explorer/Quick Launch")) ? 1 : 0;
}

int LXShortcutOperation::GetSpecialPath(char16_t* out, int folder)
{
    const QString path = folderPath(folder);
    return !path.isEmpty() && copyOut(out, kPathUnits, path) ? 1 : 0;
}

int LXShortcutOperation::CreateFileShortcut(const char16_t* target, const char16_t* folder, const char16_t* link,
                                            const char16_t* secondPath, unsigned /*hotkey*/, const char16_t* description,
                                            int /*showCommand*/)
{
    const QString dir = qtext(folder);
    if (dir.isEmpty()) return 0;
    QString program = qtext(target);
    if (program.isEmpty()) program = QCoreApplication::applicationFilePath();
    // A second path wins over target, and the running program is used when both are empty.
    if (secondPath && *secondPath) program = qtext(secondPath);
    QString name = qtext(link);
    // Cuts the folder and the last suffix only, so /opt/viewer.1.bin gives viewer.1.
    if (name.isEmpty()) name = QFileInfo(program).completeBaseName();
    if (!isOneComponent(name)) return 0;
    return writeEntry(dir + u'/' + name + QStringLiteral(".desktop"), name, program, QString(), qtext(description)) ? 1 : 0;
}

int LXShortcutOperation::CreateDesktopShotCut(const char16_t* link, const char16_t* target)
{
    const QString name = qtext(link);
    const QString desktop = folderPath(Desktop);
    // mkpath is there because the desktop folder may not exist yet.
    if (!isOneComponent(name) || desktop.isEmpty() || !QDir().mkpath(desktop)) return 0;
    const QString program = qtext(target);
    // The program's own folder becomes the working directory: /opt/app/run gives Path=/opt/app.
    return writeEntry(desktop + u'/' + name + QStringLiteral(".desktop"), name, program, QFileInfo(program).absolutePath(),
                      QString())
               ? 1
               : 0;
}
