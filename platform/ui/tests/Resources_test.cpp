/*
 * Checks the JSON files that define menus, accelerator tables and tool bars, both as text and once
 * loaded. The lint tests pass file contents and a folder to Resources::lint and read the list of
 * errors it returns. The loading tests first call registerUiTestResources, then fetch menus and
 * tool bars by ID and compare them with what the registered file holds. The menu test also
 * switches the shared CLanguage2 instance to another language and must put it back afterwards.
 */
#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "lang/CLanguage2.h"
#include "ui/Codes.h"

// Declared outside the anonymous namespace because its definition lies in another translation
// unit; inside it the name would have internal linkage and fail to link.
void registerUiTestResources();

using namespace ui;

namespace {

// Serves twice: as the folder against which the lint cases resolve picture names, and as the home
// of a complete resources.json that must itself pass.
const QString kFixture = QStringLiteral(TARVO_TEST_DIR "/tests/resources/demo");

// Wraps a bare list of items in one menu with ID 128, so the expected error paths of these cases
// start with menus[0].items.
QString menuFile(const char* items)
{
    return QStringLiteral(R"({"menus": [{"id": 128, "items": [%1]}]})").arg(QString::fromUtf8(items));
}
// Does the same for the entries of a single accelerator table.
QString accelFile(const char* entries)
{
    return QStringLiteral(R"({"accelerators": [{"id": 128, "entries": [%1]}]})").arg(QString::fromUtf8(entries));
}
// Takes the members of the tool bar and not just its buttons, so that a case can leave out or
// spoil "imageSize" and "picture" as well.
QString toolBarFile(const char* members)
{
    return QStringLiteral(R"({"toolbars": [{"id": 128, %1}]})").arg(QString::fromUtf8(members));
}

TEST(ResourcesLint, RefusesBadFiles)
{
    struct Case {
        const char* what;
        QString json;
        const char* error;  // part of one of the errors
    };
    // IDs must be whole numbers from 1 to 65535, which refuses 70000, 1.5 and "128" alike. A
    // command may occur once in a whole menu, popups included. Accelerator keys are compared by
    // meaning: Ctrl+Shift+O and Shift+Ctrl+O are the same key. In the last row four commands and a
    // separator need four images 4 wide, 16 pixels in all, since a separator takes no image.
    const Case cases[] = {
        {"not JSON", QStringLiteral(R"({"menus": [)"), "not JSON"},
        {"an array at the top", QStringLiteral("[]"), "top level must be an object"},
        {"unknown kind", QStringLiteral(R"({"menu": []})"), R"(file: unknown member "menu")"},
        {"kind not an array", QStringLiteral(R"({"menus": {}})"), "menus: must be an array"},
        {"menu twice", QStringLiteral(R"({"menus": [{"id": 128, "items": []}, {"id": 128, "items": []}]})"),
         "menus[1]: menu 128 is defined twice"},
        {"menu without ID", QStringLiteral(R"({"menus": [{"items": []}]})"), R"(menus[0]: "id" is missing)"},
        {"ID too large", QStringLiteral(R"({"menus": [{"id": 70000, "items": []}]})"),
         "id must be a number from 1 to 65535"},
        {"ID not whole", QStringLiteral(R"({"menus": [{"id": 1.5, "items": []}]})"), "from 1 to 65535"},
        {"ID as a string", QStringLiteral(R"({"menus": [{"id": "128", "items": []}]})"), "from 1 to 65535"},
        {"command twice across popups",
         menuFile(R"({"id": 100, "text": "a"}, {"text": "p", "items": [{"id": 100, "text": "b"}]})"),
         "menus[0].items[1].items[0]: command 100 is in this menu twice"},
        {"misspelt member", menuFile(R"({"id": 100, "txt": "a"})"), R"(menus[0].items[0]: unknown member "txt")"},
        {"command without text", menuFile(R"({"id": 100})"), R"("text" must be a non-empty string)"},
        {"empty text", menuFile(R"({"id": 100, "text": ""})"), "non-empty string"},
        {"separator misspelt", menuFile(R"("sep")"), R"(a string item must be "separator")"},
        {"unknown flag", menuFile(R"({"id": 100, "text": "a", "flags": ["greyed"]})"), R"(unknown flag "greyed")"},
        {"flags not a list", menuFile(R"({"id": 100, "text": "a", "flags": "grayed"})"), R"("flags" must be an array)"},
        {"popup with an ID", menuFile(R"({"id": 5, "text": "p", "items": []})"), R"(unknown member "id")"},
        {"items not a list", menuFile(R"({"text": "p", "items": 3})"), "must be an array of items"},
        {"unknown key name", accelFile(R"({"key": "Ctrl+Foo", "command": 1})"), R"(unknown key "Ctrl+Foo")"},
        {"key in lower case", accelFile(R"({"key": "ctrl+o", "command": 1})"), R"(unknown key "ctrl+o")"},
        {"modifier without key", accelFile(R"({"key": "Ctrl+", "command": 1})"), R"(unknown key "Ctrl+")"},
        {"modifier key alone", accelFile(R"({"key": "Shift", "command": 1})"), R"(unknown key "Shift")"},
        {"key twice", accelFile(R"({"key": "Ctrl+Shift+O", "command": 1}, {"key": "Shift+Ctrl+O", "command": 2})"),
         R"(entries[1]: key "Shift+Ctrl+O" is in this table twice)"},
        {"entry without command", accelFile(R"({"key": "F2"})"), R"("command" is missing)"},
        {"accelerator table twice",
         QStringLiteral(R"({"accelerators": [{"id": 5, "entries": []}, {"id": 5, "entries": []}]})"),
         "accelerator table 5 is defined twice"},
        {"image size zero", toolBarFile(R"("imageSize": [0, 15], "buttons": [])"),
         R"("imageSize" must be [width, height])"},
        {"image size missing", toolBarFile(R"("buttons": [])"), R"("imageSize" must be [width, height])"},
        {"button misspelt", toolBarFile(R"("imageSize": [4, 4], "buttons": ["sep"])"), "a button must be a number"},
        {"button twice", toolBarFile(R"("imageSize": [4, 4], "buttons": [7, "separator", 7])"),
         "buttons[2]: command 7 is on this tool bar twice"},
        {"picture missing", toolBarFile(R"("imageSize": [4, 4], "picture": "nothere.png", "buttons": [1])"),
         R"(picture "nothere.png" cannot be read)"},
        {"picture outside the folder",
         toolBarFile(R"("imageSize": [4, 4], "picture": "../demo/toolbar.png", "buttons": [1])"),
         "must name a file beside resources.json"},
        {"picture of another height", toolBarFile(R"("imageSize": [4, 5], "picture": "toolbar.png", "buttons": [1])"),
         "it must be 5 high"},
        {"picture with too few images",
         toolBarFile(R"("imageSize": [4, 4], "picture": "toolbar.png", "buttons": [1, "separator", 2, 3, 4])"),
         "hold 4 images 4 wide"},
    };
    for (const Case& c : cases) {
        const QStringList errors = Resources::lint(c.json.toUtf8(), kFixture);
        // Looks for a fragment anywhere in the joined errors, so a case passes even if its file
        // draws further errors or the full message has more words.
        EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QString::fromUtf8(c.error)))
            << c.what << ": got\n"
            << errors.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(ResourcesLint, TheFixtureAndEveryProgramFileAreSound)
{
    QStringList files{kFixture + QStringLiteral("/resources.json")};
    const QDir programs(QStringLiteral(TARVO_SOURCE_DIR "/resources"));
    // Takes in each program folder that has a resources.json, so a new program is covered without
    // a change here. Folders without one are skipped, and NoDotAndDotDot keeps the parent folder
    // out of the walk.
    for (const QString& program : programs.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFile::exists(programs.filePath(program + QStringLiteral("/resources.json"))))
            files << programs.filePath(program + QStringLiteral("/resources.json"));
    for (const QString& path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // The second argument is the file's own folder, because pictures must lie beside
        // resources.json.
        const QStringList errors = Resources::lint(f.readAll(), QFileInfo(path).path());
        EXPECT_TRUE(errors.isEmpty()) << path.toStdString() << ":\n"
                                      << errors.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(Resources, FileWithAnIdOfAnotherFileIsRefusedWhole)
{
    // Puts menu 128 in place first; the clash below depends on it.
    registerUiTestResources();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("resources.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The new menu 7001 stands before the clashing 128. A loader that stored menus while reading
    // would already have kept 7001 when it met the clash.
    f.write(R"({"menus": [{"id": 7001, "items": []}, {"id": 128, "items": [{"id": 1, "text": "other"}]}]})");
    // Writes out the buffered text, so that add reads a complete file.
    f.close();
    EXPECT_FALSE(Resources::add(path));
    EXPECT_EQ(loadMenu(7001), nullptr);                                                     // nothing of the file was taken
    EXPECT_EQ(loadMenu(128)->getMenuString(0, MF_BYPOSITION), QStringLiteral("系统(&S)"));  // still the first file's
    EXPECT_TRUE(
        Resources::add(QStringLiteral(":/tarvo/registerUiTestResources/resources.json")));  // the same file again
    EXPECT_FALSE(Resources::add(dir.filePath(QStringLiteral("missing.json"))));
}

TEST(Resources, LoadMenuBuildsTheTreeThatTranslationRewrites)
{
    registerUiTestResources();
    // An unknown ID gives a null pointer, not an empty menu.
    EXPECT_EQ(loadMenu(999), nullptr);
    std::unique_ptr<Menu> bar = loadMenu(128);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->getMenuItemCount(), 3);
    EXPECT_EQ(bar->getMenuItemId(1), 32790u);
    EXPECT_EQ(bar->getMenuString(32790, MF_BYCOMMAND), QStringLiteral("锁定(&L)"));
    Menu* system = bar->getSubMenu(0);
    ASSERT_NE(system, nullptr);
    // The separator at position 1 counts as an item, so positions after it are shifted by one.
    ASSERT_EQ(system->getMenuItemCount(), 5);
    EXPECT_EQ(system->getMenuItemId(0), 32771u);
    EXPECT_EQ(system->getMenuState(1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(system->getMenuState(32772, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // Tests both bits at once: the item is neither greyed nor checked.
    EXPECT_EQ(system->getMenuState(32771, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), 0u);
    EXPECT_EQ(bar->getMenuState(32773, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);  // two levels down
    EXPECT_EQ(bar->getSubMenu(2)->getMenuString(57664, MF_BYCOMMAND), QStringLiteral("关于(&A)..."));

    // Each load is a menu of its own.
    bar->deleteMenu(32790, MF_BYCOMMAND);
    EXPECT_EQ(loadMenu(128)->getMenuItemCount(), 3);

    // The root and the initial language come before SetLang, which needs them to find the texts of
    // "demo".
    CLanguage2::setResourceRoot(QStringLiteral(TARVO_TEST_DIR "/tests/resources"));
    CLanguage2* lang = CLanguage2::instance();
    lang->SetInitLang(6, QStringLiteral("demo"));
    ASSERT_TRUE(lang->SetLang(1033));
    std::unique_ptr<Menu> english = loadMenu(128);
    // Rewrites the texts in the tree it is given; the menu ID tells it which texts to use.
    lang->TranslateMenu(*english, 128);
    struct Case {
        // An index or a command ID, depending on flags.
        unsigned position;
        unsigned flags;
        Menu* menu;
        QString text;
    };
    // Popups carry no ID, so they are reached by position, commands by ID from the top menu even
    // when they lie in a popup.
    const Case cases[] = {
        {0, MF_BYPOSITION, english.get(), "&System"},
        {32771, MF_BYCOMMAND, english.get(), "&Open"},
        {3, MF_BYPOSITION, english->getSubMenu(0), "&Recent files"},
        {2, MF_BYPOSITION, english.get(), "&Help"},
        {57664, MF_BYCOMMAND, english.get(), "&About..."},
        {32772, MF_BYCOMMAND, english.get(), QStringLiteral("导出(&E)")},  // no English text: the default stays
    };
    for (const Case& c : cases) EXPECT_EQ(c.menu->getMenuString(c.position, c.flags), c.text) << c.position;
    // The instance is shared by the whole process, so the default language and an empty root are
    // restored for tests that run later.
    lang->SetLang(CLanguage2::kDefaultLang);
    CLanguage2::setResourceRoot(QString());
}

TEST(Resources, LoadToolBarGivesImagesAndCommands)
{
    registerUiTestResources();
    // Here an unknown ID gives an empty optional.
    EXPECT_FALSE(loadToolBar(7).has_value());
    const std::optional<ToolBarResource> tb = loadToolBar(128);
    ASSERT_TRUE(tb.has_value());
    EXPECT_EQ(tb->id, 128);
    EXPECT_EQ(tb->imageSize, (Size{4, 4}));
    // A separator appears as command 0. It has no image, so these four entries go with three
    // images: 3 x 4 = 12 pixels of width below.
    EXPECT_EQ(tb->commands, (std::vector<unsigned>{32771, 0, 32772, 57664}));
    // Must hold before the pixels are read, as they would otherwise lie outside the picture.
    ASSERT_EQ(tb->picture.size(), QSize(12, 4));
    // One pixel from each image: x = 1 lies in the first (0 to 3), 5 in the second (4 to 7) and 10
    // in the third (8 to 11).
    EXPECT_EQ(QColor(tb->picture.pixel(1, 1)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(tb->picture.pixel(5, 2)), QColor(0, 160, 0));
    EXPECT_EQ(QColor(tb->picture.pixel(10, 3)), QColor(0, 0, 255));
    // A tool bar may do without a picture; its image size is still given.
    const std::optional<ToolBarResource> plain = loadToolBar(129);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->picture.isNull());
    EXPECT_EQ(plain->imageSize, (Size{16, 15}));
}

}  // namespace
