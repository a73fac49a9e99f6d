/*
 * Turns resources.json text into menu, accelerator and tool-bar descriptions and keeps them in one
 * registry that is searched by ID. Parser walks the JSON and gathers errors instead of stopping at
 * the first; its result counts only when that list is empty. Resources::add() parses, compares the
 * IDs with the other registered files and only then changes the registry, while Resources::lint()
 * ends after parsing. loadMenu() builds a new menu from its description, loadToolBar() returns a
 * copy, and Resources::accelerators() points into the registry itself. The registry has no lock,
 * so all of its users belong on the GUI thread.
 */
#include "ui/Resources.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cstdio>
#include <initializer_list>
#include <map>

#include "ui/Codes.h"

namespace ui {
namespace {

// One menu entry in one of three shapes: a separator uses no other field, a popup fills items and
// leaves id at 0, and a command fills id and leaves items empty.
struct MenuItemDesc {
    bool separator = false;
    bool popup = false;
    unsigned id = 0;
    unsigned flags = 0;
    QString text;
    std::vector<MenuItemDesc> items;
};

struct ResourceFile {
    std::map<int, std::vector<MenuItemDesc>> menus;
    std::map<int, std::vector<Accel>> accelerators;
    std::map<int, ToolBarResource> toolbars;
};

const QString kSeparator = QStringLiteral("separator");

struct FlagName {
    const char* name;
    unsigned flag;
};
constexpr FlagName kMenuFlags[] = {{"grayed", MF_GRAYED}, {"disabled", MF_DISABLED}, {"checked", MF_CHECKED}};

// Reads one file's text into descriptions, collecting every error with the
// place it was found ("menus[0].items[2]: ...").
class Parser {
public:
    explicit Parser(QString folder) : folder_(std::move(folder)) {}

    // Goes on after an error so that one run reports as much as it can; only text that is not
    // JSON, or a top level that is not an object, ends it early. Wrong parts are left out or half
    // filled, so callers must look at errors before using the result.
    ResourceFile parse(const QByteArray& json)
    {
        ResourceFile file;
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
        if (pe.error != QJsonParseError::NoError) {
            error(QStringLiteral("file"),
                  QStringLiteral("not JSON (%1 at offset %2)").arg(pe.errorString()).arg(pe.offset));
            return file;
        }
        if (!doc.isObject()) {
            error(QStringLiteral("file"), QStringLiteral("the top level must be an object"));
            return file;
        }
        const QJsonObject root = doc.object();
        onlyKeys(root, {"menus", "accelerators", "toolbars"}, QStringLiteral("file"));
        eachResource(root, "menus", {"id", "items"}, [&](const QJsonObject& o, const QString& at, int id) {
            // One set serves the whole menu and is handed down into its popups, so a command
            // repeated in two popups of one menu is found. The next menu starts with an empty set.
            QSet<unsigned> commands;
            std::vector<MenuItemDesc> items =
                menuItems(o.value(QStringLiteral("items")), at + QStringLiteral(".items"), commands);
            // emplace() keeps the first definition and reports false for the second, which is how
            // a repeated ID shows.
            if (!file.menus.emplace(id, std::move(items)).second)
                error(at, QStringLiteral("menu %1 is defined twice").arg(id));
        });
        eachResource(root, "accelerators", {"id", "entries"}, [&](const QJsonObject& o, const QString& at, int id) {
            std::vector<Accel> entries =
                accelEntries(o.value(QStringLiteral("entries")), at + QStringLiteral(".entries"));
            if (!file.accelerators.emplace(id, std::move(entries)).second)
                error(at, QStringLiteral("accelerator table %1 is defined twice").arg(id));
        });
        eachResource(root, "toolbars", {"id", "imageSize", "picture", "buttons"},
                     [&](const QJsonObject& o, const QString& at, int id) {
                         ToolBarResource tb = toolBar(o, at);
                         tb.id = id;
                         if (!file.toolbars.emplace(id, std::move(tb)).second)
                             error(at, QStringLiteral("tool bar %1 is defined twice").arg(id));
                     });
        return file;
    }

