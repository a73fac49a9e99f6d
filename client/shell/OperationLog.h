#pragma once
// The frame's operation log: every operator action that changes stored
// data is written, in this order, as a row of the log list, a row of [LOG]
// in the system database and, when the local settings ask for mails of its
// kind, a mail.

#include <cstdint>
#include <functional>
#include <string>

#include "client/shell/StoreFailure.h"
#include "devicemodel/IOperationLog.h"

namespace client {

class IReportList;
class LocalSettings;
class MailQueue;

class OperationLog : public devicemodel::IOperationLog {
public:
    struct Services {
        IReportList& logList;  // the frame's log list (child 20006)
        MailQueue& mails;
        const LocalSettings& settings;                 // Field28: the mail event bits
        std::function<std::u16string()> loggedInUser;  // the application's user
        IStoreFailureNotice* notice = nullptr;         // told once when LOG rows fail
    };

    explicit OperationLog(Services services);

    // IOperationLog. GUI thread.
    std::u16string LoggedInUser() override;
    // AddLogLine, InsertLogRecord, AppendOperationText(entry, mailKind).
    void WriteOperationLog(const devicemodel::OperationLogRecord& entry, int mailKind) override;

    // The log list's row (300-row rule): the local date and time of the
    // record, user, operation, detail.
    void AddLogLine(const devicemodel::OperationLogRecord& record);
    // The [LOG] row: the record's local date and time, user, operation and
    // detail as bound parameters. A failure is logged and, the first of a
    // run, shown. False on failure.
    bool InsertLogRecord(const devicemodel::OperationLogRecord& record);
    // When `mailBit` is set in the settings' Field28, queues a mail: the
    // subject is the operation; the body the record's local time
    // "%04d-%02d-%02d %02d:%02d:%02d\r\n", "User:%s\r\n" and the detail.
    // True when a mail was queued.
    bool AppendOperationText(devicemodel::OperationLogRecord record, int mailBit);

private:
    Services m_services;
    InsertFailureReport m_logRows;
};

}  // namespace client
