/*
 * Reads and sets a QDateTimeEdit, which a QTimeEdit also is; without one, setters return false and
 * getTime an invalid QDateTime.
 */
#include "ui/controls/DateTimeCtrl.h"

#include <QDateTimeEdit>

namespace ui {

bool DateTimeCtrl::setTime(const QDateTime& t) const
{
    auto* e = as<QDateTimeEdit>();
    if (!e) return false;
    const QSignalBlocker block(e);
    e->setDateTime(t);
    return true;
}

QDateTime DateTimeCtrl::getTime() const
{
    auto* e = as<QDateTimeEdit>();
    return e ? e->dateTime() : QDateTime();
}

bool DateTimeCtrl::setRange(const QDateTime& min, const QDateTime& max) const
{
    auto* e = as<QDateTimeEdit>();
    if (!e) return false;
    const QSignalBlocker block(e);
    // A current value outside the new range is moved into it, silently because of the blocker.
    e->setDateTimeRange(min, max);
    return true;
}

}  // namespace ui