    QStringList errors;

private:
    // The steps the three kinds share: checks the list and its objects and calls fn for each
    // object with a valid ID. An absent list is no error. An object without a valid ID is reported
    // but its contents are not looked at, so errors inside it appear only once the ID is right.
    template <typename Fn>
    void eachResource(const QJsonObject& root, const char* kind, std::initializer_list<const char*> keys, Fn fn)
    {
        const QString name = QString::fromLatin1(kind);
        if (!root.contains(name)) return;
        const QJsonValue list = root.value(name);
        if (!list.isArray()) {
            error(name, QStringLiteral("must be an array"));
            return;
        }
        const QJsonArray array = list.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString at = QStringLiteral("%1[%2]").arg(name).arg(i);
            if (!array[i].isObject()) {
                error(at, QStringLiteral("must be an object"));
                continue;
            }
            const QJsonObject o = array[i].toObject();
            onlyKeys(o, keys, at);
            if (const std::optional<unsigned> id = idValue(o, at)) fn(o, at, static_cast<int>(*id));
        }
    }

    // Calls itself for popups and lengthens the place each time, so the second entry of a popup
    // that comes first in the first menu is "menus[0].items[0].items[1]".
    std::vector<MenuItemDesc> menuItems(const QJsonValue& v, const QString& at, QSet<unsigned>& commands)
    {
        std::vector<MenuItemDesc> items;
        if (!v.isArray()) {
            error(at, QStringLiteral("must be an array of items"));
            return items;
        }
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString itemAt = QStringLiteral("%1[%2]").arg(at).arg(i);
            const QJsonValue item = array[i];
            MenuItemDesc d;
            if (item.isString()) {
                // A wrong string still goes in as a separator; the recorded error already has the
                // whole file refused.
                if (item.toString() != kSeparator) error(itemAt, QStringLiteral("a string item must be \"separator\""));
                d.separator = true;
                items.push_back(std::move(d));
                continue;
            }
            if (!item.isObject()) {
                error(itemAt, QStringLiteral("must be \"separator\" or an object"));
                continue;
            }
            const QJsonObject o = item.toObject();
            // The presence of "items" alone makes a popup, so an object with both "id" and "items"
            // has its "id" reported as an unknown member.
            d.popup = o.contains(QStringLiteral("items"));
            if (d.popup) {
                onlyKeys(o, {"text", "items", "flags"}, itemAt);
                d.items = menuItems(o.value(QStringLiteral("items")), itemAt + QStringLiteral(".items"), commands);
            } else {
                onlyKeys(o, {"id", "text", "flags"}, itemAt);
                if (const std::optional<unsigned> id = idValue(o, itemAt)) {
                    d.id = *id;
                    if (commands.contains(d.id))
                        error(itemAt, QStringLiteral("command %1 is in this menu twice").arg(d.id));
                    commands.insert(d.id);
                }
            }
            d.text = textValue(o, itemAt);
            d.flags = menuFlags(o, itemAt);
            items.push_back(std::move(d));
        }
        return items;
    }

