/*
 * Checks the texts and keys of dialogs, menus, string tables and standard boxes, and returns each
 * finding as one line of text; an empty list means nothing was found. Each check works in the
 * language that CLanguage2 currently has, so another language needs another run. The text checks
 * translate a template or read the language tables and pass what would be shown to isForeign. The
 * key checks open real windows, send key presses and compare the button or answer that results.
 * They need a running QApplication, and some change state that outlasts them, such as the
 * application font and the registered resources.
 */
#include "dialogs/DialogTextCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <set>

#include "lang/CLanguage2.h"
#include "lang/LangTable.h"
#include "ui/Codes.h"
#include "ui/Dialog.h"
#include "ui/DialogTemplates.h"
#include "ui/FileDialogs.h"
#include "ui/Menu.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"
#include "ui/Resources.h"
#include "ui/TextFit.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/TabCtrl.h"

namespace tarvo::dialogcheck {
namespace {

// Punctuation and full-width forms count as well, so an English text with a full-width colon
// (U+FF1A) is found even when it has no ideograph.
bool isChineseChar(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF)     // radicals
           || (c >= 0x3000 && c <= 0x30FF)  // CJK punctuation, ideographic space, kana
           || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F)      // CJK compatibility forms
           || (c >= 0xFF00 && c <= 0xFFEF);  // full-width forms
}

// Latin words a Chinese text names as they are: the suite's and its
// programs' names, a user name, and units.
const std::set<QString>& latinNames()
{
    // The lookup is case-sensitive: "admin" is accepted, while "Admin" is taken for an English
    // word.
    static const std::set<QString> names = {
        QStringLiteral("Tarvo"),
        QStringLiteral("Clockset"),
        QStringLiteral("Convbox"),
        QStringLiteral("Broadcast"),
        QStringLiteral("Vaulthost"),
        QStringLiteral("Fwpush"),
        QStringLiteral("Relayhub"),
        QStringLiteral("Patchrun"),
        QStringLiteral("VQPlayer"),
        QStringLiteral("admin"),
        QStringLiteral("ms"),
        QStringLiteral("kbps"),
        QStringLiteral("fps"),
    };
    return names;
}

// Abbreviations in capitals that a Chinese text uses as they are. Any other
// word in capitals (OK, CANCEL, NAME) is English.
const std::set<QString>& abbreviations()
{
    // Only words wholly in capitals are looked up here. "IP" is accepted, but "Ip" is sought among
    // the Latin names and so counts as English.
    static const std::set<QString> words = {
        QStringLiteral("IP"),
        QStringLiteral("RTSP"),
        QStringLiteral("HTTP"),
        QStringLiteral("HTTPS"),
        QStringLiteral("TCP"),
        QStringLiteral("UDP"),
        QStringLiteral("PTZ"),
        QStringLiteral("DVS"),
        QStringLiteral("NVR"),
        QStringLiteral("SMTP"),
        QStringLiteral("SSL"),
        QStringLiteral("TLS"),
        QStringLiteral("ID"),
        QStringLiteral("IO"),
        QStringLiteral("IPC"),
        QStringLiteral("MAC"),
        QStringLiteral("GB"),
        QStringLiteral("MB"),
        QStringLiteral("KB"),
        QStringLiteral("SD"),
        QStringLiteral("AVI"),
        QStringLiteral("OLE"),
        QStringLiteral("IE"),
        QStringLiteral("SHA"),
        QStringLiteral("README"),
        QStringLiteral("PLQ"),
        QStringLiteral("DRX"),
        QStringLiteral("CPU"),
        QStringLiteral("URL"),
        QStringLiteral("DNS"),
        QStringLiteral("MCTP"),
        QStringLiteral("VQ"),
        QStringLiteral("IPCAMERA"),
    };
    return words;
}

