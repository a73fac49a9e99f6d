#pragma once
// The translation library: texts by string ID in the current language of
// the program, with translation of dialogs and menus by their resource ID.
//
// Language files live in <resources>/<program>/lang/<language>.lang
// (see LangTable.h); <resources>/common/lang/ holds the texts shared by
// every program (TranslatePublicString). The language is a Windows
// language identifier (2052 Chinese, 1033 English). A text missing in the
// current language comes from the program's default table (2052), and
// failing that is the ID in decimal.
//
// GUI thread only. References returned by TranslateString and
// TranslatePublicString stay valid until the language changes.

#include <QFont>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <map>

#include "lang/LangTable.h"
#include "ui/Menu.h"
#include "ui/UiTypes.h"

class CLanguage2 {
public:
    static constexpr std::uint32_t kDefaultLang = 2052;

    virtual ~CLanguage2();
    CLanguage2(const CLanguage2&) = default;
    CLanguage2& operator=(const CLanguage2&) = default;

    // The process-wide object.
    static CLanguage2* instance();

    // Registers the program by number and loads its start language: the
    // language named by TARVO_LANG when set, else the one of the user's
    // locale (LocaleLang of the default QLocale, the system's unless a
    // program set another), falling back to the default (2052) when the
    // program has no file for it. module names the program's resource folder; empty takes the folder
    // of the program number (6 "client", 13 "relayhub", ...). Returns the
    // language number now in use.
    std::uint32_t SetInitLang(int progId, const QString& module = QString());
    // The language of a locale: Chinese (2052) for any Chinese locale,
    // English (1033) for every other and for C.
    static std::uint32_t LocaleLang(const QLocale& locale);
    // Switches to the language. False, keeping the current language, when
    // the program has no file for it. The prompts of fields that data
    // exchange refuses follow (shared texts kPromptNotInteger, ...).
    bool SetLang(std::uint32_t langId);
    static constexpr int kPromptNotInteger = 100101;  // "Enter a whole number."
    static constexpr int kPromptOutOfRange = 100102;  // "... between %1 and %2."
    static constexpr int kPromptTooLong = 100103;     // "... at most %1 characters ..."

    const QString& TranslateString(int id);
    const QString& TranslatePublicString(int id);
    // Sets the caption (entry 0) and control texts of a dialog window from
    // the dialog's section; a window without an entry keeps its text, or
    // gets back the text it had before it was first translated. Controls
    // whose texts then do not fit grow (ui::fitDialogTexts).
    void TranslateDialog(ui::WindowHandle dialog, int dialogId);
    // Sets the menu's item texts from the menu's section: entries by command
    // ID (searched in submenus too) and popups by position path. As with
    // dialogs, an item that a later language has no entry for gets back the
    // text it had before it was first translated.
    void TranslateMenu(ui::Menu& menu, int menuId);
    // The entries of a menu section (command ID or position path -> text),
    // current language over the default.
    std::map<QString, QString> MenuTexts(int menuId) const;

    // Accessors of what the library stored.
    QFont GetCurrentFont() const { return m_font; }
    std::uint32_t GetLangID() const { return m_langId; }
    const QString& getLangFileName() const { return m_langFileName; }
    int getProgID() const { return m_progId; }
    const std::map<QString, QString>* getStringMap() const { return &m_strings; }

    // Where program folders are looked for (default: the suite's resource
    // folder, see tarvo::paths::ResourceDir).
    static void setResourceRoot(const QString& root);
    static QString resourceRoot();
    // The registered program's resource folder.
    QString programFolderPath() const;

private:
    CLanguage2() = default;
    QString fileFor(const QString& program, std::uint32_t langId) const;
    const QString& lookup(std::map<QString, QString>& cache, const lang::LangTable& current, const lang::LangTable& fallback,
                          int id);

    std::uint32_t m_langId = kDefaultLang;
    int m_progId = 0;
    QString m_module;
    QFont m_font;
    QString m_langFileName;
    std::map<QString, QString> m_strings;        // ID in decimal -> text handed out
    std::map<QString, QString> m_publicStrings;  // the same for shared texts
    // Per translated menu: entry key -> the item's text before its first
    // translation.
    std::map<ui::MenuHandle, std::map<QString, QString>> m_menuOriginals;
    lang::LangTable m_current, m_default, m_publicCurrent, m_publicDefault;
};
