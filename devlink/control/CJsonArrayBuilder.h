#pragma once
// A JSON array whose elements are objects, built element by element and
// printed compactly as a request body. Used by one thread.

#include <map>
#include <memory>

#include "control/CJsonItem.h"

namespace devlink {

class CJsonArrayBuilder {
public:
    CJsonArrayBuilder();
    ~CJsonArrayBuilder();
    CJsonArrayBuilder(const CJsonArrayBuilder&) = delete;
    CJsonArrayBuilder& operator=(const CJsonArrayBuilder&) = delete;

    // A new object at the end of the array, as an item owned by the
    // builder; null when the array does not exist. The item's value is null
    // when the object could not be made (callers skip such an element).
    CJsonItem* AddObject();

    // The compact print of the array, kept until the builder dies; null when
    // there is no array or printing failed.
    const char* Print();

private:
    cJSON* m_root;  // owned with all its elements
    char* m_text = nullptr;
    std::map<int, std::unique_ptr<CJsonItem>> m_members;  // by creation index
};

}  // namespace devlink