// A word of letters; one with a digit or an underscore is a name
// (Rewind3, VQ_Clockset, cap_net_bind_service).
bool isEnglishWord(const QString& word)
{
    for (const QChar c : word)
        if (c.isDigit() || c == QLatin1Char('_')) return false;
    // A single letter does not count, which lets the access key in a text such as "(&S)" pass.
    // "OK" and "Open" are English here; "IP" and "fps" are not.
    if (word == word.toUpper()) return word.size() > 1 && !abbreviations().count(word);
    return word.size() > 1 && !latinNames().count(word);
}

// Line breaks are written as \n so that a finding stays on one line.
QString quoted(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// The class name stands in for a missing object name. The control number is added where there is
// one, so that the finding can be traced to the template.
QString describe(const QWidget* w)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    const QVariant id = w->property("ctrlId");
    if (id.isValid()) name += QStringLiteral(" (%1)").arg(id.toInt());
    return name;
}

// Every text the widget shows of its own. The items of a list the template
// hides are never shown (a program that shows such a list fills it).
QStringList shownTexts(const QWidget* w, bool shown)
{
    // The first matching kind decides what is read; a widget of no listed kind gives only its tool
    // tip. A hidden combo box also falls through to its tool tip.
    QStringList texts;
    if (auto* e = qobject_cast<const QLineEdit*>(w)) texts << e->text() << e->placeholderText();
    else if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) texts << p->toPlainText();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w)) texts << b->text();
    else if (auto* l = qobject_cast<const QLabel*>(w)) texts << l->text();
    else if (auto* g = qobject_cast<const QGroupBox*>(w)) texts << g->title();
    else if (auto* c = qobject_cast<const QComboBox*>(w); c && shown) {
        for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
    } else if (auto* t = qobject_cast<const QTabBar*>(w)) {
        for (int i = 0; i < t->count(); ++i) texts << t->tabText(i);
    } else if (auto* tree = qobject_cast<const QTreeWidget*>(w)) {
        // Only the heads and the top-level rows are read, not nested items.
        if (const QTreeWidgetItem* header = tree->headerItem())
            for (int i = 0; i < header->columnCount(); ++i) texts << header->text(i);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            for (int col = 0; col < tree->columnCount(); ++col) texts << tree->topLevelItem(i)->text(col);
    }
    texts << w->toolTip();
    // With empty texts gone, the first element is the first real text, which checkDialogs uses to
    // name a control whose text does not fit.
    texts.removeAll(QString());
    return texts;
}

// Two texts of one menu level or one dialog with the same access key: the
// key then chooses neither at once.
class AccessKeys {
public:
    // The findings go to the caller's list, held by reference, so that list must outlive this
    // object.
    AccessKeys(const QString& place, QStringList& out) : place_(place), out_(out) {}
    void add(const QString& text)
    {
        const QChar key = ui::menuMnemonic(text);
        if (key.isNull()) return;
        // emplace keeps the first text when the key is taken. Three texts with the key S therefore
        // give two findings, both compared with the first text.
        const auto [first, fresh] = first_.emplace(key, text);
        if (!fresh)
            out_ << QStringLiteral("%1: access key %2 of %3 and %4").arg(place_, key, quoted(first->second), quoted(text));
    }

private:
    QString place_;
    QStringList& out_;
    std::map<QChar, QString> first_;  // access key -> the first text that has it
};

// Each level gets its own AccessKeys, because a key only has to be unique among the items open
// together; a submenu may use its parent's letters again.
void checkMenuLevel(const ui::Menu& menu, const QString& place, std::uint32_t langId, QStringList& out)
{
    // This is the form in which Chinese texts append the key, as in "(&F)".
    static const QRegularExpression chineseMnemonic(QStringLiteral("\\(&.\\)"));
    AccessKeys keys(place, out);
    for (std::size_t i = 0; i < menu.items().size(); ++i) {
        const ui::Menu::Item& item = menu.items()[i];
        // A submenu is named by its position and the names build up on the way down: command 40 in
        // the submenu at position 1 of menu 5 is reported as "menu 5 p1 command 40".
        const QString where = item.submenu ? QStringLiteral("%1 p%2").arg(place).arg(i)
                                           : QStringLiteral("%1 command %2").arg(place).arg(item.id);
        if (!(item.flags & ui::MF_SEPARATOR)) keys.add(item.text);
        // In English (1033), "File(&F)" has no Chinese character and passes isForeign, so the
        // Chinese form of the mnemonic needs the test that follows.
        if (isForeign(item.text, langId)) out << QStringLiteral("%1: foreign text %2").arg(where, quoted(item.text));
        else if (langId == 1033 && item.text.contains(chineseMnemonic))
            out << QStringLiteral("%1: mnemonic in the Chinese form %2").arg(where, quoted(item.text));
        if (item.submenu) checkMenuLevel(*item.submenu, where, langId, out);
    }
}

