#pragma once
// One electronic map: a row of EMapInfo, its picture in the map folder, its
// item in the map tree and its device icons.

#include "devicemodel/IMapIcon.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace devicemodel {

struct EMapRecord {
    uint32_t flags = 0;          // bit 0 set by the map view while it shows the map
    uint32_t parentID = 0;       // ID of the map that holds this one; 0 at the top
    uint32_t thirdWord = 0;      // 0; not read here
    std::u16string displayName;  // GiveName
    // OrgName: a plain file name inside the map folder, or empty when the
    // row's name was not one.
    std::u16string pictureName;
    uint32_t ID = 0;
    uintptr_t treeItem = 0;                                     // the map tree's item; 0 until the tree holds it
    std::list<std::unique_ptr<EMapRecord>>::iterator position;  // in the owning list
    // Icon by linked object ID, at most one per object.
    std::map<uint32_t, std::unique_ptr<IMapIcon>> icons;
};

}  // namespace devicemodel
