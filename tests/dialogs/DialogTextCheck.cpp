#include "dialogs/DialogTextCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTreeWidget>
#include <set>

#include "lang/CLanguage2.h"
#include "lang/LangTable.h"
#include "ui/Dialog.h"
#include "ui/DialogTemplates.h"
#include "ui/Menu.h"
#include "ui/Resources.h"
#include "ui/TextFit.h"
#include "ui/WindowRegistry.h"

namespace tarvo::dialogcheck {
namespace {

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
    if (word == word.toUpper()) return word.size() > 1 && !abbreviations().count(word);
    return word.size() > 1 && !latinNames().count(word);
}

QString quoted(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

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
        if (const QTreeWidgetItem* header = tree->headerItem())
            for (int i = 0; i < header->columnCount(); ++i) texts << header->text(i);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            for (int col = 0; col < tree->columnCount(); ++col) texts << tree->topLevelItem(i)->text(col);
    }
    texts << w->toolTip();
    texts.removeAll(QString());
    return texts;
}

void checkMenuLevel(const ui::Menu& menu, const QString& place, std::uint32_t langId, QStringList& out)
{
    static const QRegularExpression chineseMnemonic(QStringLiteral("\\(&.\\)"));
    for (std::size_t i = 0; i < menu.items().size(); ++i) {
        const ui::Menu::Item& item = menu.items()[i];
        const QString where = item.submenu ? QStringLiteral("%1 p%2").arg(place).arg(i)
                                           : QStringLiteral("%1 command %2").arg(place).arg(item.id);
        if (isForeign(item.text, langId)) out << QStringLiteral("%1: foreign text %2").arg(where, quoted(item.text));
        else if (langId == 1033 && item.text.contains(chineseMnemonic))
            out << QStringLiteral("%1: mnemonic in the Chinese form %2").arg(where, quoted(item.text));
        if (item.submenu) checkMenuLevel(*item.submenu, where, langId, out);
    }
}

void checkTable(const std::map<int, QString>& current, const std::map<int, QString>& fallback, const QString& place,
                std::uint32_t langId, QStringList& out)
{
    std::map<int, QString> shown = fallback;
    for (const auto& [id, text] : current) shown[id] = text;
    for (const auto& [id, text] : shown)
        if (isForeign(text, langId)) out << QStringLiteral("%1 %2: foreign text %3").arg(place).arg(id).arg(quoted(text));
}

QString langFile(const QString& folder, std::uint32_t langId)
{
    return folder + QStringLiteral("/lang/") + QString::number(langId) + QStringLiteral(".lang");
}

}  // namespace

bool isForeign(const QString& text, std::uint32_t langId)
{
    if (langId != 2052) {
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
    const QString words = QString(text).replace(literal, QStringLiteral(" "));
    for (auto it = word.globalMatch(words); it.hasNext();)
        if (isEnglishWord(it.next().captured())) return true;
    return false;
}

QStringList checkDialogs()
{
    CLanguage2* lang = CLanguage2::instance();
    const std::uint32_t langId = lang->GetLangID();
    QApplication::setFont(lang->GetCurrentFont());
    lang::LangTable current, fallback;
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
        lang->TranslateDialog(dialog.handle(), id);
        const QString place = QStringLiteral("dialog %1").arg(id);
        QWidget* root = dialog.widget();
        if (isForeign(root->windowTitle(), langId))
            out << QStringLiteral("%1: foreign caption %2").arg(place, quoted(root->windowTitle()));
        std::set<int> ids;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (w->property("ctrlId").isValid()) ids.insert(w->property("ctrlId").toInt());
            const bool shown = w->isVisibleTo(root);
            for (const QString& text : shownTexts(w, shown))
                if (isForeign(text, langId))
                    out << QStringLiteral("%1, %2: foreign text %3").arg(place, describe(w), quoted(text));
            if (!shown) continue;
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
        if (!pictures.isEmpty())
            root->grab().save(QStringLiteral("%1/%2-dlg%3.png").arg(pictures).arg(langId).arg(id));
        dialog.destroyWindow();
    }
    out.removeDuplicates();
    return out;
}

QStringList checkMenus(const QString& resourcesJson)
{
    QStringList out;
    QFile file(resourcesJson);
    if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("%1: cannot be read").arg(resourcesJson)};
    if (!ui::Resources::add(resourcesJson)) return {QStringLiteral("%1: refused").arg(resourcesJson)};
    CLanguage2* lang = CLanguage2::instance();
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("menus")).toArray()) {
        const int id = entry.toObject().value(QStringLiteral("id")).toInt();
        const std::unique_ptr<ui::Menu> menu = ui::loadMenu(id);
        if (!menu) continue;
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
    for (const auto& [folder, place] : {std::pair{lang->programFolderPath(), QStringLiteral("string")},
                                        std::pair{common, QStringLiteral("shared string")}}) {
        lang::LangTable current, fallback;
        current.load(langFile(folder, langId));
        fallback.load(langFile(folder, CLanguage2::kDefaultLang));
        checkTable(current.strings(), fallback.strings(), place, langId, out);
    }
    return out;
}

}  // namespace tarvo::dialogcheck