void checkTable(const std::map<int, QString>& current, const std::map<int, QString>& fallback, const QString& place,
                std::uint32_t langId, QStringList& out)
{
    // The current language is laid over the fallback. An id that only the fallback has keeps the
    // fallback's text, and so a missing translation shows up as a foreign text.
    std::map<int, QString> shown = fallback;
    for (const auto& [id, text] : current) shown[id] = text;
    for (const auto& [id, text] : shown)
        if (isForeign(text, langId)) out << QStringLiteral("%1 %2: foreign text %3").arg(place).arg(id).arg(quoted(text));
}

// For language 2052 this gives the file lang/2052.lang in the folder.
QString langFile(const QString& folder, std::uint32_t langId)
{
    return folder + QStringLiteral("/lang/") + QString::number(langId) + QStringLiteral(".lang");
}

}  // namespace

// For Simplified Chinese (2052) an English word makes the text foreign; for other languages a
// Chinese character does. A text with neither, such as an empty one or a number, is not foreign.
bool isForeign(const QString& text, std::uint32_t langId)
{
    if (langId != 2052) {
        // Whole code points are compared, so a surrogate pair is not taken for two characters.
        for (const char32_t c : text.toUcs4())
            if (isChineseChar(c)) return true;
        return false;
    }
    // What a text quotes ("app name"), the sections of a settings file
    // ([Update]), file names and paths (Data/config.ini) and the place
    // holders of a format (%s, %.3fs) are not words.
    static const QRegularExpression literal(
        QStringLiteral("\"[^\"]*\"|\\[[A-Za-z]+\\]|[\\w-]+(?:[/.\\\\][\\w-]+)+|%[-+ #0-9.]*l{0,2}[A-Za-z]"));
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9_]*"));
    // Literals become a space and are not just cut out, or the words on both sides could join into
    // one. "Save %d" leaves "Save" and is foreign in Chinese, while "%s: Data/config.ini" leaves
    // no word and passes.
    const QString words = QString(text).replace(literal, QStringLiteral(" "));
    for (auto it = word.globalMatch(words); it.hasNext();)
        if (isEnglishWord(it.next().captured())) return true;
    return false;
}

