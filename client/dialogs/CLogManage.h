#pragma once
// The log management dialog (152): lists the stored alarms (ALARM of the
// alarm database) or the stored operations (LOG of the system database)
// between two points in time. The Client offers both logs; Relayhub, whose
// database holds no alarms, only the operations. The dialog only reads.
// GUI thread.

#include <QDateTime>
#include <QString>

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
    enum class Logs { AlarmsAndOperations, OperationsOnly };
    enum LogType { kAlarmLog = 0, kOperationLog = 1 };

    // operationLogString: the program's string naming the operation log.
    explicit CLogManage(ui::WindowHandle parent, Logs logs = Logs::AlarmsAndOperations, int operationLogString = 285);

    // The text of an alarm type number of ALARM.TYPE (empty when unknown).
    static QString AlarmTypeText(int type);

protected:
    bool onInitDialog() override;

private:
    void SetUpAlarmMode();
    void SetUpOperationMode();
    void SetModeColumns(int heading4, int width4, int heading5, int width5);
    void OnLogTypeChanged();
    void Query();
    // Lists the rows of the statement; false when it could not be opened.
    void FillRows(const std::string& sql, const tarvo::store::DbParams& params);

    Logs m_logs;
    int m_operationLogString;
    LogType m_logType = kAlarmLog;
    QDateTime m_opened;
};
