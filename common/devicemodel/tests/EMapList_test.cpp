// Electronic maps: loading, adding, re-picturing, renaming and deleting maps
// with their rows, pictures, tree items, icons and log entries, in a
// temporary map folder, with recording doubles of the frame's panes.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <regex>

#include "devicemodel/EMapList.h"
#include "devicemodel/TableText.h"
#include "devicemodel/tests/TableTestDb.h"

namespace devicemodel {
namespace {

namespace fs = std::filesystem;
using testing::TableTestDb;

// Map IDs in these tests are written as offsets from this value. The first map added to an empty
// table gets kBase + 1.
constexpr uint32_t kBase = EMapList::kFirstMapId;

struct FakeIcon : IMapIcon {
    // The list belongs to the view, not to the icon, so the view has to outlive the icons it hands
    // out.
    FakeIcon(std::vector<uint32_t>* list, uint32_t objectId) : destroyed(list), id(objectId) {}
    void DestroyIconWindow() override { destroyed->push_back(id); }
    std::vector<uint32_t>* destroyed;
    uint32_t id;
};

// The map view: icons from the map's EMapElementInfo rows.
struct FakeView : IMapView {
    void LoadMapIcons(EMapRecord& map) override
    {
        tarvo::store::Recordset rs;
        // A failed ASSERT returns from this function only, so the map is left without icons and
        // the calling code runs on.
        ASSERT_EQ(tarvo::store::OpenRecordset(*conn, rs, "SELECT * FROM [EMapElementInfo] WHERE [ParentMapID] = ?",
                                              {static_cast<int32_t>(map.ID)}),
                  1);
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
            auto id = static_cast<uint32_t>(rs.GetField("LinkObjID").AsInt32());
            map.icons.emplace(id, std::make_unique<FakeIcon>(&destroyedIcons, id));
        }
    }
    void ShowMap(EMapRecord& map, int skip, int fit) override
    {
        shows.push_back({map.ID, skip, fit});
        // Only a pointer to the list's record is kept. It has to be cleared before that record is
        // deleted, which is why the deletion tests count the calls of ClearMap.
        shown = &map;
    }
    void ClearMap() override
    {
        ++clears;
        shown = nullptr;
    }
    EMapRecord* ShownMap() override { return shown; }

