#include "lang/CLanguage2.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "paths/Paths.h"
#include "ui/DataExchange.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/TextFit.h"
#include "ui/Wnd.h"

namespace {

QString g_root;  // GUI thread only

QString programFolder(int progId)
{
    switch (progId) {
    case 4: return QStringLiteral("convbox");
    case 5: return QStringLiteral("broadcast");
    case 6: return QStringLiteral("client");
    case 7: return QStringLiteral("clockset");
    case 8: return QStringLiteral("vaulthost");
    case 10: return QStringLiteral("fwpush");
    case 11: return QStringLiteral("rewind3");
    case 12: return QStringLiteral("scoutlib");
    case 13: return QStringLiteral("relayhub");
    default: return QString::number(progId);
    }
}

const QString kCommon = QStringLiteral("common");

// Qt's own texts (the buttons of message boxes, the file and folder
// dialogs, the edit menu of text boxes) in the program's language, from
// Qt's translations (Debian's qt6-translations-l10n); Qt's built-in texts
// are English. Installing or removing a translation makes Qt retranslate
// its open windows, so the same language is not loaded again. Without an
// application object there is nothing to load into. GUI thread only.
void loadQtTexts(std::uint32_t langId)
{
    static QTranslator qtTexts;       // installed while the language is Chinese
    static std::uint32_t loaded = 0;  // the language Qt's texts are in; 0 before the first
    const std::uint32_t wanted = langId == 1033 ? 1033 : CLanguage2::kDefaultLang;
    if (!QCoreApplication::instance() || wanted == loaded) return;
    loaded = wanted;
    QCoreApplication::removeTranslator(&qtTexts);
    if (wanted == 1033) return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(&qtTexts);
    else
        qWarning("Qt's Chinese texts (qtbase_zh_CN.qm) are not in %s; Qt's own dialogs stay English",
                 qPrintable(folder));
}

// The property of a translated window that holds its text from before.
constexpr const char* kUntranslated = "tarvoUntranslatedText";

}  // namespace

CLanguage2::~CLanguage2() = default;

CLanguage2* CLanguage2::instance()
{
    static CLanguage2 language;
    return &language;
}

void CLanguage2::setResourceRoot(const QString& root) { g_root = root; }

QString CLanguage2::resourceRoot()
{
    if (!g_root.isEmpty()) return g_root;
    return QString::fromStdString(tarvo::paths::ResourceDir("").lexically_normal().string());
}

QString CLanguage2::programFolderPath() const { return resourceRoot() + QLatin1Char('/') + m_module; }

QString CLanguage2::fileFor(const QString& program, std::uint32_t langId) const
{
    return resourceRoot() + QLatin1Char('/') + program + QStringLiteral("/lang/") + QString::number(langId) +
           QStringLiteral(".lang");
}

std::uint32_t CLanguage2::SetInitLang(int progId, const QString& module)
{
    m_progId = progId;
    m_module = module.isEmpty() ? programFolder(progId) : module;
    m_default.load(fileFor(m_module, kDefaultLang));
    m_publicDefault.load(fileFor(kCommon, kDefaultLang));
    bool ok = false;
    std::uint32_t start = qEnvironmentVariable("TARVO_LANG").toUInt(&ok);
    if (!ok) start = LocaleLang(QLocale());
    if (!SetLang(start)) SetLang(kDefaultLang);
    return m_langId;
}

std::uint32_t CLanguage2::LocaleLang(const QLocale& locale)
{
    return locale.language() == QLocale::Chinese ? 2052 : 1033;
}

bool CLanguage2::SetLang(std::uint32_t langId)
{
    const QString file = fileFor(m_module, langId);
    if (langId != kDefaultLang && !QFileInfo::exists(file)) return false;
    m_langId = langId;
    m_langFileName = file;
    m_current.load(file);
    m_publicCurrent.load(fileFor(kCommon, langId));
    m_strings.clear();
    m_publicStrings.clear();
    loadQtTexts(langId);
    m_font = QFont(langId == 1033 ? QStringLiteral("Tahoma") : QStringLiteral("WenQuanYi Micro Hei"), 9);
    // The prompts of refused fields, from the shared texts when they hold them.
    const int prompts[] = {kPromptNotInteger, kPromptOutOfRange, kPromptTooLong};
    if (std::all_of(std::begin(prompts), std::end(prompts),
                    [this](int id) { return m_publicCurrent.string(id) || m_publicDefault.string(id); }))
        ui::DataExchange::setPrompts(TranslatePublicString(kPromptNotInteger), TranslatePublicString(kPromptOutOfRange),
                                     TranslatePublicString(kPromptTooLong));
    return true;
}