    std::vector<Accel> accelEntries(const QJsonValue& v, const QString& at)
    {
        std::vector<Accel> entries;
        if (!v.isArray()) {
            error(at, QStringLiteral("must be an array of entries"));
            return entries;
        }
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString entryAt = QStringLiteral("%1[%2]").arg(at).arg(i);
            if (!array[i].isObject()) {
                error(entryAt, QStringLiteral("must be an object"));
                continue;
            }
            const QJsonObject o = array[i].toObject();
            onlyKeys(o, {"key", "command"}, entryAt);
            const std::optional<unsigned> cmd = idValue(o, entryAt, "command");
            const QJsonValue key = o.value(QStringLiteral("key"));
            if (!key.isString()) {
                error(entryAt, QStringLiteral("\"key\" must be a string such as \"Ctrl+O\""));
                continue;
            }
            // When the command is missing or wrong, its error is recorded already and 0 stands in
            // for it, so that the key text is checked in the same run. Such an entry is not kept.
            const std::optional<Accel> a =
                AccelTable::parse(key.toString(), static_cast<std::uint16_t>(cmd.value_or(0)));
            if (!a) {
                error(entryAt, QStringLiteral("unknown key \"%1\"").arg(key.toString()));
                continue;
            }
            // Compares the parsed values and not the texts, so two spellings that parse to the
            // same combination count as a repeat.
            for (const Accel& other : entries)
                if (other.key == a->key && other.fVirt == a->fVirt)
                    error(entryAt, QStringLiteral("key \"%1\" is in this table twice").arg(key.toString()));
            if (cmd) entries.push_back(*a);
        }
        return entries;
    }

    ToolBarResource toolBar(const QJsonObject& o, const QString& at)
    {
        ToolBarResource tb;
        const QJsonValue size = o.value(QStringLiteral("imageSize"));
        const QJsonArray wh = size.toArray();
        // Gives 0 for anything but a whole number from 1 to 256. A missing element or one that is
        // no number reads as -1, and 16.5 fails because it differs from its truncated value 16.
        // The range is tested before the cast, so the cast cannot overflow.
        auto dimension = [&](qsizetype i) {
            const double d = wh.at(i).toDouble(-1);
            return d >= 1 && d <= 256 && d == static_cast<int>(d) ? static_cast<int>(d) : 0;
        };
        if (!size.isArray() || wh.size() != 2 || dimension(0) == 0 || dimension(1) == 0)
            error(at, QStringLiteral("\"imageSize\" must be [width, height], each 1 to 256"));
        else
            tb.imageSize = Size{dimension(0), dimension(1)};

        const QJsonValue buttons = o.value(QStringLiteral("buttons"));
        if (!buttons.isArray()) error(at, QStringLiteral("\"buttons\" must be an array"));
        // A value that is no array becomes an empty one here, so the loop is skipped after the
        // error above.
        const QJsonArray array = buttons.toArray();
        QSet<unsigned> seen;
        int images = 0;
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString buttonAt = QStringLiteral("%1.buttons[%2]").arg(at).arg(i);
            // A number reads as an empty string here and goes on to idNumber(), which also reports
            // any string other than "separator".
            if (array[i].toString() == kSeparator) {
                // 0 can mark a separator because idNumber() accepts no command below 1.
                tb.commands.push_back(0);
                continue;
            }
            const std::optional<unsigned> cmd = idNumber(array[i], buttonAt, "a button");
            if (!cmd) continue;
            if (seen.contains(*cmd)) error(buttonAt, QStringLiteral("command %1 is on this tool bar twice").arg(*cmd));
            seen.insert(*cmd);
            tb.commands.push_back(*cmd);
            // Counts buttons without the separators, since the picture holds no image for a
            // separator.
            ++images;
        }

        if (!o.contains(QStringLiteral("picture"))) return tb;
        const QString picture = o.value(QStringLiteral("picture")).toString();
        // A "picture" that is not a string reads as empty and is refused here too. A name in a
        // subfolder such as "icons/bar.png" passes, while an absolute path or a ".." between
        // slashes does not.
        if (picture.isEmpty() || QFileInfo(picture).isAbsolute() ||
            picture.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
            error(at, QStringLiteral("\"picture\" must name a file beside resources.json"));
            return tb;
        }
        tb.picture = QImage(folder_ + QLatin1Char('/') + picture);
        if (tb.picture.isNull()) {
            // With images 16 x 15 and four buttons the picture must be 15 high and a multiple of
            // 16 wide, at least 64: a width of 80 passes, 70 does not. The test for a positive
            // width comes first because the remainder and the quotient divide by it.
            error(at, QStringLiteral("picture \"%1\" cannot be read").arg(picture));
        } else if (tb.imageSize.cx > 0 &&
                   (tb.picture.height() != tb.imageSize.cy || tb.picture.width() % tb.imageSize.cx != 0 ||
                    tb.picture.width() / tb.imageSize.cx < images)) {
            error(at, QStringLiteral("picture \"%1\" is %2 x %3: it must be %4 high and hold %5 images %6 wide")
                          .arg(picture)
                          .arg(tb.picture.width())
                          .arg(tb.picture.height())
                          .arg(tb.imageSize.cy)
                          .arg(images)
                          .arg(tb.imageSize.cx));
        }
        return tb;
    }

    // Without this check a misspelt optional member, such as "flag" for "flags", would be ignored
    // without a word.
    void onlyKeys(const QJsonObject& o, std::initializer_list<const char*> keys, const QString& at)
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool known = false;
            for (const char* k : keys) known = known || it.key() == QLatin1String(k);
            if (!known) error(at, QStringLiteral("unknown member \"%1\"").arg(it.key()));
        }
    }

    // Reports an absent member apart from a wrong value, so each case gets its own message;
    // accelerator entries pass "command" as the key.
    std::optional<unsigned> idValue(const QJsonObject& o, const QString& at, const char* key = "id")
    {
        const QString name = QString::fromLatin1(key);
        if (!o.contains(name)) {
            error(at, QStringLiteral("\"%1\" is missing").arg(name));
            return std::nullopt;
        }
        return idNumber(o.value(name), at, key);
    }

    std::optional<unsigned> idNumber(const QJsonValue& v, const QString& at, const char* what)
    {
        const double d = v.toDouble(-1);
        // JSON numbers are doubles, so the range is tested before the cast, which is undefined for
        // values an unsigned cannot hold. The last comparison finds fractions: 128.5 becomes 128
        // and differs.
        if (!v.isDouble() || d < 1 || d > 65535 || d != static_cast<double>(static_cast<unsigned>(d))) {
            error(at, QStringLiteral("%1 must be a number from 1 to 65535").arg(QString::fromLatin1(what)));
            return std::nullopt;
        }
        return static_cast<unsigned>(d);
    }

    QString textValue(const QJsonObject& o, const QString& at)
    {
        const QJsonValue v = o.value(QStringLiteral("text"));
        if (!v.isString() || v.toString().isEmpty()) error(at, QStringLiteral("\"text\" must be a non-empty string"));
        return v.toString();
    }

    // Joins the named flags with OR, so their order does not matter and a repeated name changes
    // nothing. An absent "flags" means 0.
    unsigned menuFlags(const QJsonObject& o, const QString& at)
    {
        if (!o.contains(QStringLiteral("flags"))) return 0;
        const QJsonValue v = o.value(QStringLiteral("flags"));
        if (!v.isArray()) {
            error(at, QStringLiteral("\"flags\" must be an array"));
            return 0;
        }
        unsigned flags = 0;
        for (const QJsonValue& f : v.toArray()) {
            bool known = false;
            for (const FlagName& n : kMenuFlags) {
                if (f.toString() == QLatin1String(n.name)) {
                    flags |= n.flag;
                    known = true;
                }
            }
            if (!known)
                error(at, QStringLiteral("unknown flag \"%1\"")
                              .arg(f.isString() ? f.toString() : QStringLiteral("(not a string)")));
        }
        return flags;
    }

    void error(const QString& at, const QString& what) { errors << at + QStringLiteral(": ") + what; }

    QString folder_;
};

