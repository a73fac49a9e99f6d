#pragma once
// Fitting a dialog to its texts. Templates are sized for the texts they
// are drawn with; a translation may be wider. fitDialogTexts() grows each
// control whose text does not fit, as far as the dialog's layout allows:
// into the free room beside it first, else by a strip of the width still
// lacking, inserted into the dialog at the control's right edge. Every
// control right of the strip moves right by its width, every control
// across it (a group box, a list, an edit of the row below) grows by it,
// and so does the dialog; a page inside a top-level dialog widens that
// dialog by a strip at the page's edge (a page inside another window, such
// as a frame's view, is laid out by that window, which reads the page's
// new width; a dialog that places its pages does so once they exist).
// Columns stay aligned: the controls below a grown label
// move with the controls beside it. Controls never shrink. GUI thread only.

#include "ui/UiTypes.h"

class QLineEdit;
class QString;
class QWidget;

namespace ui {

// What the control's text lacks to be shown whole, in pixels (0 when it
// fits, or for a control without a text of its own): for a single-line
// text the width, for a wrapping label the height.
int textOverflow(const QWidget* control);

// The width a window's caption needs beyond the caption text: the window
// manager's icon, buttons and title padding.
inline constexpr int kCaptionChrome = 110;

// Grows a control along the line by up to `lack` pixels into the room
// beside it that nothing shown takes, up to the edge of what holds it;
// nothing else moves. Returns the pixels it grew by.
int growIntoFreeRoom(QWidget* control, int lack);

// What an edit box lacks to show `text` whole in its font, in pixels (0 or
// less when it fits): for boxes a program fills with texts of a known
// widest form (a date, a time) after the dialog was fitted.
int lineEditTextLack(const QLineEdit& edit, const QString& text);

// Grows the controls of a dialog (a window built from a template) whose
// texts do not fit, and a top-level dialog whose caption does not (up to
// the width of the screen's work area less the window manager's frame).
void fitDialogTexts(WindowHandle dialog);

}  // namespace ui
