#pragma once
// The rows of one SELECT, read whole when it opens (a static snapshot, as a
// client-side static cursor gives). Used by one thread at a time.

#include "store/FieldValue.h"

#include <string>
#include <vector>

namespace tarvo::store {

class Recordset {
public:
    bool IsOpen() const { return m_open; }
    void Close();

    long GetRecordCount() const { return static_cast<long>(m_rows.size()); }
    void MoveFirst() { m_pos = 0; }
    void MoveNext()
    {
        if (m_pos < m_rows.size()) ++m_pos;
    }
    bool IsEOF() const { return m_pos >= m_rows.size(); }

    // Column names in the order of the SELECT.
    const std::vector<std::string>& FieldNames() const { return m_names; }
    // True when the SELECT has a column of that name (without regard to case).
    bool HasField(const std::string& name) const { return Index(name) >= 0; }
    // The column's value in the current record; NULL past the end or for an
    // unknown column.
    const FieldValue& GetField(const std::string& name) const;

    // Used by OpenRecordset to fill the set.
    void Open(std::vector<std::string> names, std::vector<std::vector<FieldValue>> rows);

private:
    int Index(const std::string& name) const;

    bool m_open = false;
    std::vector<std::string> m_names;
    std::vector<std::vector<FieldValue>> m_rows;
    size_t m_pos = 0;
};

}  // namespace tarvo::store
