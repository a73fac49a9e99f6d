/*
 * Translates the error box's template texts, then sets it to stay on top and centres it on the
 * primary screen.
 */
#include "toolkit/CErrorMsgBox.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "lang/CLanguage2.h"

bool CErrorMsgBox::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    QWidget* w = widget();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Adding the area's origin keeps the box clear of a taskbar at the left or top.
        w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
    }
    return true;
}
