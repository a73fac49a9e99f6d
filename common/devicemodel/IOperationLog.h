#pragma once
// A service the Client's tables use; the Client's main frame implements it.

#include <cstdint>
#include <string>

namespace devicemodel {

// One operation-log entry.
struct OperationLogRecord {
    int64_t time = 0;  // seconds since 1970
    std::u16string user;
    std::u16string operation;
    std::u16string detail;
};

// The frame's operation log. GUI thread only.
class IOperationLog {
public:
    virtual ~IOperationLog() = default;
    // The logged-in user's name (empty before login).
    virtual std::u16string LoggedInUser() = 0;
    // Writes the entry to the log pane and the LOG table, and to the mail
    // notice list when the mail settings enable `mailKind` (4 device
    // changes, 8 electronic maps).
    virtual void WriteOperationLog(const OperationLogRecord& entry, int mailKind) = 0;
};

}  // namespace devicemodel