QStringList checkDialogs()
{
    CLanguage2* lang = CLanguage2::instance();
    const std::uint32_t langId = lang->GetLangID();
    // The font must be set before the dialogs are built, since the overflow test below depends on
    // the size of the text.
    QApplication::setFont(lang->GetCurrentFont());
    lang::LangTable current, fallback;
    // These tables are loaded apart from the ones CLanguage2 translates with; they serve to find
    // entries that match no control.
    current.load(langFile(lang->programFolderPath(), langId));
    fallback.load(langFile(lang->programFolderPath(), CLanguage2::kDefaultLang));
    const QString pictures = qEnvironmentVariable("DIALOG_TEXTS_PICTURES");
    QStringList out;
    for (const int id : ui::DialogTemplates::ids()) {
        ui::Dialog dialog(id);
        if (!dialog.createHidden()) {
            out << QStringLiteral("dialog %1: cannot be built").arg(id);
            continue;
        }
        // Translation has to come before any text is read or measured, or the template's own texts
        // would be judged.
        lang->TranslateDialog(dialog.handle(), id);
        const QString place = QStringLiteral("dialog %1").arg(id);
        QWidget* root = dialog.widget();
        if (isForeign(root->windowTitle(), langId))
            out << QStringLiteral("%1: foreign caption %2").arg(place, quoted(root->windowTitle()));
        // Numbers of hidden controls are collected too, because a translation for a control that a
        // program shows later is not a stray one.
        std::set<int> ids;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (w->property("ctrlId").isValid()) ids.insert(w->property("ctrlId").toInt());
            // The dialog itself is not on the screen, so isVisible would be false for its
            // children. This asks whether the control would show if the dialog did.
            const bool shown = w->isVisibleTo(root);
            // Hidden controls are still checked for their language, since a program may show them;
            // only the test of fit skips them.
            for (const QString& text : shownTexts(w, shown))
                if (isForeign(text, langId))
                    out << QStringLiteral("%1, %2: foreign text %3").arg(place, describe(w), quoted(text));
            if (!shown) continue;
            // A positive value is the number of pixels the text is short of.
            if (const int lack = ui::textOverflow(w); lack > 0)
                out << QStringLiteral("%1, %2: %3 lacks %4 px (%5 x %6)")
                           .arg(place, describe(w), quoted(shownTexts(w, shown).value(0)))
                           .arg(lack)
                           .arg(w->width())
                           .arg(w->height());
        }
        // A translation of a control the template lacks is never shown.
        for (const lang::LangTable* table : {&current, &fallback})
            if (const auto* entries = table->dialog(id))
                for (const auto& [control, text] : *entries)
                    if (control != 0 && !ids.count(control))
                        out << QStringLiteral("%1: the translation of control %2 (%3) has no control")
                                   .arg(place)
                                   .arg(control)
                                   .arg(quoted(text));
        // Pictures are saved only when DIALOG_TEXTS_PICTURES names a folder; the language in the
        // file name keeps runs in different languages apart.
        if (!pictures.isEmpty())
            root->grab().save(QStringLiteral("%1/%2-dlg%3.png").arg(pictures).arg(langId).arg(id));
        dialog.destroyWindow();
    }
    // When the current language is the default one, both tables come from the same file and each
    // stray entry is reported twice.
    out.removeDuplicates();
    return out;
}

QStringList checkMenus(const QString& resourcesJson)
{
    QStringList out;
    QFile file(resourcesJson);
    if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("%1: cannot be read").arg(resourcesJson)};
    // The resources must be registered before loadMenu can look up the ids read from the same file
    // below. Nothing here takes them out again.
    if (!ui::Resources::add(resourcesJson)) return {QStringLiteral("%1: refused").arg(resourcesJson)};
    CLanguage2* lang = CLanguage2::instance();
    // Content that is not valid JSON, or that has no "menus" array, gives an empty array and so no
    // findings.
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("menus")).toArray()) {
        const int id = entry.toObject().value(QStringLiteral("id")).toInt();
        const std::unique_ptr<ui::Menu> menu = ui::loadMenu(id);
        if (!menu) continue;
        // The menu is translated in place, so the check sees the items as the user would.
        lang->TranslateMenu(*menu, id);
        checkMenuLevel(*menu, QStringLiteral("menu %1").arg(id), lang->GetLangID(), out);
    }
    return out;
}

QStringList checkStrings()
{
    const CLanguage2* lang = CLanguage2::instance();
    const std::uint32_t langId = lang->GetLangID();
    QStringList out;
    const QString common = CLanguage2::resourceRoot() + QStringLiteral("/common");
    // The program's own strings and the shared ones are judged separately, with the place name
    // telling them apart in the findings.
    for (const auto& [folder, place] : {std::pair{lang->programFolderPath(), QStringLiteral("string")},
                                        std::pair{common, QStringLiteral("shared string")}}) {
        // Fresh tables for each folder keep entries of the first from being counted in the second.
        lang::LangTable current, fallback;
        current.load(langFile(folder, langId));
        fallback.load(langFile(folder, CLanguage2::kDefaultLang));
        checkTable(current.strings(), fallback.strings(), place, langId, out);
    }
    return out;
}

