/*
 * Reads and sets the state and text of a button by casting the referenced widget on each call. The
 * check state calls try QCheckBox before QAbstractButton, because a check box is both and only the
 * first cast gives access to the partially checked state.
 */
#include "ui/controls/Button.h"

#include <QAbstractButton>
#include <QCheckBox>

namespace ui {

int Button::getCheck() const
{
    if (auto* c = as<QCheckBox>()) return c->checkState() == Qt::Checked ? 1 : c->checkState() == Qt::PartiallyChecked ? 2
                                                                                                                       : 0;
    auto* b = as<QAbstractButton>();
    return b && b->isChecked() ? 1 : 0;
}

void Button::setCheck(int state) const
{
    if (auto* c = as<QCheckBox>()) {
        const QSignalBlocker block(c);
        c->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked
                                                               : Qt::Unchecked);
    } else if (auto* b = as<QAbstractButton>()) {
        const QSignalBlocker block(b);
        // Two states only: 2 checks a radio button just as 1 does, and getCheck then reads back 1.
        b->setChecked(state != 0);
    }
}

void Button::setWindowText(const QString& text) const
{
    if (auto* b = as<QAbstractButton>()) b->setText(text);
}

QString Button::getWindowText() const
{
    auto* b = as<QAbstractButton>();
    return b ? b->text() : QString();
}

}  // namespace ui
