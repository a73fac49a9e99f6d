/*
 * Builds a JSON array of objects with cJSON. The root array owns the values attached to it, while
 * the items in m_members only give access to them and must let go before the root is deleted.
 */
#include "control/CJsonArrayBuilder.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <new>

namespace devlink {

CJsonArrayBuilder::CJsonArrayBuilder() : m_root(cJSON_CreateArray()) {}

CJsonArrayBuilder::~CJsonArrayBuilder()
{
    std::free(m_text);
    // The members' values are elements of the root and die with it.
    for (auto& [index, item] : m_members)
        item->ReleaseValue();
    cJSON_Delete(m_root);
}

CJsonItem* CJsonArrayBuilder::AddObject()
{
    if (m_root == nullptr)
        return nullptr;
    auto item = std::unique_ptr<CJsonItem>(new (std::nothrow) CJsonItem(cJSON_CreateObject()));
    if (!item)
        return nullptr;
    // An object the array did not take has no other owner, so it is deleted here and the item
    // stays with a null value.
    if (item->Value() != nullptr && !cJSON_AddItemToArray(m_root, item->Value())) {
        cJSON_Delete(item->Value());
        item->ReleaseValue();
    }
    CJsonItem* raw = item.get();
    m_members.emplace(static_cast<int>(m_members.size()), std::move(item));
    return raw;
}

const char* CJsonArrayBuilder::Print()
{
    if (m_root == nullptr)
        return nullptr;
    // Printed once and kept: objects added after a successful print do not appear in the text.
    if (m_text == nullptr)
        m_text = cJSON_PrintUnformatted(m_root);
    return m_text;
}

}  // namespace devlink
