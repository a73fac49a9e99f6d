#pragma once
// What the windows of a running program show, for the tests that look at
// the real program: with TARVO_WINDOW_AUDIT naming a file in the
// environment, each SIGUSR1 the program receives makes it paint every
// shown top-level window afresh (into pictures, not onto the screen) and
// append to that file one JSON object a line:
//
//   {"walk":N,"scale":S,"screens":[{"geometry":[x,y,w,h],"workArea":[x,y,w,h]}],
//    "hiddenFocus":"..."}
//   {"window":W,"xid":X,"title":"...","class":"...","kind":K,"state":"...",
//    "frame":[x,y,w,h],"geometry":[x,y,w,h],"screen":I,"exposed":E}
//   {"text":"...","window":W,"where":"...","need":P,"have":P,"rect":[x,y,w,h]}
//   {"done":N}
//
// One "window" line per shown top-level window (K is "frame", "dialog",
// "popup" for menus and other pop-ups, "tool" for tool tips and frameless
// helpers; the state "normal", "maximized", "fullscreen" or "minimized";
// X the X window for xdotool; E false while the window system has not yet
// put it on the screen, or no longer has), then one "text" line per text it shows: its
// caption ("where" is "caption", need counting the window manager's title
// chrome), the texts of its controls (a tab's place ends in " tab"), the
// cells of its lists and trees (" cell"), every text its windows draw
// themselves and those they shorten first (" shortened"), with the pixels
// the text needs to be shown whole and the pixels it has (along the line;
// down the box for a text that wraps). Coordinates are Qt's, in screen
// pixels divided by the scale S. "hiddenFocus", only while it holds, names
// the hidden window that has the keyboard focus (it then takes every key).
// Without TARVO_WINDOW_AUDIT nothing of this runs; it starts by itself once
// a program's application object exists.

#include <QJsonObject>
#include <QList>
#include <QString>

class QPainter;
class QRect;

namespace ui {

// Drawing code that shortens a text itself, where the drawing layer sees
// only the short form, tells the audit the whole text, the pixels it needs
// and those it had. Nothing happens unless the audit is painting.
void auditShortenedText(const QString& whole, int need, int have);

// The lines of one walk over the shown windows, as the signal writes them;
// for tests inside the program. GUI thread only.
QList<QJsonObject> auditWindows();

namespace detail {
// True while the audit paints the windows.
bool auditPainting();
// A text drawn by the painter in the box: whole is the text before any
// shortening, need and have in pixels along `need`'s axis.
void noteDrawnText(const QPainter* painter, const QString& whole, const QRect& box, int need, int have);
}  // namespace detail

}  // namespace ui
