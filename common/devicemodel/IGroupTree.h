#pragma once
// A service the Client's device objects use; the Client's windows implement it.

#include <string>

namespace devicemodel {

class CIDevice;

// The group tree pane.
class IGroupTree {
public:
    virtual ~IGroupTree() = default;
    virtual void SetMemberText(int groupSlot, int position, const std::u16string& text) = 0;
};

}  // namespace devicemodel