// The path is kept as it was given to add() and compared as plain text; it decides which entry a
// later registration replaces.
struct Registered {
    QString path;
    ResourceFile file;
};

std::vector<Registered>& registry()
{
    static std::vector<Registered> files;  // GUI thread only
    return files;
}

// The member pointer chooses the map, for example &ResourceFile::menus. add() refuses an ID that
// another file has for the same kind, so the first hit is the only one. The result points into the
// registry and must not be used after its file has been registered again.
template <typename Map>
const typename Map::mapped_type* findIn(Map ResourceFile::*kind, int id)
{
    for (const Registered& r : registry()) {
        const Map& map = r.file.*kind;
        if (auto it = map.find(id); it != map.end()) return &it->second;
    }
    return nullptr;
}

// IDs of one kind that both files define.
template <typename Map>
void clashes(const Map& mine, const Map& theirs, const char* kind, const QString& theirPath, QStringList& errors)
{
    for (const auto& entry : mine)
        if (theirs.count(entry.first))
            errors << QStringLiteral("%1 %2 is registered already by %3")
                          .arg(QLatin1String(kind))
                          .arg(entry.first)
                          .arg(theirPath);
}

void build(Menu& menu, const std::vector<MenuItemDesc>& items)
{
    for (const MenuItemDesc& d : items) {
        if (d.separator) {
            menu.appendMenu(MF_SEPARATOR);
        } else if (d.popup) {
            // The popup is filled first, because ownership then passes to the parent menu and sub
            // no longer holds it.
            auto sub = std::make_unique<Menu>();
            build(*sub, d.items);
            menu.appendMenu(MF_POPUP | d.flags, 0, d.text, std::move(sub));
        } else {
            menu.appendMenu(MF_STRING | d.flags, d.id, d.text);
        }
    }
}

}  // namespace

