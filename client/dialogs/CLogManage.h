#pragma once
// The log management dialog (152): lists the stored operations (LOG of the
// system database, which is Relayhub's own database in Relayhub) between
// two points in time; the log type list offers the operation log. The
// dialog only reads. GUI thread.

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
    // operationLogString: the program's string naming the operation log.
    explicit CLogManage(ui::WindowHandle parent, int operationLogString = 285);

protected:
    bool onInitDialog() override;

private:
    void Query();
    // Lists the LOG rows between the two bounds; message 235 when they
    // cannot be read.
    void FillLogRows(const tarvo::store::DbParams& bounds);

    int m_operationLogString;
    QDateTime m_opened;
};
