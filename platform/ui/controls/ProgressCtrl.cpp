/*
 * Passes a range and position to the underlying QProgressBar; without one, the setters do nothing
 * and the getters give 0.
 */
#include "ui/controls/ProgressCtrl.h"

#include <QProgressBar>

#include <algorithm>

namespace ui {

void ProgressCtrl::setRange(int min, int max) const
{
    if (auto* p = as<QProgressBar>()) p->setRange(min, std::max(min, max));
}

int ProgressCtrl::getRangeMin() const
{
    auto* p = as<QProgressBar>();
    return p ? p->minimum() : 0;
}

int ProgressCtrl::getRangeMax() const
{
    auto* p = as<QProgressBar>();
    return p ? p->maximum() : 0;
}

int ProgressCtrl::setPos(int pos) const
{
    auto* p = as<QProgressBar>();
    if (!p) return 0;
    // A reset QProgressBar holds minimum - 1, so on a 0..100 bar a value of -1 is reported as 0.
    const int previous = std::max(p->value(), p->minimum());
    p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
    return previous;
}

int ProgressCtrl::getPos() const
{
    auto* p = as<QProgressBar>();
    return p ? std::max(p->value(), p->minimum()) : 0;
}

}  // namespace ui
