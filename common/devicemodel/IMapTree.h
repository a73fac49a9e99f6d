#pragma once
// A service the Client's map bookkeeping uses; the Client's windows implement it.

#include <string>

namespace devicemodel {

struct EMapRecord;

// The frame's electronic map tree; each item carries its EMapRecord. GUI
// thread only.
class IMapTree {
public:
    virtual ~IMapTree() = default;
    // Inserts the map's item with its display name (image 0), last among the
    // children of the parent's item (expanded) or last at the root, selects
    // it, stores it in map.treeItem and the record in the item.
    virtual void AddMapItem(EMapRecord& map, EMapRecord* parent) = 0;
    // Deletes the map's item.
    virtual void DeleteMapItem(EMapRecord& map) = 0;
    // Sets the text of the map's item.
    virtual void SetMapText(EMapRecord& map, const std::u16string& text) = 0;
    // The record of the first child item of the map's item, or null.
    virtual EMapRecord* FirstChildMap(EMapRecord& map) = 0;
    // The record of the next item at the map's own level, or null.
    virtual EMapRecord* NextSiblingMap(EMapRecord& map) = 0;
};

}  // namespace devicemodel
