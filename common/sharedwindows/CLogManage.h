#pragma once
// The log management dialog (152): lists the stored operations (LOG of the
// system database, which is Relayhub's own database in Relayhub) between
// two points in time; the log type list offers the operation log, and in
// the Client first the stored alarms (ALARM of the alarm database, read
// under its lock), all of them, motion detection only or every other
// type. The bounds are bound parameters that the (DATE, TIME) index
// serves. The dialog only reads. GUI thread.

#include <QDateTime>
#include <QString>
#include <functional>
#include <string>

#include "store/DbParam.h"
#include "ui/Dialog.h"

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
    // Lists the ALARM rows between the two bounds that pass the filter;
    // message 235 when they cannot be read.
    void FillAlarmRows(const tarvo::store::DbParams& bounds);
    // Lists the LOG rows between the two bounds; message 235 when they
    // cannot be read.
    void FillLogRows(const tarvo::store::DbParams& bounds);

    int m_operationLogString;
    AlarmTypeText m_alarmTypes;
    int m_logType = 0;  // the log type list's item shown
    QDateTime m_opened;
};