const QString& CLanguage2::lookup(std::map<QString, QString>& cache, const lang::LangTable& current,
                                  const lang::LangTable& fallback, int id)
{
    const QString key = QString::number(id);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const QString* text = current.string(id);
    if (!text) text = fallback.string(id);
    return cache.emplace(key, text ? *text : key).first->second;
}

const QString& CLanguage2::TranslateString(int id) { return lookup(m_strings, m_current, m_default, id); }

const QString& CLanguage2::TranslatePublicString(int id)
{
    return lookup(m_publicStrings, m_publicCurrent, m_publicDefault, id);
}

void CLanguage2::TranslateDialog(ui::WindowHandle dialog, int dialogId)
{
    std::map<int, QString> texts;
    if (const auto* d = m_default.dialog(dialogId)) texts = *d;
    if (const auto* c = m_current.dialog(dialogId))
        for (const auto& [id, text] : *c) texts[id] = text;
    // A window keeps the text it had before its first translation (its
    // template's): a later language without an entry for it gives it back,
    // so that switching back to the language of the templates undoes the
    // other language's texts.
    ui::WindowRegistry& windows = ui::WindowRegistry::instance();
    const auto setText = [](ui::WindowHandle target, const QString& text) {
        ui::sendMessage(target, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LParam>(&text));
    };
    std::vector<ui::WindowHandle> targets = windows.children(dialog);
    targets.push_back(dialog);
    for (const ui::WindowHandle target : targets) {
        QWidget* widget = windows.widget(target);
        if (!widget) continue;
        const int id = target == dialog ? 0 : windows.ctrlId(target);
        if (id == 0 && target != dialog) continue;  // entry 0 is the caption
        const auto entry = texts.find(id);
        const QVariant own = widget->property(kUntranslated);
        if (entry != texts.end()) {
            if (!own.isValid()) widget->setProperty(kUntranslated, windows.text(target));
            setText(target, entry->second);
        } else if (own.isValid()) {
            setText(target, own.toString());
        }
    }
    ui::fitDialogTexts(dialog);
}

std::map<QString, QString> CLanguage2::MenuTexts(int menuId) const
{
    std::map<QString, QString> texts;
    if (const auto* d = m_default.menu(menuId)) texts = *d;
    if (const auto* c = m_current.menu(menuId))
        for (const auto& [key, text] : *c) texts[key] = text;
    return texts;
}

namespace {

// The item an entry key names: a command ID (searched in submenus too) or
// p<i>.<j>...: the item at position j of the popup at position i.
ui::Menu::Item* menuEntry(ui::Menu& menu, const QString& key)
{
    if (!key.startsWith(QLatin1Char('p'))) return menu.findItem(key.toUInt(), ui::MF_BYCOMMAND);
    ui::Menu* level = &menu;
    ui::Menu::Item* item = nullptr;
    for (const QString& part : key.mid(1).split(QLatin1Char('.'))) {
        bool ok = false;
        const unsigned pos = part.toUInt(&ok);
        if (!ok || !level) return nullptr;
        item = level->findItem(pos, ui::MF_BYPOSITION);
        level = item ? item->submenu.get() : nullptr;
    }
    return item;
}

}  // namespace

void CLanguage2::TranslateMenu(ui::Menu& menu, int menuId)
{
    std::erase_if(m_menuOriginals, [](const auto& entry) { return !ui::Menu::fromHandle(entry.first); });
    std::map<QString, QString>& originals = m_menuOriginals[menu.handle()];
    const std::map<QString, QString> texts = MenuTexts(menuId);
    for (const auto& [key, text] : texts) {
        if (ui::Menu::Item* item = menuEntry(menu, key)) {
            originals.try_emplace(key, item->text);
            item->text = text;
        }
    }
    // The template language often lists only some of the items another
    // language translated.
    for (const auto& [key, text] : originals)
        if (!texts.contains(key))
            if (ui::Menu::Item* item = menuEntry(menu, key)) item->text = text;
}