// Leaves the registry alone, so an ID that clashes with a registered file does not show here; only
// add() finds that.
QStringList Resources::lint(const QByteArray& json, const QString& folder)
{
    Parser parser(folder);
    parser.parse(json);
    return parser.errors;
}

// The registry changes only after every check has passed, so when a new version of a file is
// refused, what its path registered before stays in use.
bool Resources::add(const QString& path)
{
    QFile f(path);
    QStringList errors;
    ResourceFile file;
    if (!f.open(QIODevice::ReadOnly)) {
        errors << QStringLiteral("cannot be read");
    } else {
        // Pictures are looked up relative to the folder part of the path.
        Parser parser(QFileInfo(path).path());
        file = parser.parse(f.readAll());
        errors = parser.errors;
    }
    std::vector<Registered>& files = registry();
    for (const Registered& r : files) {
        // The entry of the same path is about to be replaced, so sharing IDs with it is no clash.
        if (r.path == path) continue;
        clashes(file.menus, r.file.menus, "menu", r.path, errors);
        clashes(file.accelerators, r.file.accelerators, "accelerator table", r.path, errors);
        clashes(file.toolbars, r.file.toolbars, "tool bar", r.path, errors);
    }
    if (!errors.isEmpty()) {
        for (const QString& e : errors)
            std::fprintf(stderr, "ui: resources %s refused: %s\n", qUtf8Printable(path), qUtf8Printable(e));
        return false;
    }
    // The old entry goes and the new one is added at the end; IDs that only the old version had
    // are gone from then on.
    std::erase_if(files, [&](const Registered& r) { return r.path == path; });
    files.push_back(Registered{path, std::move(file)});
    return true;
}

const std::vector<Accel>* Resources::accelerators(int id) { return findIn(&ResourceFile::accelerators, id); }

// Each call builds a separate menu, so a caller can change its menu without touching the
// description that later calls use.
std::unique_ptr<Menu> loadMenu(int id)
{
    const std::vector<MenuItemDesc>* items = findIn(&ResourceFile::menus, id);
    if (!items) return nullptr;
    auto menu = std::make_unique<Menu>();
    build(*menu, *items);
    return menu;
}

std::optional<ToolBarResource> loadToolBar(int id)
{
    const ToolBarResource* tb = findIn(&ResourceFile::toolbars, id);
    if (!tb) return std::nullopt;
    // Returned as a copy, which stays valid when the file is registered again.
    return *tb;
}

}  // namespace ui
