/*
 * Reads an integer column through a range check and hands back a default when it is NULL or out of
 * range.
 */
#include "store/CheckedField.h"

namespace tarvo::store {

int GetCheckedField(const Recordset& rs, const std::string& column, const profile::IntRange& range, int defaultValue,
                    std::string_view table)
{
    const FieldValue& value = rs.GetField(column);
    if (value.IsNull())
        return defaultValue;
    if (range.Contains(value.AsInt64()))
        return int(value.AsInt64());
    // Built only once the range check has failed, so good rows cost no string.
    std::string where(table);
    if (rs.HasField("ID"))
        where += " row " + rs.GetField("ID").ToText();
    return profile::CheckNumber(value.AsInt64(), range, defaultValue, where + " column " + column);
}

}  // namespace tarvo::store
