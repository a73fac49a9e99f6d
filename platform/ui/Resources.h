#pragma once
// A program's menus, accelerator tables and tool-bar descriptions by
// numeric ID. They are authored in resources/<program>/resources.json,
// embedded by the build (tarvo_resources() in Resources.cmake generates a
// function that registers the file) and looked up here. GUI thread only.
//
// The file is one JSON object; each of its three members is optional:
//
//   { "menus": [ { "id": 128, "items": [ ITEM, ... ] } ],
//     "accelerators": [ { "id": 128, "entries": [ { "key": "Ctrl+O", "command": 57601 } ] } ],
//     "toolbars": [ { "id": 128, "imageSize": [16, 15], "picture": "toolbar128.png",
//                     "buttons": [ 57600, 57601, "separator", 57603 ] } ] }
//
// ITEM is "separator", a command or a popup:
//   { "id": 57601, "text": "打开(&O)", "flags": [ "grayed" ] }
//   { "text": "文件(&F)", "items": [ ITEM, ... ], "flags": [ ... ] }
// Texts are the program's Chinese defaults with "&" before the mnemonic;
// the translation library puts the current language's texts in. Flags:
// "grayed", "disabled", "checked".
// Accelerator keys are written as AccelTable::parse() reads them.
// A tool bar's picture (optional) lies beside resources.json and holds the
// button images side by side, each imageSize large, in button order
// without the separators.
//
// IDs of resources and commands are 1 to 65535. A file is refused whole
// when anything in it is wrong: unknown members, wrong types, unknown flags
// or key names, a resource ID used twice for one kind, a command twice in
// one menu, table or tool bar, a key combination twice in one table, a
// missing or misfitting picture.

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "ui/AccelTable.h"
#include "ui/Menu.h"
#include "ui/UiTypes.h"

namespace ui {

// What a tool bar is built from.
struct ToolBarResource {
    int id = 0;
    Size imageSize;                  // one button's image in the picture
    QImage picture;                  // the images side by side; null when the resource names none
    std::vector<unsigned> commands;  // one per button; 0 is a separator
};

class Resources {
public:
    // Reads and registers a resources.json (a file or an embedded ":/"
    // path); pictures are read from its folder. Registering the same path
    // again replaces what it registered before. A file with errors, or with
    // an ID that another file has registered for the same kind, is refused
    // whole: the errors go to stderr and the result is false.
    static bool add(const QString& path);

    // The errors of a file's text, empty when it is sound. Pictures are
    // looked for in `folder`.
    static QStringList lint(const QByteArray& json, const QString& folder);

    // The accelerator entries with the ID, in table order (null: none).
    static const std::vector<Accel>* accelerators(int id);
};

// A new menu built from the menu resource: the popups and commands with
// their texts and flags. Null when no registered file has the ID.
std::unique_ptr<Menu> loadMenu(int id);

// The tool-bar resource with the ID, or none.
std::optional<ToolBarResource> loadToolBar(int id);

}  // namespace ui
