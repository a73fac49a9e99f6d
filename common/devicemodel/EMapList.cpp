/*
 * Keeps map records, their database rows, the picture files, the map tree and the map view in
 * step. Adding a map or changing its picture goes through StoreWithPicture, which writes the row
 * in a transaction, copies the file and then commits; record, tree and view follow only after
 * that. Deletion also commits the rows first and removes the picture files last. The list owns the
 * records, and each one stores its own list position so that it can be erased without a search.
 * LoadEMaps has to run before a map is added, because it raises the ID counter to the highest
 * stored ID.
 */
#include "devicemodel/EMapList.h"

#include "devicemodel/TableText.h"
#include "devicemodel/TableTransaction.h"
#include "log/Log.h"
#include "profile/Profile.h"

#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace devicemodel {

namespace fs = std::filesystem;
using tarvo::store::DbParams;
using tarvo::store::DebugOutput;
using tarvo::store::ExecuteSql;

namespace {

// Texts of the Client's string table.
enum : int {
    kTextEMap = 130,
    kTextAdd = 154,
    kTextDelete = 156,
    kTextNewPicture = 186,
    kTextRename = 187,
    kTextDatabaseFailed = 235,
    kTextCopyFailed = 278,
    kTextAddMapFailed = 330,
};

constexpr size_t kMaxNameChars = 240;
constexpr int kMailKindEMap = 8;

// Text that cannot be converted becomes an empty string, never a partly converted one.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    if (!Utf8FromWide(text, out)) out.clear();
    return out;
}

// A name that stays inside its folder: no separator, not "." or "..".
bool IsPlainFileName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..") return false;
    // The NUL test is needed because a path ends at its first NUL when it reaches the system as a
    // C string, so the file touched would not be the one named.
    return name.find_first_of(u"/\\", 0) == std::u16string::npos && name.find(u'\0') == std::u16string::npos;
}

