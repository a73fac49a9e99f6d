#pragma once
// The log management dialog (152): lists the stored operations (LOG of the
// system database, which is Relayhub's own database in Relayhub) between
// two points in time; the log type list offers the operation log, and in
// the Client first the stored alarms (ALARM of the alarm database, read
// under its lock), all of them, motion detection only or every other
// type. The bounds are bound parameters that the (DATE, TIME) index
// serves. The dialog only reads. GUI thread; a query reads its rows on a
// worker (a month of alarms takes a good part of a second) and the list
// fills once they are in. Meanwhile the query button and both lists are
// disabled, so no second query starts, and the dialog may be closed: the
// rows of a query it no longer waits for are dropped.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/DbConnection.h"
#include "store/DbParam.h"
#include "ui/Cursor.h"
#include "ui/Dialog.h"
#include "ui/WorkerQueue.h"

class CLogManage : public ui::Dialog {
public:
    static constexpr int kTemplateId = 152;
    enum Control {
        kResultList = 1058,
        kQuery = 1059,
        kStartDate = 1062,
        kEndDate = 1063,
        kStartTime = 1064,
        kEndTime = 1065,
        kLogTypeList = 1066,
        kFilterLabel = 1067,
        kFilterList = 1068,
    };
    // The text of an alarm type number.
    using AlarmTypeText = std::function<QString(int)>;
    // operationLogString: the program's string naming the operation log.
    // With alarmTypes the alarm log is offered too, and shown first.
    explicit CLogManage(ui::WindowHandle parent, int operationLogString = 285, AlarmTypeText alarmTypes = {});

    // The statements of a query, for the bounds (first day, last day, first
    // point in time, last point in time) as bound parameters; `filter` is
    // the filter list's item.
    static std::string AlarmQuery(int filter);
    static std::string LogQuery();

protected:
    bool onInitDialog() override;

private:
    void Query();
    // The filter list, the filter label and the last two columns of the
    // alarm log or the operation log; the list is emptied.
    void SetAlarmMode();
    void SetOperationMode();
    void ChangeLogType();
    // The rows of a query as read on the worker, the list's texts of each;
    // null when the query could not be opened.
    struct Read {
        std::vector<QStringList> texts;              // the alarm type's text (column 4) comes later
        std::vector<std::optional<int>> alarmTypes;  // alarms: each row's TYPE, when a number
    };
    using Rows = std::shared_ptr<Read>;
    // Reads the ALARM rows between the two bounds that pass the filter
    // (under the alarm database's lock) or the LOG rows, on the worker.
    static Rows ReadAlarmRows(const std::string& query, const tarvo::store::DbParams& bounds);
    static Rows ReadLogRows(const tarvo::store::ConnectionHandle& system, const tarvo::store::DbParams& bounds);
    // Lists the rows read; message 235 when the query could not be opened.
    void FillRows(const Rows& rows, bool alarms);
    // The query button and both lists, off while a query runs.
    void ShowQueryRunning(bool running);

    int m_operationLogString;
    AlarmTypeText m_alarmTypes;
    int m_logType = 0;  // the log type list's item shown
    QDateTime m_opened;
    std::optional<ui::WaitCursor> m_queryCursor;  // while a query runs
    // A query cannot be cut short: closing the dialog leaves it to end on
    // its thread with its own copies.
    ui::WorkerQueue m_query{ui::WorkerQueue::RunningJob::abandon};
};