namespace {

// A dialog of a template that records the buttons its keys press and does
// nothing more, so that one dialog takes every key.
class KeyProbe : public ui::Dialog {
public:
    using ui::Dialog::Dialog;
    // The low word of the parameter is the button's number and the high word the kind of notice.
    // The click is recorded first and then passed on, so the usual handling still runs.
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        if (m == ui::WM_COMMAND && ui::hiWord(w) == ui::BN_CLICKED) pressed.push_back(ui::loWord(w));
        return Dialog::windowProc(m, w, l);
    }
    std::vector<int> pressed;

protected:
    // Reporting the command as handled is what keeps the dialog open after Esc or Enter.
    bool onCommand(ui::WParam, ui::LParam) override { return true; }
};

// Several presses by one key are all listed, as in "button 1, 2".
QString pressedText(const std::vector<int>& ids)
{
    QStringList names;
    for (const int id : ids) names << QString::number(id);
    return names.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("button ") + names.join(QStringLiteral(", "));
}

// The text a control shows with its access key.
QString labelText(const QWidget* w)
{
    // Only kinds whose text can carry an access key are read; edit fields and lists hold content,
    // where an ampersand means nothing.
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return {};
}

// Where keys are pressed from: the first shown control that takes the
// focus and is neither a button (Enter presses a focused button) nor a text
// that takes Enter itself; null for none, which leaves the keys to the
// dialog's window.
QWidget* fieldOf(QWidget* root)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // The control must be reachable by Tab, which leaves out widgets that take the focus by
        // mouse alone.
        if (!w->isVisibleTo(root) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QPlainTextEdit*>(w) || w->property("wantReturn").toBool())
            continue;
        if (!w->property("ctrlId").isValid()) continue;  // the parts of a control
        return w;
    }
    return nullptr;
}

// The template's default button, as Enter finds it: the push button marked
// default, else button 1; 0 for none. Two marked default are a finding.
int defaultButtonOf(const KeyProbe& dialog, QStringList& out, const QString& place)
{
    // Buttons without a control number are left out, as they do not come from the template.
    std::vector<int> marked;
    for (const QPushButton* b : dialog.widget()->findChildren<QPushButton*>())
        if (b->isDefault() && b->property("ctrlId").isValid()) marked.push_back(b->property("ctrlId").toInt());
    if (marked.size() > 1) out << QStringLiteral("%1: %2 default buttons").arg(place).arg(marked.size());
    // With several marked, the first is used so that the Enter test can still run after the
    // finding.
    if (!marked.empty()) return marked.front();
    return dialog.getDlgItem(ui::IDOK) != ui::WindowHandle::None ? ui::IDOK : 0;
}

