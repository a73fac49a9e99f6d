/*
 * Reads a UTF-8 language file into tables of strings, dialogs and menus, and answers lookups by
 * number. Loading empties the tables and walks the lines: a bracketed header selects the section,
 * and each entry after it, a key, a tab and a text, is unescaped and stored there. Lookups return
 * pointers into the tables, or null for an absent entry, so a pointer must not be kept across a
 * later load or clear.
 */
#include "lang/LangTable.h"

#include <QFile>
#include <QStringList>

namespace lang {
namespace {

QString unescape(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A lone backslash at the end of the text has nothing to escape and stays as it is.
        if (s[i] != QLatin1Char('\\') || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        // Consuming the escaped character here makes two backslashes and an n yield a backslash
        // and an n, not a line break.
        const QChar n = s[++i];
        if (n == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
        else out += n;
    }
    return out;
}

}  // namespace

void LangTable::clear()
{
    strings_.clear();
    dialogs_.clear();
    menus_.clear();
}

bool LangTable::load(const QString& path)
{
    // Clearing comes first, so a file that cannot be opened leaves empty tables rather than the
    // previous language's texts.
    clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QString all = QString::fromUtf8(f.readAll());
    enum class Section { None,
                         Strings,
                         Dialog,
                         Menu } section = Section::None;
    int sectionId = 0;
    for (QString line : all.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QStringList parts = line.mid(1, line.size() - 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool ok = parts.size() == 2;
            sectionId = ok ? parts[1].toInt(&ok) : 0;
            if (parts.size() == 1 && parts[0] == QLatin1String("strings")) section = Section::Strings;
            else if (ok && parts[0] == QLatin1String("dialog")) section = Section::Dialog;
            else if (ok && parts[0] == QLatin1String("menu")) section = Section::Menu;
            else section = Section::None;
            continue;
        }
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Lines without a tab or with an empty key are skipped; further tabs belong to the text.
        if (tab <= 0) continue;
        const QString key = line.left(tab);
        const QString text = unescape(QStringView(line).mid(tab + 1));
        bool ok = false;
        const int id = key.toInt(&ok);
        switch (section) {
        case Section::Strings:
            if (ok) strings_[id] = text;
            break;
        case Section::Dialog:
            if (ok) dialogs_[sectionId][id] = text;
            break;
        case Section::Menu:
            // Menu keys stay text because position paths such as p0.2 are not numbers.
            if (ok || key.startsWith(QLatin1Char('p'))) menus_[sectionId][key] = text;
            break;
        case Section::None:
            break;
        }
    }
    return true;
}

const QString* LangTable::string(int id) const
{
    auto it = strings_.find(id);
    return it == strings_.end() ? nullptr : &it->second;
}

const std::map<int, QString>* LangTable::dialog(int id) const
{
    auto it = dialogs_.find(id);
    return it == dialogs_.end() ? nullptr : &it->second;
}

const std::map<QString, QString>* LangTable::menu(int id) const
{
    auto it = menus_.find(id);
    return it == menus_.end() ? nullptr : &it->second;
}

}  // namespace lang
