#pragma once
// A service the Client's map bookkeeping uses; the Client's windows implement it.

namespace devicemodel {

struct EMapRecord;

// The electronic map view. GUI thread only.
class IMapView {
public:
    virtual ~IMapView() = default;
    // Reads the map's icon rows and fills the record's icon map.
    virtual void LoadMapIcons(EMapRecord& map) = 0;
    // Shows the map's picture and icons; skip: nothing when it is shown
    // already; fit: first moves its icons inside the picture.
    virtual void ShowMap(EMapRecord& map, int skip, int fit) = 0;
    // Drops the shown map's picture and icons.
    virtual void ClearMap() = 0;
    // The map shown, or null.
    virtual EMapRecord* ShownMap() = 0;
};

}  // namespace devicemodel