void checkTemplateKeys(int id, QStringList& out)
{
    const QString place = QStringLiteral("dialog %1").arg(id);
    KeyProbe dialog(id);
    // The dialog is opened as a real window here, since the key presses go to its window handle.
    if (!dialog.createModeless()) return;  // the text check reports it
    CLanguage2::instance()->TranslateDialog(dialog.handle(), id);
    QWidget* root = dialog.widget();
    QWidget* field = fieldOf(root);
    // Each press starts with an empty record and with the focus back in the same field, because an
    // earlier key may have moved it. The result is a copy, so the next press does not change it.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        dialog.pressed.clear();
        if (field) field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(root->windowHandle(), key, mods);
        return dialog.pressed;
    };

    const std::vector<int> esc = press(Qt::Key_Escape);
    // The whole list is compared, so pressing Cancel twice or another button besides it is a
    // finding too.
    if (esc != std::vector<int>{ui::IDCANCEL})
        out << QStringLiteral("%1: Esc presses %2, not Cancel (2)").arg(place, pressedText(esc));
    // A default button the template hides is the program's to enable or
    // not; one it disables (Save, until something changed) takes no Enter.
    const int def = defaultButtonOf(dialog, out, place);
    if (const QWidget* button = dialog.control(def); button && button->isVisibleTo(root)) {
        // A disabled default button must give an empty list: Enter may not fall through to some
        // other button.
        const std::vector<int> expected = button->isEnabled() ? std::vector<int>{def} : std::vector<int>{};
        const std::vector<int> enter = press(Qt::Key_Return);
        if (enter != expected)
            out << QStringLiteral("%1: Enter presses %2, not %3")
                       .arg(place, pressedText(enter),
                            button->isEnabled() ? QStringLiteral("the default button %1").arg(def)
                                                : QStringLiteral("nothing (its default button %1 is disabled)").arg(def));
    }

    AccessKeys keys(place, out);
    // Hidden controls are left out, since their keys cannot clash with those the user sees.
    for (const QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root)) keys.add(labelText(w));

    for (QTabBar* bar : root->findChildren<QTabBar*>()) {
        if (!bar->isVisibleTo(root) || !bar->isEnabled()) continue;
        // A program fills its tabs at run time; three stand in for them.
        const ui::TabCtrl adopted(ui::WindowRegistry::instance().fromWidget(bar));
        // Three tabs are needed to tell the directions apart: with two, a step back that wraps
        // round would end on the same tab as a step forward. A bar with one tab gets "2" and "3".
        while (bar->count() < 3) {
            const QString text = QString::number(bar->count() + 1);
            if (adopted.isValid()) adopted.insertItem(bar->count(), text);
            else bar->addTab(text);
        }
        // Both key tests count from the first tab: Ctrl+Tab must lead from 0 to 1, and
        // Ctrl+Shift+Tab back to 0.
        if (adopted.isValid()) adopted.setCurSel(0);
        else bar->setCurrentIndex(0);
        const QString where = QStringLiteral("%1, %2").arg(place, describe(bar));
        press(Qt::Key_Tab, Qt::ControlModifier);
        if (bar->currentIndex() != 1) out << QStringLiteral("%1: Ctrl+Tab does not change the tab").arg(where);
        // Qt reports Tab with Shift as Key_Backtab, so that is the key to send.
        press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        if (bar->currentIndex() != 0) out << QStringLiteral("%1: Ctrl+Shift+Tab does not change the tab back").arg(where);
    }
    dialog.destroyWindow();
}

// Opens a window of Qt's own with `open` and, once it shows, hands it to
// `look` (which may close it); one still open afterwards is closed.
void whileShown(const std::function<void()>& open, const std::function<void(QWidget*)>& look)
{
    // The timer is set before open() because open() blocks in an event loop of its own, and the
    // lambda runs inside that loop. Its references stay valid as long as open() has not returned.
    QTimer::singleShot(0, [&] {
        QPointer<QWidget> window;
        // Up to 6000 waits of 10 ms give the window about a minute to appear. If none does, look
        // is not called and the caller's flags keep their initial values.
        for (int i = 0; i < 6000 && !(window = QApplication::activeModalWidget()); ++i)
            QTest::qWait(10);
        if (!window) return;
        look(window);
        // The pointer is null if look had the window deleted. A window left open would keep open()
        // from returning.
        if (window) window->close();
    });
    open();
}

// The texts of a window of Qt's own: its labels, buttons, and the column
// heads of its lists.
QStringList textsOf(const QWidget* window)
{
    QStringList texts;
    // Only visible parts are read, as Qt's own windows can hold hidden widgets that the user does
    // not see.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        if (auto* label = qobject_cast<const QLabel*>(w)) texts << label->text();
        else if (auto* button = qobject_cast<const QAbstractButton*>(w)) texts << button->text();
        else if (auto* view = qobject_cast<const QTreeView*>(w))
            for (int c = 0; view->model() && c < view->model()->columnCount(); ++c)
                texts << view->model()->headerData(c, Qt::Horizontal).toString();
    }
    texts.removeAll(QString());
    return texts;
}

