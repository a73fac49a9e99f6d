#pragma once
// A service the Client's device objects use; the Client's windows implement it.

#include <string>

namespace devicemodel {

// The translation library: the text of a string ID of the Client's string
// table in the current language, empty when there is none.
class ITextSource {
public:
    virtual ~ITextSource() = default;
    virtual std::u16string TranslateString(int id) = 0;
};

}  // namespace devicemodel