    struct Show {
        uint32_t id;
        int skip, fit;
        // Lets EXPECT_EQ compare whole vectors of Show, so a missing, extra or reordered display
        // fails as well as a wrong argument.
        bool operator==(const Show&) const = default;
    };
    tarvo::store::ConnectionHandle* conn = nullptr;
    std::vector<Show> shows;
    std::vector<uint32_t> destroyedIcons;
    EMapRecord* shown = nullptr;
    int clears = 0;
};

// The map tree: items in insertion order; children by parent ID.
struct FakeTree : IMapTree {
    void AddMapItem(EMapRecord& map, EMapRecord* parent) override
    {
        EXPECT_EQ(map.parentID, parent ? parent->ID : 0u);
        // Counting up before the assignment makes the first item 1, so a treeItem of 0 still means
        // that the map was never put into the tree.
        map.treeItem = ++lastItem;
        items.push_back(&map);
    }
    void DeleteMapItem(EMapRecord& map) override
    {
        // The ID is read from the record, so the item has to be deleted while its record still
        // exists.
        deleted.push_back(map.ID);
        std::erase(items, &map);
    }
    void SetMapText(EMapRecord& map, const std::u16string& text) override { texts[map.ID] = text; }
    // Together with NextSiblingMap this walks one level of the tree. With items 1, 5, 2, 3, 4,
    // where 2 and 3 lie under 1 and 4 under 2, the first child of 1 is 2, its next sibling is 3,
    // and then comes null.
    EMapRecord* FirstChildMap(EMapRecord& map) override
    {
        for (EMapRecord* r : items)
            if (r->parentID == map.ID) return r;
        return nullptr;
    }
    EMapRecord* NextSiblingMap(EMapRecord& map) override
    {
        // The map must still be in items, since the loop steps on from its position. A walk that
        // deletes as it goes therefore has to fetch the next sibling before it deletes the current
        // item.
        auto it = std::find(items.begin(), items.end(), &map);
        for (++it; it != items.end(); ++it)
            if ((*it)->parentID == map.parentID) return *it;
        return nullptr;
    }
    std::vector<EMapRecord*> items;
    std::vector<uint32_t> deleted;
    std::map<uint32_t, std::u16string> texts;
    uintptr_t lastItem = 0;
};

struct FakeLog : IOperationLog {
    std::u16string LoggedInUser() override { return u"admin"; }
    void WriteOperationLog(const OperationLogRecord& entry, int mailKind) override
    {
        // The user and mail kind are checked here for each entry, so the tests themselves compare
        // only the detail texts.
        EXPECT_EQ(entry.user, u"admin");
        EXPECT_EQ(mailKind, 8);
        details.push_back(entry.detail);
    }
    std::vector<std::u16string> details;
};

struct FakeMessages : IMessageBox {
    void ShowMessage(const std::u16string& text) override { shown.push_back(text); }
    std::vector<std::u16string> shown;
};

struct FakeTexts : ITextSource {
    std::u16string TranslateString(int id) override
    {
        // The text for 154 ends in a space and those for 156, 186 and 187 do not. That is why the
        // expected log entry for an added map has two spaces after the verb and the others have
        // one.
        switch (id) {
        case 130: return u"电子地图";
        case 154: return u"添加 ";
        case 156: return u"删除";
        case 186: return u"重新加载";
        case 187: return u"重新命名";
        case 235: return u"操作数据库失败";
        case 278: return u"复制文件失败";
        case 330: return u"添加地图失败";
        }
        // An ID without a case gives a visible mark, so an unexpected text shows up in the
        // compared message or log entry.
        return u"?";
    }
};

class EMapListTest : public TableTestDb {
protected:
    void SetUp() override
    {
        TableTestDb::SetUp();
        // Only the path is set and the folder is not created, so a test that inserts no picture
        // starts without a map folder and the first add has to make it.
        m_mapDir = m_root / "Map";
        m_sources = m_root / "pictures";
        fs::create_directories(m_sources);
        m_view.conn = &m_conn;
        MakeList();
    }
    void MakeList()
    {
        // The old list is destroyed before the new one is built, so two lists are not attached to
        // the same doubles at once.
        m_list.reset();
        m_list = std::make_unique<EMapList>(EMapServices{&m_tree, &m_view, &m_log, &m_messages, &m_texts}, m_conn,
                                            m_mapDir, m_root / "config.ini");
    }
    // A picture file to add, with some bytes.
    std::u16string Picture(const std::string& name)
    {
        fs::path p = m_sources / name;
        // The unnamed stream is closed at the end of the statement, so the bytes are in the file
        // before its path is handed out. They differ from the "stored" that InsertMap writes.
        std::ofstream(p) << "picture " << name;
        return WideFromUtf8(p.string());
    }
    void InsertMap(uint32_t id, uint32_t parent, const std::string& picture, const std::string& name)
    {
        Exec("INSERT INTO [EMapInfo] ([ID], [ParentID], [OrgName], [GiveName]) VALUES (?, ?, ?, ?)",
             {static_cast<int32_t>(id), static_cast<int32_t>(parent), picture, name});
        // A name with a slash gets a row but no file, because writing it would put a file outside
        // the map folder.
        if (!picture.empty() && picture.find('/') == std::string::npos) {
            fs::create_directories(m_mapDir);
            std::ofstream(m_mapDir / picture) << "stored";
        }
    }
    void InsertIcon(uint32_t mapId, uint32_t objectId)
    {
        Exec("INSERT INTO [EMapElementInfo] ([ParentMapID], [LinkObjID]) VALUES (?, ?)",
             {static_cast<int32_t>(mapId), static_cast<int32_t>(objectId)});
    }
    // Loads and puts the records into the tree, as the frame does at start.
    void Load()
    {
        ASSERT_EQ(m_list->LoadEMaps(), 1);
        // The items are filled in directly and not through AddMapItem, so loaded records keep
        // their treeItem and the parent check does not run for them.
        for (auto& r : m_list->Records()) m_tree.items.push_back(r.get());
    }
    EMapRecord* Find(uint32_t id)
    {
        for (auto& r : m_list->Records())
            if (r->ID == id) return r.get();
        return nullptr;
    }
    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream f(path);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    size_t PicturesInMapDir()
    {
        // Iterating over a folder that does not exist would throw, so a missing folder counts as
        // no pictures. Every entry is counted, so a leftover temporary file would show as well.
        if (!fs::exists(m_mapDir)) return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_mapDir), fs::directory_iterator()));
    }

    fs::path m_mapDir, m_sources;
    FakeView m_view;
    FakeTree m_tree;
    FakeLog m_log;
    FakeMessages m_messages;
    FakeTexts m_texts;
    // Declared last and so destroyed first, while the doubles it points to still exist.
    std::unique_ptr<EMapList> m_list;
};