// Presses the key in the window; true when that closed it.
bool closedBy(QWidget* window, Qt::Key key)
{
    // A closed window may be deleted or merely hidden, and both count as closed. The guarded
    // pointer avoids touching a deleted one.
    QPointer<QWidget> alive(window);
    QTest::keyClick(window->windowHandle(), key);
    return !alive || !alive->isVisible();
}

}  // namespace

QStringList checkDialogKeys()
{
    // The findings include keys taken from translated texts, so this too is a check of one
    // language at a time.
    QApplication::setFont(CLanguage2::instance()->GetCurrentFont());
    QStringList out;
    for (const int id : ui::DialogTemplates::ids()) checkTemplateKeys(id, out);
    out.removeDuplicates();
    return out;
}

QStringList checkStandardDialogs()
{
    const std::uint32_t langId = CLanguage2::instance()->GetLangID();
    QStringList out;
    // The texts are read while the window is open, so this has to be called from inside
    // whileShown.
    const auto foreignTexts = [&](const QString& place, const QWidget* window) {
        for (const QString& text : textsOf(window))
            if (isForeign(text, langId)) out << QStringLiteral("%1: foreign text %2").arg(place, quoted(text));
    };
    struct Box {
        const char* name;
        unsigned type;
        int escape, enter;  // the answers of Esc and Enter
    };
    // Esc gives the answer that declines: Cancel where there is one, else No, and OK when that is
    // the only button. Enter gives the first button.
    const Box boxes[] = {
        {"box with OK", ui::MB_OK, ui::IDOK, ui::IDOK},
        {"box with OK and Cancel", ui::MB_OKCANCEL, ui::IDCANCEL, ui::IDOK},
        {"box with Yes and No", ui::MB_YESNO, ui::IDNO, ui::IDYES},
        {"box with Yes, No and Cancel", ui::MB_YESNOCANCEL, ui::IDCANCEL, ui::IDYES},
    };
    for (const Box& box : boxes) {
        // The first key closes the box, so a new one is opened for each key.
        for (const auto& [key, answer, keyName] :
             {std::tuple{Qt::Key_Escape, box.escape, "Esc"}, std::tuple{Qt::Key_Return, box.enter, "Enter"}}) {
            const QString place = QString::fromLatin1(box.name);
            bool closed = false;
            int got = 0;
            // got is set only when messageBox returns, which is after the inner lambda has run; it
            // can be compared only once whileShown is over.
            whileShown([&] { got = ui::messageBox(ui::WindowHandle::None, QStringLiteral("?"), QString(), box.type); },
                       [&](QWidget* window) {
                           // The texts do not depend on the key, so reading them in one of the two
                           // rounds is enough.
                           if (key == Qt::Key_Escape) foreignTexts(place, window);
                           closed = closedBy(window, key);
                       });
            // closed also stays false when no window appeared, so that case is reported here as
            // well.
            if (!closed) out << QStringLiteral("%1: %2 does nothing").arg(place, QLatin1String(keyName));
            else if (got != answer)
                out << QStringLiteral("%1: %2 answers %3, not %4").arg(place, QLatin1String(keyName)).arg(got).arg(answer);
        }
    }
    struct Chooser {
        const char* name;
        std::function<void()> open;
    };
    // The calls' results are dropped: only the texts and the way Esc closes the window matter
    // here.
    const Chooser choosers[] = {
        {"file dialog", [] { ui::FileDialogs::openFile(ui::WindowHandle::None, QStringLiteral("(*.h264)|*.h264||")); }},
        {"folder dialog", [] { ui::FileDialogs::chooseFolder(ui::WindowHandle::None); }},
    };
    for (const Chooser& chooser : choosers) {
        const QString place = QString::fromLatin1(chooser.name);
        bool closed = false;
        whileShown(chooser.open, [&](QWidget* window) {
            foreignTexts(place, window);
            // Only Esc is tried, since Enter in a chooser depends on what is selected there.
            closed = closedBy(window, Qt::Key_Escape);
        });
        if (!closed) out << QStringLiteral("%1: Esc does nothing").arg(place);
    }
    out.removeDuplicates();
    return out;
}

}  // namespace tarvo::dialogcheck
