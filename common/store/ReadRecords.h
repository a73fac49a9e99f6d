#pragma once
// Reading a SELECT row by row, for results too large to be worth keeping
// whole as a Recordset (AccessDb.h's OpenRecordset is built on it).

#include "store/DbConnection.h"
#include "store/DbParam.h"
#include "store/FieldValue.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvo::store {

// `onColumns` gets the column names, then `onRow` each row's values in
// that order (valid during the call only). The connection is held until
// the last row has been handed over. 1 on success, 0 on failure (as the
// rest of AccessDb.h reports it).
int ReadRecords(const ConnectionHandle& conn, const std::string& sql, const DbParams& params,
                const std::function<void(const std::vector<std::string>&)>& onColumns,
                const std::function<void(const std::vector<FieldValue>&)>& onRow);

}  // namespace tarvo::store
