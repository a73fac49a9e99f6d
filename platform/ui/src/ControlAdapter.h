#pragma once
// Qt controls as windows: registers an existing widget under a handle with
// a control ID and reports its notifications to the parent window.

#include <QWidget>

#include "ui/MessageStructs.h"
#include "ui/UiTypes.h"

namespace ui {

// Registers the widget as a child control of parent. The control's
// procedure answers WM_SETTEXT/WM_GETTEXTLENGTH/WM_ENABLE itself and
// leaves the rest to Qt. The handle dies with the widget.
WindowHandle adoptControl(QWidget* widget, WindowHandle parent, int id);

// Sends a control notification: first to the control as a reflection,
// then, unless that handled it, WM_COMMAND to the parent.
void notifyParent(WindowHandle control, int code);

// Sends WM_NOTIFY for the control: fills the header's sender fields, offers
// it to the control as a reflection, then to the parent. The receiver's result.
LResult notifyParentNm(WindowHandle control, NotifyHeader& hdr);

// The text of a control widget (label, button, edit, combo, group box).
QString controlText(const QWidget* w);
void setControlText(QWidget* w, const QString& text);

}  // namespace ui
