#pragma once
// A service the Client's tables use; the Client's windows implement it.

#include <string>

namespace devicemodel {

// The operator's message box, modal over the main frame. GUI thread only.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual void ShowMessage(const std::u16string& text) = 0;
};

}  // namespace devicemodel
