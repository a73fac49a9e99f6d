#include "control/CJsonItem.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <string>

namespace devlink {

CJsonItem::~CJsonItem()
{
    std::free(m_text);
    cJSON_Delete(m_value);
}

bool CJsonItem::AddString(const char* key, std::string_view text)
{
    return m_value != nullptr && cJSON_AddStringToObject(m_value, key, std::string(text).c_str());
}

bool CJsonItem::AddNumber(const char* key, int64_t number)
{
    // Every int32 (and the 16-bit and 8-bit fields) is exact as a double.
    return m_value != nullptr &&
           cJSON_AddNumberToObject(m_value, key, static_cast<double>(number)) != nullptr;
}

const char* CJsonItem::Print()
{
    if (m_value == nullptr)
        return nullptr;
    if (m_text == nullptr)
        m_text = cJSON_PrintUnformatted(m_value);
    return m_text;
}

}  // namespace devlink
