#pragma once
// The Client's electronic maps: the main frame's e-map list, the EMapInfo
// and EMapElementInfo rows of the system database, the map pictures in the
// map folder, and the handlers of the map tree's five messages.
//
// Threads: everything runs on the GUI thread (the frame's creation, message
// handling and destruction); nothing here locks.

#include "devicemodel/EMapRecord.h"
#include "devicemodel/IMapTree.h"
#include "devicemodel/IMapView.h"
#include "devicemodel/IMessageBox.h"
#include "devicemodel/IOperationLog.h"
#include "devicemodel/ITextSource.h"

#include "store/AccessDb.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <vector>
#include <memory>
#include <string>

namespace devicemodel {

struct EMapServices {
    IMapTree* tree = nullptr;
    IMapView* view = nullptr;
    IOperationLog* log = nullptr;
    IMessageBox* messages = nullptr;
    ITextSource* texts = nullptr;
};

class EMapList {
public:
    static constexpr uint32_t kFirstMapId = 1u << 30;  // IDs of maps stay above it

    // `mapDir`: the folder of the map pictures; `configFile`: the Client's
    // config.ini ([EMAP] "show map id" names the map shown at start).
    EMapList(const EMapServices& services, tarvo::store::ConnectionHandle conn, std::filesystem::path mapDir,
             std::filesystem::path configFile);
    ~EMapList();
    EMapList(const EMapList&) = delete;
    EMapList& operator=(const EMapList&) = delete;

    // Loads every EMapInfo row into a record (with its icons through the map
    // view) and shows the map named in the configuration. A picture name
    // that is not a plain file name is dropped (debug output). 0 when the
    // query fails (message 235 shown).
    int LoadEMaps();
    // Deletes every record with its icons (no windows are touched).
    void FreeEMaps();

    // The message handlers; each returns the message's result.
    // WM_USER+1: a new map below `parent` (null: at the top) from the picture
    // file. The picture is copied first, then the row is inserted; either
    // failing leaves no picture copy, no row, no record and no tree item
    // (message 330).
    intptr_t OnAddEMap(EMapRecord* parent, const std::u16string& picturePath);
    // WM_USER+2: DeleteEMap; 1 when deleted.
    intptr_t OnDeleteEMap(EMapRecord* map);
    // WM_USER+3: a new picture. A failed copy (message 278) or row update
    // (message 235) leaves the record, the row and the old picture as they
    // were, and no new copy; the old picture goes only after the row.
    intptr_t OnChangeEMapPicture(EMapRecord* map, const std::u16string& picturePath);
    // WM_USER+4: a new display name. When the row update fails (message 235)
    // the record and the tree item keep the old name.
    intptr_t OnRenameEMap(EMapRecord* map, const std::u16string& name);
    // WM_USER+5.
    intptr_t OnShowEMap(EMapRecord* map);

    // Deletes the map with all its sub-maps: their rows and icon rows in
    // one transaction, then their icons, tree items and records, a log
    // entry each, and last their pictures. When the rows cannot be deleted
    // nothing changes (logged, message 235); false then.
    bool DeleteEMap(EMapRecord* map);
    // Deletes the icon rows of a device or channel being deleted, and its
    // icon from the first map that has one.
    void DeleteLinkedEMapIcons(uint32_t objectId);
    // Copies the file to the map folder under `pictureName` through a
    // temporary file, never replacing a file; 1 when copied whole. A failed
    // copy leaves nothing behind and is logged.
    int CopyMapPicture(const std::filesystem::path& source, const std::u16string& pictureName) const;

    const std::list<std::unique_ptr<EMapRecord>>& Records() const { return m_records; }
    uint32_t IdCounter() const { return m_idCounter; }

private:
    // Runs the statement on the map's row and copies the picture under its
    // name, both or neither: a failed copy rolls the row back, a failed
    // commit removes the copy. `failure` gets the string to show.
    bool StoreWithPicture(const std::string& sql, const tarvo::store::DbParams& params,
                          const std::filesystem::path& source, const std::u16string& pictureName, int& failure);
    // The map's sub-maps, deepest first, then the map.
    void CollectSubMaps(EMapRecord& map, std::vector<EMapRecord*>& maps);
    std::u16string NewPictureName(const std::u16string& extension) const;
    std::filesystem::path PicturePath(const std::u16string& pictureName) const;
    void RemovePicture(const std::u16string& pictureName) const;
    void Message(int textId);
    void Log(int operationTextId, const std::u16string& name);

    EMapServices m_services;
    tarvo::store::ConnectionHandle m_conn;
    std::filesystem::path m_mapDir;
    std::filesystem::path m_configFile;
    std::list<std::unique_ptr<EMapRecord>> m_records;
    uint32_t m_idCounter = kFirstMapId;
};

}  // namespace devicemodel
