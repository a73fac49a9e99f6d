#pragma once
// One language file of a program: strings by ID, dialog control texts by
// dialog ID and control ID (0 = the dialog's caption), menu item texts by
// menu ID and command ID or position path.
//
// File format (UTF-8, one entry per line):
//   # comment
//   [strings]            entries: <id><TAB><text>
//   [dialog <id>]        entries: <control id><TAB><text>
//   [menu <id>]          entries: <command id><TAB><text>, or p<i>[.<j>...]<TAB><text>
//                        for a popup by its position (p0 = first item, p0.2 = its third)
// Texts take the escapes \n, \t and \\. Malformed lines are skipped.

#include <QString>
#include <map>

namespace lang {

class LangTable {
public:
    // False when the file cannot be read; the table is then empty.
    bool load(const QString& path);
    void clear();

    const QString* string(int id) const;
    const std::map<int, QString>& strings() const { return strings_; }
    const std::map<int, QString>* dialog(int id) const;
    const std::map<int, std::map<int, QString>>& dialogs() const { return dialogs_; }
    const std::map<QString, QString>* menu(int id) const;
    bool isEmpty() const { return strings_.empty() && dialogs_.empty() && menus_.empty(); }

private:
    std::map<int, QString> strings_;
    std::map<int, std::map<int, QString>> dialogs_;
    std::map<int, std::map<QString, QString>> menus_;
};

}  // namespace lang
