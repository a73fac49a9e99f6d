#pragma once
// The desktop's standard dialogs: open a file, save a file, choose a
// folder, choose a colour. Each runs modally over its owner window and
// returns nothing when the operator cancels, when the owner is destroyed
// while it waits, and once the program is being ended (Terminate.h).
// Filters are written as the programs give them: pairs of "text|patterns"
// ending in "||", patterns separated by ';'
// ("(*.cfg)|*.cfg|All Files (*.*)|*.*||").
//
// Every dialog goes through one hook, which tests set to answer without a
// dialog. GUI thread only.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ui/UiTypes.h"

namespace ui {

struct FileDialogRequest {
    enum class Kind { OpenFile,
                      SaveFile,
                      Folder,
                      Color };
    Kind kind = Kind::OpenFile;
    WindowHandle owner = WindowHandle::None;
    QString title;       // empty: the dialog's own
    QString path;        // the folder to start in, or a file name in it
    QString filter;      // files only
    QString defaultExt;  // save: added (after a '.') to a name without one
    bool multiSelect = false;
    bool overwritePrompt = true;  // save: ask before replacing a file
    ColorRef color = 0;           // colour: the one shown first
};

struct FileDialogAnswer {
    bool accepted = false;
    QStringList paths;    // one, or several with multiSelect
    int filterIndex = 0;  // the pair of the filter in use, from 0
    ColorRef color = 0;
};

class FileDialogs {
public:
    using Hook = std::function<FileDialogAnswer(const FileDialogRequest&)>;

    // Runs the dialog (or the hook). A save answer without an extension
    // gets defaultExt.
    static FileDialogAnswer run(const FileDialogRequest& request);

    static std::optional<QString> openFile(WindowHandle owner, const QString& filter, const QString& path = QString(),
                                           const QString& title = QString());
    static std::optional<QStringList> openFiles(WindowHandle owner, const QString& filter,
                                                const QString& path = QString(), const QString& title = QString());
    static std::optional<QString> saveFile(WindowHandle owner, const QString& filter, const QString& path,
                                           const QString& defaultExt, const QString& title = QString());
    static std::optional<QString> chooseFolder(WindowHandle owner, const QString& path = QString(),
                                               const QString& title = QString());
    static std::optional<ColorRef> chooseColor(WindowHandle owner, ColorRef initial);

    // The Qt form of a filter: "text (patterns separated by blanks)" per pair.
    static QStringList nameFilters(const QString& filter);

    // Replaces the dialogs (null: the real ones again); returns the previous hook.
    static Hook setHook(Hook hook);
};

}  // namespace ui
