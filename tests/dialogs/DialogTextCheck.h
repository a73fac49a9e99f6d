#pragma once
// The check that every text a program's resources show belongs to the
// session's language and fits its control, and that its dialogs, menus and
// the layer's boxes answer the keys a desktop user presses.
//
// It reads one program's resources as the program does: the dialog
// templates registered with ui::DialogTemplates, the menus of its
// resources.json and the string tables of its language files, through the
// translation library's current program and language. Each dialog is built
// hidden, translated as the program translates it, and every text of its
// controls is looked at. GUI thread only.

#include <QString>
#include <QStringList>
#include <cstdint>

class QWidget;

namespace tarvo::dialogcheck {

// Whether the text holds script of the other language: in an English
// session (1033) any Chinese character or full-width form; in a Chinese
// session (2052) an English word. Names, units and abbreviations that a
// Chinese text names in Latin letters (RTSP, IP, ms, Tarvo, ...) are not
// English words.
bool isForeign(const QString& text, std::uint32_t langId);

// The findings in the translation library's current language, one line
// each ("dialog 102, labelName: ... "). Every registered template is
// opened and translated with its own ID. With DIALOG_TEXTS_PICTURES naming
// a folder, each dialog's picture is kept there as <lang>-dlg<ID>.png.
QStringList checkDialogs();
// The menus of a resources.json file, translated by menu ID: foreign
// texts, access keys that two items of one level share, and, in English,
// mnemonics in the Chinese form "Text(&X)".
QStringList checkMenus(const QString& resourcesJson);
// The keys of every registered template, built as a dialog and translated:
// Esc cancels it (IDCANCEL), Enter from a field presses its default button
// (the template's default, else its OK) when it has one, no two of its
// shown controls share an access key, and each shown tab control changes
// its tab on Ctrl+Tab and back on Ctrl+Shift+Tab.
QStringList checkDialogKeys();
// The layer's message boxes of each kind and its file and folder dialogs,
// opened for real: their texts are in the session's language, Esc gives a
// box's cancel answer and cancels a file dialog, Enter gives the box's
// default answer.
QStringList checkStandardDialogs();
// The program's string table and the shared one: foreign texts, and IDs of
// the default table that the current language lacks (they would show the
// default's text).
QStringList checkStrings();

}  // namespace tarvo::dialogcheck
