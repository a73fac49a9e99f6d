/*
 * Keeps a whole result in memory and walks it with one row index, looking a column up by name at
 * every access.
 */
#include "store/Recordset.h"

#include <strings.h>

namespace tarvo::store {

void Recordset::Close()
{
    m_open = false;
    m_names.clear();
    m_rows.clear();
    m_pos = 0;
}

void Recordset::Open(std::vector<std::string> names, std::vector<std::vector<FieldValue>> rows)
{
    m_names = std::move(names);
    m_rows = std::move(rows);
    m_pos = 0;
    m_open = true;
}

int Recordset::Index(const std::string& name) const
{
    for (size_t i = 0; i < m_names.size(); ++i)
        if (strcasecmp(m_names[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

const FieldValue& Recordset::GetField(const std::string& name) const
{
    // Static, so the reference returned for a miss outlives the call; a hit refers into m_rows and
    // lasts only until Close or Open.
    static const FieldValue null;
    int i = Index(name);
    if (i < 0 || IsEOF()) return null;
    return m_rows[m_pos][static_cast<size_t>(i)];
}

}  // namespace tarvo::store
