#pragma once
// Date/time picker wrapper (QDateTimeEdit; a QTimeEdit for time-only
// pickers). The operator's edits reach the parent as DTN_DATETIMECHANGE.

#include <QDateTime>

#include "ui/controls/ControlRef.h"

namespace ui {

class DateTimeCtrl : public ControlRef {
public:
    using ControlRef::ControlRef;
    bool setTime(const QDateTime& t) const;
    QDateTime getTime() const;
    bool setRange(const QDateTime& min, const QDateTime& max) const;
};

}  // namespace ui
