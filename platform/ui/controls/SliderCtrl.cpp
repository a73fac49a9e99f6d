/*
 * Works a QSlider; without one, the setters do nothing and the getters give 0.
 */
#include "ui/controls/SliderCtrl.h"

#include <QSlider>

namespace ui {

void SliderCtrl::setRange(int min, int max, bool) const
{
    if (auto* s = as<QSlider>()) {
        // Narrowing the range can pull the value in and emit valueChanged, which must not pass for
        // a move by the operator.
        const QSignalBlocker block(s);
        s->setRange(min, max);
    }
}

int SliderCtrl::getRangeMin() const
{
    auto* s = as<QSlider>();
    return s ? s->minimum() : 0;
}

int SliderCtrl::getRangeMax() const
{
    auto* s = as<QSlider>();
    return s ? s->maximum() : 0;
}

void SliderCtrl::setPos(int pos) const
{
    if (auto* s = as<QSlider>()) {
        const QSignalBlocker block(s);
        s->setValue(pos);
    }
}

int SliderCtrl::getPos() const
{
    auto* s = as<QSlider>();
    return s ? s->value() : 0;
}

void SliderCtrl::setPageSize(int size) const
{
    if (auto* s = as<QSlider>()) s->setPageStep(size);
}

void SliderCtrl::setLineSize(int size) const
{
    if (auto* s = as<QSlider>()) s->setSingleStep(size);
}

void SliderCtrl::setTicFreq(int freq) const
{
    if (auto* s = as<QSlider>()) {
        s->setTickInterval(freq);
        // A tick interval shows nothing while the position is NoTicks, so that becomes TicksBelow;
        // a position already chosen is kept.
        if (s->tickPosition() == QSlider::NoTicks) s->setTickPosition(QSlider::TicksBelow);
    }
}

}  // namespace ui
