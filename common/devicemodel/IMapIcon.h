#pragma once
// A service the Client's map bookkeeping uses; the Client's windows implement it.

namespace devicemodel {

// One device icon on an electronic map (the map view's icon window object),
// owned by its map's record.
class IMapIcon {
public:
    virtual ~IMapIcon() = default;
    // Destroys the icon's window when it has one.
    virtual void DestroyIconWindow() = 0;
};

}  // namespace devicemodel