TEST_F(EMapListTest, FirstMapOfAnEmptyInstallation)
{
    Load();
    EXPECT_TRUE(m_list->Records().empty());
    ASSERT_EQ(m_list->OnAddEMap(nullptr, Picture("floor one.jpg")), 1);
    EMapRecord* map = Find(kBase + 1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->displayName, u"floor one");
    EXPECT_EQ(map->parentID, 0u);
    EXPECT_NE(map->treeItem, 0u);
    EXPECT_EQ(map->pictureName.substr(map->pictureName.size() - 4), u".jpg");
    std::string picture;
    ASSERT_TRUE(Utf8FromWide(map->pictureName, picture));
    EXPECT_TRUE(fs::exists(m_mapDir / picture));
    EXPECT_EQ(Dump("SELECT [ID], [ParentID], [GiveName] FROM [EMapInfo]"),
              std::to_string(kBase + 1) + "|0|floor one\n");
    // Adding a map shows it with both arguments 0, whereas replacing a picture shows it with fit
    // 1.
    EXPECT_EQ(m_view.shows, (std::vector<FakeView::Show>{{kBase + 1, 0, 0}}));
    EXPECT_EQ(m_log.details, (std::vector<std::u16string>{u"添加  电子地图 \"floor one\""}));
}

TEST_F(EMapListTest, LoadRaisesTheCounterLoadsIconsAndShowsTheConfiguredMap)
{
    // The highest ID comes first and the last one inserted is lower. The map added below must get
    // kBase + 7, one above the highest, and not a number taken from the last row or the row count.
    InsertMap(kBase + 6, 0, "a-1.jpg", "six");
    InsertMap(kBase + 3, kBase + 6, "a-2.gif", "it's three");
    InsertMap(kBase + 4, 0, "../../outside.jpg", "bad picture");
    InsertIcon(kBase + 3, 40);
    InsertIcon(kBase + 3, 50);
    // SetUp has already built the list by now, so the setting must be read when LoadEMaps runs,
    // not in the constructor.
    std::ofstream(m_root / "config.ini") << "[EMAP]\nshow map id=" << (kBase + 3) << "\n";
    Load();
    ASSERT_EQ(m_list->Records().size(), 3u);
    EXPECT_EQ(Find(kBase + 3)->displayName, u"it's three");
    EXPECT_EQ(Find(kBase + 3)->icons.size(), 2u);
    // The row's picture name leads out of the map folder. The map is still loaded, but with an
    // empty name, so later work on its picture cannot reach the outside file.
    EXPECT_EQ(Find(kBase + 4)->pictureName, u"");
    EXPECT_EQ(m_view.shows, (std::vector<FakeView::Show>{{kBase + 3, 0, 0}}));

    ASSERT_EQ(m_list->OnAddEMap(Find(kBase + 6), Picture("sub.bmp")), 1);
    EXPECT_NE(Find(kBase + 7), nullptr);
    EXPECT_EQ(Find(kBase + 7)->parentID, kBase + 6);
}

TEST_F(EMapListTest, PictureWithoutDotGivesEmptyNameAndKeepsTheWholeFileName)
{
    Load();
    ASSERT_EQ(m_list->OnAddEMap(nullptr, Picture("plan")), 1);
    EMapRecord* map = Find(kBase + 1);
    // The display name is the part of the file name before the dot, so "floor one.jpg" gives
    // "floor one" and a name without a dot gives an empty text.
    EXPECT_EQ(map->displayName, u"");
    // "<tick count hex>-<random hex>plan"
    std::string picture;
    ASSERT_TRUE(Utf8FromWide(map->pictureName, picture));
    EXPECT_TRUE(std::regex_match(picture, std::regex("[0-9a-f]+-[0-9a-f]+plan"))) << picture;
}

