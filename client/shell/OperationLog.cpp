/*
 * Carries one operator action to the log list, the LOG table and the mail queue. WriteOperationLog
 * does not look at the results of the steps, so a failed insert or a full mail queue does not hold
 * up the rest. The list gets the record's texts as they are; the database and the mail get them as
 * UTF-8.
 */
#include "client/shell/OperationLog.h"

#include <cstdio>

#include "client/shell/LocalCfgRecord.h"
#include "client/shell/MailQueue.h"
#include "client/shell/ReportList.h"
#include "devicemodel/TableText.h"
#include "store/AccessDb.h"
#include "store/StoreSql.h"

namespace client {

namespace store = tarvo::store;

namespace {

std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

}  // namespace

OperationLog::OperationLog(Services services)
    : m_services(std::move(services)), m_logRows("LOG", m_services.notice)
{
}

std::u16string OperationLog::LoggedInUser()
{
    // Calling an empty std::function would throw, so an unset callback gives an empty name.
    return m_services.loggedInUser ? m_services.loggedInUser() : std::u16string();
}

void OperationLog::WriteOperationLog(const devicemodel::OperationLogRecord& entry, int mailKind)
{
    AddLogLine(entry);
    InsertLogRecord(entry);
    AppendOperationText(entry, mailKind);
}

void OperationLog::AddLogLine(const devicemodel::OperationLogRecord& record)
{
    const auto t = static_cast<std::time_t>(record.time);
    AddReportRow(m_services.logList,
                 {LocalDateText(t), LocalTimeText(t), record.user, record.operation, record.detail}, -1);
}

bool OperationLog::InsertLogRecord(const devicemodel::OperationLogRecord& record)
{
    const auto t = static_cast<std::time_t>(record.time);
    // Only a result of exactly 1 counts as stored; any other takes the failure branch.
    const bool stored =
        store::ExecuteSql(store::SystemDatabase(), store::sql::kInsertLog,
                          {store::DbDate::FromTime(t, store::DbDate::Kind::Day),
                           store::DbDate::FromTime(t, store::DbDate::Kind::TimeOfDay), Utf8(record.user),
                           Utf8(record.operation), Utf8(record.detail)}) == 1;
    // Successes are reported too, because they end a run of failures and let the next failure be
    // shown again.
    if (stored)
        m_logRows.Succeeded();
    else
        m_logRows.Failed(store::LastDatabaseError());
    return stored;
}

bool OperationLog::AppendOperationText(devicemodel::OperationLogRecord record, int mailBit)
{
    // mailBit is a mask, not a bit number: with Field28 at 6, a mailBit of 4 queues a mail and a
    // mailBit of 1 does not.
    if ((m_services.settings.Snapshot().Field28 & mailBit) == 0)
        return false;
    const auto t = static_cast<std::time_t>(record.time);
    std::tm local{};
    localtime_r(&t, &local);
    char time[80];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d\r\n", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    MailItem mail;
    mail.subject = Utf8(record.operation);
    // The parentheses build a std::string first; time is a char array and could not be added to
    // the literal directly.
    mail.body = time + ("User:" + Utf8(record.user) + "\r\n") + Utf8(record.detail);
    return m_services.mails.Push(std::move(mail));
}

}  // namespace client
