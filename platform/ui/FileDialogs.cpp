/*
 * Runs the modal choosers for files, folders and colours and hands back plain answers. The
 * convenience calls at the end each fill a request, pass it to run and turn an answer that was not
 * accepted into nullopt. run asks the hook if one is set and the Qt dialogs otherwise, then
 * applies the same corrections to either answer. The hook is the only state kept from one call to
 * the next.
 */
#include "ui/FileDialogs.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>

#include "ui/Dc.h"
#include "ui/Wnd.h"
#include "ui/src/StandardDialog.h"

namespace ui {
namespace {

FileDialogs::Hook g_hook;  // GUI thread only

// Qt's completer of the file name shows its list again when a folder it
// waited for has been read, even after the dialog was answered: on a busy
// machine the folder comes late. The list then holds the pointer until the
// dialog is gone, and the first click after the dialog only closes it.
// Once answered, the dialog's completers show nothing more.
void completeNothingOnceAnswered(QFileDialog* dialog)
{
    // The dialog is also the context object, so the connection ends with it and the captured
    // pointer is not used after the dialog is gone.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
            // Cuts the signals from the model to the completer, so a folder read late no longer
            // reaches it. Hiding the list alone would not do: the next signal could show it again.
            if (completer->model()) QObject::disconnect(completer->model(), nullptr, completer, nullptr);
            if (QAbstractItemView* list = completer->popup()) list->hide();
        }
    });
}

FileDialogAnswer runQt(const FileDialogRequest& r)
{
    FileDialogAnswer a;
    cancelCaptureForModal();
    if (r.kind == FileDialogRequest::Kind::Color) {
        detail::StandardDialog<QColorDialog> dialog(r.owner);
        if (!r.title.isEmpty()) dialog->setWindowTitle(r.title);
        dialog->setCurrentColor(toQColor(r.color));
        a.accepted = dialog.exec() == QDialog::Accepted;
        // A cancelled dialog leaves the colour at 0, which looks the same as a chosen 0, so
        // callers have to test accepted first.
        if (a.accepted) a.color = fromQColor(dialog->selectedColor());
        return a;
    }
    detail::StandardDialog<QFileDialog> dialog(r.owner, r.title);
    completeNothingOnceAnswered(dialog.operator->());
    const QFileInfo start(r.path);
    if (!r.path.isEmpty()) {
        // An existing folder is opened as it is; anything else is split into folder and name.
        // "/data/a.cfg" starts in "/data" with "a.cfg" filled in, and a bare "a.cfg" has the path
        // ".", the current folder.
        if (start.isDir()) {
            dialog->setDirectory(r.path);
        } else {
            if (!start.path().isEmpty()) dialog->setDirectory(start.path());
            dialog->selectFile(start.fileName());
        }
    }
    switch (r.kind) {
    case FileDialogRequest::Kind::OpenFile:
        dialog->setFileMode(r.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        break;
    case FileDialogRequest::Kind::SaveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The request says when to ask, the Qt option when not to ask, hence the negation.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, !r.overwritePrompt);
        dialog->setDefaultSuffix(r.defaultExt);
        break;
    // Only Folder gets here, as Color has returned above.
    default:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    const QStringList filters = FileDialogs::nameFilters(r.filter);
    if (r.kind != FileDialogRequest::Kind::Folder && !filters.isEmpty()) dialog->setNameFilters(filters);
    // A dialog that went with its owner, or was never shown, is cancelled.
    a.accepted = dialog.exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    if (a.accepted) {
        a.paths = dialog->selectedFiles();
        // indexOf gives -1 when the request had no filters or the selected one is not in the list;
        // that becomes 0. Two pairs that produce the same text both answer with the index of the
        // first.
        a.filterIndex = std::max(0, static_cast<int>(filters.indexOf(dialog->selectedNameFilter())));
    }
    return a;
}

}  // namespace

