#pragma once
// The list of the alarms recorders report (template 287): device name,
// channel, alarm type and time, newest at the bottom, at most 1000 rows
// (the oldest goes first). The main frame owns one, modeless and without
// a parent. GUI thread.

#include <QString>

#include "ui/Dialog.h"

namespace client {

class CNVRAlarmDlg : public ui::Dialog {
public:
    static constexpr int kTemplateId = 287;
    static constexpr int kList = 1333;
    static constexpr int kMaxRows = 1000;

    CNVRAlarmDlg() : Dialog(kTemplateId) {}

    void AddAlarm(const QString& device, const QString& channel, const QString& type, const QString& time);
    int RowCount() const;
    QString RowText(int row, int column) const;

protected:
    bool onInitDialog() override;
};

}  // namespace client
