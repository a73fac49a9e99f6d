#pragma once
// Qt controls as windows: registers an existing widget under a handle with
// a control ID and reports its notifications to the parent window.

#include <QWidget>

#include "ui/Dc.h"
#include "ui/MessageStructs.h"
#include "ui/UiTypes.h"

namespace ui {

// Registers the widget as a child control of parent, under the Windows
// class name of its kind ("Button", "Edit", "ComboBox", "Static",
// "ListBox", "SysListView32", "msctls_progress32", ...) with the style
// bits of what it is (BS_AUTOCHECKBOX, ES_READONLY, CBS_DROPDOWNLIST, ...).
// The control's input, painting, focus and size reach its procedure chain
// as messages first (WM_*BUTTON*, WM_MOUSEMOVE, WM_MOUSEWHEEL, WM_KEY*,
// WM_CHAR, WM_ERASEBKGND, WM_PAINT, WM_SETFOCUS, WM_KILLFOCUS, WM_SIZE,
// WM_MOVE, WM_ENABLE, and WM_MOUSELEAVE once tracked): what a subclass
// procedure passes on to the base procedure Qt then handles, what it keeps
// Qt never sees. The base procedure answers WM_SETTEXT, WM_GETTEXTLENGTH,
// WM_ENABLE, EM_SETREADONLY, BM_GETCHECK and BM_SETCHECK itself. The
// handle dies with the widget.
WindowHandle adoptControl(QWidget* widget, WindowHandle parent, int id);

// The Windows class name and the style bits of a control widget.
QString windowsClassName(const QWidget* w);
std::uint32_t controlStyle(const QWidget* w);

// The painting context of an adopted control while its WM_PAINT runs
// (null elsewhere).
Dc* adoptedPaintDc(WindowHandle h);
// trackMouseEvent() for an adopted control (TME_LEAVE, TME_CANCEL).
bool trackAdoptedMouse(WindowHandle h, unsigned flags);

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