TEST_F(EMapListTest, FailedAddLeavesNoRowRecordItemOrPicture)
{
    Load();
    // The copy fails: the source does not exist.
    EXPECT_EQ(m_list->OnAddEMap(nullptr, WideFromUtf8((m_sources / "missing.jpg").string())), 0);
    // The insert fails: the file refuses it.
    Exec("CREATE TRIGGER refuse BEFORE INSERT ON EMapInfo BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // The source exists this time and only the row is refused, so the empty folder checked below
    // means that no copied picture stays behind.
    EXPECT_EQ(m_list->OnAddEMap(nullptr, Picture("floor.jpg")), 0);

    EXPECT_TRUE(m_list->Records().empty());
    EXPECT_TRUE(m_tree.items.empty());
    EXPECT_EQ(PicturesInMapDir(), 0u);
    EXPECT_EQ(Dump("SELECT * FROM [EMapInfo]"), "");
    // Both failures give the same message, and each is reported once.
    EXPECT_EQ(m_messages.shown, (std::vector<std::u16string>{u"添加地图失败", u"添加地图失败"}));
    EXPECT_TRUE(m_log.details.empty());
    // The failed attempts used up no ID.
    Exec("DROP TRIGGER refuse");
    ASSERT_EQ(m_list->OnAddEMap(nullptr, Picture("floor.jpg")), 1);
    EXPECT_NE(Find(kBase + 1), nullptr);
}

TEST_F(EMapListTest, NewPictureReplacesTheOldOneOrChangesNothing)
{
    InsertMap(kBase + 1, 0, "old.jpg", "hall");
    Load();
    EMapRecord* map = Find(kBase + 1);
    const std::string row = Dump("SELECT * FROM [EMapInfo]");

    // Without a map the call returns 0 and shows nothing. The message list checked below holds
    // only the two later failures.
    EXPECT_EQ(m_list->OnChangeEMapPicture(nullptr, Picture("new.gif")), 0);

    // Copy fails.
    EXPECT_EQ(m_list->OnChangeEMapPicture(map, WideFromUtf8((m_sources / "missing.gif").string())), 0);
    // Update fails.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON EMapInfo BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    EXPECT_EQ(m_list->OnChangeEMapPicture(map, Picture("new.gif")), 0);
    EXPECT_EQ(m_messages.shown, (std::vector<std::u16string>{u"复制文件失败", u"操作数据库失败"}));
    EXPECT_EQ(map->pictureName, u"old.jpg");
    // The whole row is compared with the one dumped before the attempts, so a partial update would
    // be noticed too.
    EXPECT_EQ(Dump("SELECT * FROM [EMapInfo]"), row);
    EXPECT_EQ(PicturesInMapDir(), 1u);  // only the old picture

    Exec("DROP TRIGGER refuse");
    ASSERT_EQ(m_list->OnChangeEMapPicture(map, Picture("new.gif")), 1);
    EXPECT_NE(map->pictureName, u"old.jpg");
    EXPECT_EQ(map->pictureName.substr(map->pictureName.size() - 4), u".gif");
    // The old file goes only after a successful change. After the refused update above it was
    // still the one picture in the folder.
    EXPECT_FALSE(fs::exists(m_mapDir / "old.jpg"));
    EXPECT_EQ(PicturesInMapDir(), 1u);
    std::string stored;
    ASSERT_TRUE(Utf8FromWide(map->pictureName, stored));
    EXPECT_EQ(Dump("SELECT [OrgName], [GiveName] FROM [EMapInfo]"), stored + "|hall\n");
    EXPECT_EQ(m_view.shows.back(), (FakeView::Show{kBase + 1, 0, 1}));
    EXPECT_EQ(m_log.details, (std::vector<std::u16string>{u"重新加载 电子地图 \"hall\""}));
}

TEST_F(EMapListTest, RenameStoresTheNameOrKeepsTheOld)
{
    InsertMap(kBase + 1, 0, "a.jpg", "hall");
    Load();
    EMapRecord* map = Find(kBase + 1);
    EXPECT_EQ(m_list->OnRenameEMap(nullptr, u"x"), 0);

    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON EMapInfo BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    EXPECT_EQ(m_list->OnRenameEMap(map, u"lobby"), 0);
    EXPECT_EQ(map->displayName, u"hall");
    // The refused rename must set the tree text back to the old name. Without a SetMapText call
    // this lookup would give an empty text and fail.
    EXPECT_EQ(m_tree.texts[kBase + 1], u"hall");
    Exec("DROP TRIGGER refuse");

    // The apostrophe would end a quoted SQL literal, so this name is stored whole only if it is
    // bound or escaped.
    ASSERT_EQ(m_list->OnRenameEMap(map, u"O'Brien's lobby"), 1);
    Reopen();
    EXPECT_EQ(Dump("SELECT [GiveName] FROM [EMapInfo]"), "O'Brien's lobby\n");
    EXPECT_EQ(m_log.details, (std::vector<std::u16string>{u"重新命名 电子地图 \"O'Brien's lobby\""}));
}

TEST_F(EMapListTest, DeletingAMapDeletesItsSubMapsAndLeavesItsNeighbours)
{
    // 1 ─┬─ 2 ── 4
    //    └─ 3
    // 5 (a neighbour at the top)
    InsertMap(kBase + 1, 0, "p1.jpg", "one");
    InsertMap(kBase + 5, 0, "p5.jpg", "five");
    InsertMap(kBase + 2, kBase + 1, "p2.jpg", "two");
    InsertMap(kBase + 3, kBase + 1, "p3.jpg", "three");
    InsertMap(kBase + 4, kBase + 2, "p4.jpg", "four");
    // Each map gets one icon, with objects 101 to 105 for maps 1 to 5. After the deletion only
    // 105, on the neighbour, may be left.
    for (uint32_t m = 1; m <= 5; ++m) InsertIcon(kBase + m, 100 + m);
    Load();
    // The map on display is the grandchild, not the one being deleted. The view must be cleared
    // even so, and only once for the whole tree.
    m_view.shown = Find(kBase + 4);

    ASSERT_EQ(m_list->OnDeleteEMap(Find(kBase + 1)), 1);
    EXPECT_EQ(m_view.clears, 1);
    ASSERT_EQ(m_list->Records().size(), 1u);
    EXPECT_EQ(m_list->Records().front()->ID, kBase + 5);
    EXPECT_EQ(Dump("SELECT [ID] FROM [EMapInfo]"), std::to_string(kBase + 5) + "\n");
    EXPECT_EQ(Dump("SELECT [LinkObjID] FROM [EMapElementInfo]"), "105\n");
    EXPECT_EQ(PicturesInMapDir(), 1u);
    EXPECT_TRUE(fs::exists(m_mapDir / "p5.jpg"));
    EXPECT_EQ(m_tree.deleted.size(), 4u);
    EXPECT_EQ(m_view.destroyedIcons.size(), 4u);
    EXPECT_EQ(m_log.details.size(), 4u);
    // The entry for the top map is written last, after those of its sub-maps.
    EXPECT_EQ(m_log.details.back(), u"删除 电子地图 \"one\"");

    EXPECT_EQ(m_list->OnDeleteEMap(nullptr), 0);
    EXPECT_EQ(m_list->OnShowEMap(nullptr), 0);
}

// A refused row anywhere in the tree of maps: no row, icon, record, tree
// item or picture goes, and the operator is told.
TEST_F(EMapListTest, ARefusedDeletionKeepsEveryMapItsRowsAndPictures)
{
    InsertMap(kBase + 1, 0, "p1.jpg", "one");
    InsertMap(kBase + 2, kBase + 1, "p2.jpg", "two");
    InsertMap(kBase + 3, kBase + 2, "p3.jpg", "three");
    for (uint32_t m = 1; m <= 3; ++m) InsertIcon(kBase + m, 100 + m);
    Load();
    m_view.shown = Find(kBase + 3);
    const std::string maps = Dump("SELECT * FROM [EMapInfo] ORDER BY [ID]");
    const std::string icons = Dump("SELECT * FROM [EMapElementInfo] ORDER BY [LinkObjID]");
    // One trigger refuses the row of the top map, the other the icon row of the deepest one,
    // object 103 on map 3. Wherever the deletion starts, rows already deleted for other maps have
    // to come back.
    for (const std::string& trigger :
         std::vector<std::string>{"BEFORE DELETE ON EMapInfo WHEN OLD.ID = " + std::to_string(kBase + 1),
                                  "BEFORE DELETE ON EMapElementInfo WHEN OLD.LinkObjID = 103"}) {
        SCOPED_TRACE(trigger);
        Exec("CREATE TRIGGER refuse " + trigger + " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
        m_messages.shown.clear();
        EXPECT_EQ(m_list->OnDeleteEMap(Find(kBase + 1)), 0);
        EXPECT_EQ(m_messages.shown, (std::vector<std::u16string>{u"操作数据库失败"}));
        EXPECT_EQ(Dump("SELECT * FROM [EMapInfo] ORDER BY [ID]"), maps);
        EXPECT_EQ(Dump("SELECT * FROM [EMapElementInfo] ORDER BY [LinkObjID]"), icons);
        EXPECT_EQ(m_list->Records().size(), 3u);
        EXPECT_EQ(Find(kBase + 3)->icons.size(), 1u);
        EXPECT_EQ(PicturesInMapDir(), 3u);
        EXPECT_TRUE(m_tree.deleted.empty());
        // Map 3 is on display and belongs to the tree, so a count of 0 shows that the view is left
        // alone until the rows are known to be gone.
        EXPECT_EQ(m_view.clears, 0);
        EXPECT_TRUE(m_log.details.empty());
        Exec("DROP TRIGGER refuse");
    }
    // The same list then deletes the tree once nothing refuses, so the failed attempts left its
    // records and tree items usable.
    ASSERT_EQ(m_list->OnDeleteEMap(Find(kBase + 1)), 1);
    EXPECT_TRUE(m_list->Records().empty());
    EXPECT_EQ(PicturesInMapDir(), 0u);
}

// A copy cut short (here by the file size limit) leaves no file at all,
// neither under the picture's name nor under a temporary one.
TEST_F(EMapListTest, ACopyCutShortLeavesNoFile)
{
    const fs::path source = m_sources / "large.jpg";
    // 256 KiB against the 16 KiB limit set below, so the copy fails after part of the file has
    // been written and not at the start.
    std::ofstream(source) << std::string(256 * 1024, 'p');
    fs::create_directories(m_mapDir);
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
    // an error that the copy can handle.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int copied = m_list->CopyMapPicture(source, u"cut.jpg");
    ::setrlimit(RLIMIT_FSIZE, &before);
    // The limit and the signal action hold for the whole process, so both are put back before
    // anything is checked and before the second copy, which needs the full size.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(PicturesInMapDir(), 0u);
    // An existing name is refused, as the next test shows, so success under the same name also
    // proves that the cut copy left nothing there.
    EXPECT_EQ(m_list->CopyMapPicture(source, u"cut.jpg"), 1);
    EXPECT_EQ(fs::file_size(m_mapDir / "cut.jpg"), 256u * 1024u);
    EXPECT_EQ(PicturesInMapDir(), 1u);
}

TEST_F(EMapListTest, PictureCopiesStayInTheMapFolderAndReplaceNothing)
{
    const std::u16string source = Picture("source.jpg");
    fs::create_directories(m_mapDir);
    std::ofstream(m_mapDir / "taken.jpg") << "earlier";
    struct Case {
        std::u16string name;
        int copied;
    };
    // Only the first name is new and plain. The others are taken, lead out of the folder, contain
    // a separator or are empty. The backslash is refused too, although POSIX systems allow it in a
    // file name.
    const Case cases[] = {
        {u"1a-2b.jpg", 1},
        {u"taken.jpg", 0},
        {u"../escape.jpg", 0},
        {u"sub\\x.jpg", 0},
        {u"..", 0},
        {u"", 0},
    };
    // The source path is narrowed one unit at a time, which keeps the text only while it is ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(m_list->CopyMapPicture(fs::path(std::string(source.begin(), source.end())), c.name), c.copied)
            << std::string(c.name.begin(), c.name.end());
    EXPECT_EQ(ReadFile(m_mapDir / "taken.jpg"), "earlier");
    EXPECT_EQ(ReadFile(m_mapDir / "1a-2b.jpg"), "picture source.jpg");
    // From the map folder, "../escape.jpg" would land directly in m_root.
    EXPECT_FALSE(fs::exists(m_root / "escape.jpg"));
    EXPECT_EQ(PicturesInMapDir(), 2u);
}

TEST_F(EMapListTest, LinkedIconsGoWithTheirDevice)
{
    InsertMap(kBase + 1, 0, "p1.jpg", "one");
    InsertMap(kBase + 2, 0, "p2.jpg", "two");
    // Object 70 has an icon on both maps, and 80 is on the second map only, so it must survive.
    InsertIcon(kBase + 1, 70);
    InsertIcon(kBase + 2, 70);
    InsertIcon(kBase + 2, 80);
    Load();
    m_list->DeleteLinkedEMapIcons(70);
    EXPECT_EQ(Dump("SELECT [LinkObjID] FROM [EMapElementInfo]"), "80\n");
    // The rows for object 70 go from both maps, but only one icon window is destroyed, the one on
    // the first map.
    EXPECT_EQ(m_view.destroyedIcons, std::vector<uint32_t>{70});
    EXPECT_TRUE(Find(kBase + 1)->icons.empty());
    // Only the first map with an icon is searched.
    EXPECT_EQ(Find(kBase + 2)->icons.size(), 2u);
}

}  // namespace
}  // namespace devicemodel
