#pragma once
// Qt controls as windows: registers an existing widget under a handle with
// a control ID and reports its notifications to the parent window.

#include <QWidget>

#include "ui/Dc.h"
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

// The WM_CTLCOLOR* message a control widget (label, edit, button, list
// box) or a window of a standard class ("Static", "Edit", "Button",
// "ListBox", the dialog class) sends before it paints; 0 for none.
MsgId ctlColorMessage(const QWidget* control);
MsgId ctlColorMessage(const QString& className);
// Sends it for the window h (to its parent; a dialog's WM_CTLCOLORDLG to
// itself) with dc set to the default colours, and returns the brush to
// paint with: the answer's, or the default one for an answer of 0.
BrushDesc sendCtlColor(WindowHandle h, MsgId message, Dc& dc);
// Paints a control widget's background and sets its text colours from the
// answer; installed on adopted controls.
void installCtlColor(QWidget* control);

// The text of a control widget (label, button, edit, combo, group box).
QString controlText(const QWidget* w);
void setControlText(QWidget* w, const QString& text);

}  // namespace ui