// The part of a path after its last separator ("\" or "/").
std::u16string FileNameOf(const std::u16string& path)
{
    size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// IDs are unsigned in memory but signed in the database. The cast keeps the bits, and LoadEMaps
// casts them back.
int32_t Column(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

EMapList::EMapList(const EMapServices& services, tarvo::store::ConnectionHandle conn, fs::path mapDir,
                   fs::path configFile)
    : m_services(services), m_conn(std::move(conn)), m_mapDir(std::move(mapDir)), m_configFile(std::move(configFile)) {}

// FreeEMaps calls into the map view, so the view has to outlive this list.
EMapList::~EMapList() { FreeEMaps(); }

void EMapList::Message(int textId)
{
    if (m_services.messages) m_services.messages->ShowMessage(m_services.texts->TranslateString(textId));
}

// The detail is the operation text, the e-map text and the name in quotes. With the texts A and B
// and a map called floor it reads: A B "floor".
void EMapList::Log(int operationTextId, const std::u16string& name)
{
    OperationLogRecord entry;
    entry.time = static_cast<int64_t>(std::time(nullptr));
    entry.user = m_services.log->LoggedInUser();
    entry.operation = m_services.texts->TranslateString(operationTextId);
    entry.detail = entry.operation + u" " + m_services.texts->TranslateString(kTextEMap) + u" \"" + name + u"\"";
    m_services.log->WriteOperationLog(entry, kMailKindEMap);
}

fs::path EMapList::PicturePath(const std::u16string& pictureName) const
{
    return m_mapDir / fs::path(Utf8(pictureName));
}

// The name check matters for more than separators: LoadEMaps leaves an empty name when it drops a
// bad one, and PicturePath would then give the map folder itself. Removal errors are ignored, so
// at worst an unused file stays behind.
void EMapList::RemovePicture(const std::u16string& pictureName) const
{
    if (!IsPlainFileName(pictureName)) return;
    std::error_code ec;
    fs::remove(PicturePath(pictureName), ec);
}

// Builds the name from a millisecond tick count and a random number, both in hex: ticks 4096,
// random 255 and ".png" give "1000-ff.png". The tick count wraps after about 49 days, so a name
// could come up twice; CopyMapPicture then fails and keeps the existing file.
std::u16string EMapList::NewPictureName(const std::u16string& extension) const
{
    auto ticks = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    char head[32];
    std::snprintf(head, sizeof head, "%x-%x", static_cast<unsigned>(ticks), static_cast<unsigned>(std::rand()));
    return WideFromUtf8(head) + extension;
}

int EMapList::CopyMapPicture(const fs::path& source, const std::u16string& pictureName) const
{
    if (!IsPlainFileName(pictureName)) return 0;
    std::error_code ec;
    // An error here is not checked, because without the folder the copy below fails and reports
    // its own error.
    fs::create_directories(m_mapDir, ec);
    const fs::path target = PicturePath(pictureName);
    const fs::path staged = target.string() + ".part";
    // Whole or not at all: the copy goes to a temporary name first and is
    // linked to its own only when complete (a link never replaces a file).
    bool copied = fs::copy_file(source, staged, fs::copy_options::overwrite_existing, ec);
    if (copied && ::link(staged.c_str(), target.c_str()) != 0) {
        // errno is saved at once, before the removal below can change it.
        ec.assign(errno, std::generic_category());
        copied = false;
    }
    std::error_code ignored;
    // Needed in both cases: after a successful link the file has two names and only the temporary
    // one goes, and after a failure this clears what was copied.
    fs::remove(staged, ignored);
    // The global Log has to be qualified, since the plain name would find the member function Log
    // inside this class.
    if (!copied) ::Log("Client: cannot copy the map picture %s: %s", source.c_str(), ec.message().c_str());
    return copied ? 1 : 0;
}

bool EMapList::StoreWithPicture(const std::string& sql, const DbParams& params, const fs::path& source,
                                const std::u16string& pictureName, int& failure)
{
    // The row is written before the copy because an uncommitted row can be taken back simply by
    // leaving the function, so a statement that fails costs no file work.
    TableTransaction tx(m_conn);
    if (!tx.Execute(sql, params)) {
        ::Log("Client: the map row could not be written: %s", tx.Error().c_str());
        failure = kTextDatabaseFailed;
        return false;
    }
    if (!CopyMapPicture(source, pictureName)) {
        failure = kTextCopyFailed;
        return false;  // the row rolls back
    }
    if (!tx.Commit()) {
        ::Log("Client: the map row could not be written: %s", tx.Error().c_str());
        // The copy is already complete under its final name, and without the row nothing would
        // refer to it.
        RemovePicture(pictureName);
        failure = kTextDatabaseFailed;
        return false;
    }
    return true;
}

int EMapList::LoadEMaps()
{
    const int showId = GetPrivateProfileInt("EMAP", "show map id", 0, m_configFile);
    tarvo::store::Recordset rs;
    // A map added by OnAddEMap has a higher ID than its parent, so sorting by ParentID puts each
    // such map before its sub-maps.
    if (!tarvo::store::OpenRecordset(m_conn, rs, "SELECT * FROM [EMapInfo] ORDER BY [ParentID] ASC")) {
        Message(kTextDatabaseFailed);
        return 0;
    }
    EMapRecord* shown = nullptr;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        auto rec = std::make_unique<EMapRecord>();
        rec->ID = static_cast<uint32_t>(rs.GetField("ID").AsInt32());
        // The counter only rises. It starts at 1073741824, so lower stored IDs leave it alone,
        // while a stored 1073741830 makes the next new map 1073741831.
        if (rec->ID >= m_idCounter) m_idCounter = rec->ID;
        rec->parentID = static_cast<uint32_t>(rs.GetField("ParentID").AsInt32());
        rec->pictureName = WideFromUtf8(rs.GetField("OrgName").ToText());
        if (!IsPlainFileName(rec->pictureName)) {
            DebugOutput("map " + std::to_string(rec->ID) + ": picture name is not a file name of the map folder");
            rec->pictureName.clear();
        }
        rec->displayName = WideFromUtf8(rs.GetField("GiveName").ToText());
        if (rec->ID == static_cast<uint32_t>(showId)) shown = rec.get();
        // The raw pointer is taken before the move, which leaves rec empty.
        EMapRecord* p = rec.get();
        m_records.push_back(std::move(rec));
        p->position = std::prev(m_records.end());
        m_services.view->LoadMapIcons(*p);
    }
    rs.Close();
    // Shown only after the loop, when the records and their icons are loaded. With no configured
    // ID showId is 0, which is below the IDs that OnAddEMap gives out.
    if (shown) m_services.view->ShowMap(*shown, 0, 0);
    return 1;
}

void EMapList::FreeEMaps()
{
    // The view lets go of the map it shows before the records go.
    if (m_services.view && m_services.view->ShownMap()) m_services.view->ClearMap();
    m_records.clear();
}

intptr_t EMapList::OnAddEMap(EMapRecord* parent, const std::u16string& picturePath)
{
    std::u16string fileName = FileNameOf(picturePath);
    // Cuts from the front so that the extension survives: a name of 250 characters loses its first
    // 10.
    if (fileName.size() > kMaxNameChars) fileName = fileName.substr(fileName.size() - kMaxNameChars);
    size_t dot = fileName.rfind(u'.');

    auto rec = std::make_unique<EMapRecord>();
    rec->ID = m_idCounter + 1;
    rec->parentID = parent ? parent->ID : 0;
    // For "C:\maps\floor.png" the display name is "floor" and the stored picture name ends in
    // ".png".
    rec->displayName = dot == std::u16string::npos ? std::u16string() : fileName.substr(0, dot);
    rec->pictureName = NewPictureName(dot == std::u16string::npos ? fileName : fileName.substr(dot));

    int failure = 0;
    if (!StoreWithPicture("INSERT INTO [EMapInfo] ([ID], [ParentID], [OrgName], [GiveName]) VALUES (?, ?, ?, ?)",
                          {Column(rec->ID), Column(rec->parentID), Utf8(rec->pictureName), Utf8(rec->displayName)},
                          fs::path(Utf8(picturePath)), rec->pictureName, failure)) {
        Message(kTextAddMapFailed);
        return 0;
    }
    // The counter moves only after the commit, so a failed add uses up no ID.
    m_idCounter = rec->ID;
    EMapRecord* p = rec.get();
    m_services.tree->AddMapItem(*p, parent);
    m_records.push_back(std::move(rec));
    p->position = std::prev(m_records.end());
    m_services.view->ShowMap(*p, 0, 0);
    Log(kTextAdd, p->displayName);
    return 1;
}

intptr_t EMapList::OnChangeEMapPicture(EMapRecord* map, const std::u16string& picturePath)
{
    if (!map) return 0;
    std::u16string fileName = FileNameOf(picturePath);
    size_t dot = fileName.rfind(u'.');
    std::u16string extension = dot == std::u16string::npos ? std::u16string() : fileName.substr(dot);
    if (extension.size() > kMaxNameChars) extension.resize(kMaxNameChars);
    // The new picture gets a name of its own, so the old file stays usable until the row is
    // committed.
    const std::u16string newName = NewPictureName(extension);

    int failure = 0;
    if (!StoreWithPicture("UPDATE [EMapInfo] SET [GiveName] = ?, [OrgName] = ? WHERE [ID] = ?",
                          {Utf8(map->displayName), Utf8(newName), Column(map->ID)}, fs::path(Utf8(picturePath)),
                          newName, failure)) {
        Message(failure);
        return 0;
    }
    const std::u16string oldName = map->pictureName;
    map->pictureName = newName;
    // The view switches to the new picture before the old file is removed.
    m_services.view->ShowMap(*map, 0, 1);
    RemovePicture(oldName);
    Log(kTextNewPicture, map->displayName);
    return 1;
}

intptr_t EMapList::OnRenameEMap(EMapRecord* map, const std::u16string& name)
{
    if (!map) return 0;
    if (!ExecuteSql(m_conn, "UPDATE [EMapInfo] SET [GiveName] = ? WHERE [ID] = ?", {Utf8(name), Column(map->ID)})) {
        // Puts the record's name back into the tree item, whatever text the item holds by now.
        m_services.tree->SetMapText(*map, map->displayName);
        Message(kTextDatabaseFailed);
        return 0;
    }
    map->displayName = name;
    m_services.view->ShowMap(*map, 0, 1);
    Log(kTextRename, name);
    return 1;
}

intptr_t EMapList::OnDeleteEMap(EMapRecord* map)
{
    if (!map) return 0;
    return DeleteEMap(map) ? 1 : 0;
}

intptr_t EMapList::OnShowEMap(EMapRecord* map)
{
    if (!map) return 0;
    m_services.view->ShowMap(*map, 0, 0);
    return 1;
}

// Walks the tree's items, not parentID. For a map A with sub-map B, which holds C, the order is C,
// B, A, so DeleteEMap never removes a tree item before the items below it.
void EMapList::CollectSubMaps(EMapRecord& map, std::vector<EMapRecord*>& maps)
{
    for (EMapRecord* child = m_services.tree->FirstChildMap(map); child; child = m_services.tree->NextSiblingMap(*child))
        CollectSubMaps(*child, maps);
    maps.push_back(&map);
}

bool EMapList::DeleteEMap(EMapRecord* map)
{
    std::vector<EMapRecord*> maps;  // sub-maps before the maps that hold them
    CollectSubMaps(*map, maps);
    {
        TableTransaction tx(m_conn);
        for (const EMapRecord* m : maps) {
            tx.Execute("DELETE FROM [EMapElementInfo] WHERE [ParentMapID] = ?", {Column(m->ID)});
            tx.Execute("DELETE FROM [EMapInfo] WHERE [ID] = ?", {Column(m->ID)});
        }
        // Up to here only rows are affected; memory, tree and files change only after the commit
        // succeeds.
        if (!tx.Commit()) {
            ::Log("Client: map %u is kept, its rows could not be deleted: %s", map->ID, tx.Error().c_str());
            Message(kTextDatabaseFailed);
            return false;
        }
    }
    for (EMapRecord* m : maps) {
        // The view has to let go of the map before its icons and its record are destroyed.
        if (m_services.view->ShownMap() == m) m_services.view->ClearMap();
        for (auto& [id, icon] : m->icons) icon->DestroyIconWindow();
        m->icons.clear();
        m_services.tree->DeleteMapItem(*m);
        Log(kTextDelete, m->displayName);
        // Copied because the erase below frees the record that holds the name. The stored
        // positions of the other records stay valid, since erasing from a std::list affects only
        // the erased element.
        const std::u16string picture = m->pictureName;
        m_records.erase(m->position);  // frees the record
        RemovePicture(picture);        // the files go after their rows
    }
    return true;
}

void EMapList::DeleteLinkedEMapIcons(uint32_t objectId)
{
    ExecuteSql(m_conn, "DELETE FROM [EMapElementInfo] WHERE [LinkObjID] = ?", {Column(objectId)});
    for (auto& rec : m_records) {
        auto it = rec->icons.find(objectId);
        if (it == rec->icons.end()) continue;
        it->second->DestroyIconWindow();
        rec->icons.erase(it);
        return;
    }
}

}  // namespace devicemodel