QStringList FileDialogs::nameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Takes the parts two at a time and ignores a last part without a partner. "Config|*.cfg||"
    // splits into "Config", "*.cfg", "" and "": the first pair is kept and the second ends the
    // loop. An empty filter is a single part, so the result is an empty list.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;  // the closing "||"
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        // "Config|*.cfg; *.ini||" becomes "Config (*.cfg *.ini)". Both arguments go into one arg()
        // call, so a "%2" inside the text is not taken for a placeholder.
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    return out;
}

FileDialogAnswer FileDialogs::run(const FileDialogRequest& request)
{
    FileDialogAnswer a = g_hook ? g_hook(request) : runQt(request);
    // Applies to the hook's answers too, which have not been through the suffix handling of the Qt
    // dialog. With defaultExt "txt", "report" becomes "report.txt" while "report.log" stays.
    if (a.accepted && request.kind == FileDialogRequest::Kind::SaveFile && !request.defaultExt.isEmpty()) {
        for (QString& p : a.paths)
            if (QFileInfo(p).suffix().isEmpty()) p += QLatin1Char('.') + request.defaultExt;
    }
    // Accepted without a path counts as cancelled. firstPath() relies on this when it takes the
    // front of the list; a colour answer has no paths and is exempt.
    if (a.accepted && a.paths.isEmpty() && request.kind != FileDialogRequest::Kind::Color) a.accepted = false;
    return a;
}

namespace {

// A request for a dialog that picks files or a folder.
FileDialogRequest pathRequest(FileDialogRequest::Kind kind, WindowHandle owner, const QString& path,
                              const QString& title, const QString& filter = {})
{
    FileDialogRequest r;
    r.kind = kind;
    r.owner = owner;
    r.filter = filter;
    r.path = path;
    r.title = title;
    return r;
}

// Needs an answer that went through run(), which guarantees at least one path when accepted is
// true.
std::optional<QString> firstPath(const FileDialogAnswer& a)
{
    return a.accepted ? std::optional<QString>(a.paths.front()) : std::nullopt;
}

}  // namespace

std::optional<QString> FileDialogs::openFile(WindowHandle owner, const QString& filter, const QString& path,
                                             const QString& title)
{
    return firstPath(run(pathRequest(FileDialogRequest::Kind::OpenFile, owner, path, title, filter)));
}

std::optional<QStringList> FileDialogs::openFiles(WindowHandle owner, const QString& filter, const QString& path,
                                                  const QString& title)
{
    FileDialogRequest r = pathRequest(FileDialogRequest::Kind::OpenFile, owner, path, title, filter);
    r.multiSelect = true;
    const FileDialogAnswer a = run(r);
    return a.accepted ? std::optional<QStringList>(a.paths) : std::nullopt;
}

std::optional<QString> FileDialogs::saveFile(WindowHandle owner, const QString& filter, const QString& path,
                                             const QString& defaultExt, const QString& title)
{
    FileDialogRequest r = pathRequest(FileDialogRequest::Kind::SaveFile, owner, path, title, filter);
    r.defaultExt = defaultExt;
    return firstPath(run(r));
}

std::optional<QString> FileDialogs::chooseFolder(WindowHandle owner, const QString& path, const QString& title)
{
    return firstPath(run(pathRequest(FileDialogRequest::Kind::Folder, owner, path, title)));
}

std::optional<ColorRef> FileDialogs::chooseColor(WindowHandle owner, ColorRef initial)
{
    FileDialogRequest r;
    r.kind = FileDialogRequest::Kind::Color;
    r.owner = owner;
    r.color = initial;
    const FileDialogAnswer a = run(r);
    return a.accepted ? std::optional<ColorRef>(a.color) : std::nullopt;
}

// The returned hook can be passed to setHook() again to restore the earlier state.
FileDialogs::Hook FileDialogs::setHook(Hook hook) { return std::exchange(g_hook, std::move(hook)); }

}  // namespace ui
