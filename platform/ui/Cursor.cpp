/*
 * Turns cursor numbers and pictures into Qt cursors and shows them over one window or over the
 * whole program. setCursor() looks for its window in the innermost CursorTarget, then the capture,
 * then the message being handled, and changes nothing without a widget. WaitCursor uses Qt's
 * application-wide override stack instead, which covers the cursors of single widgets.
 */
#include "ui/Cursor.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include "ui/Dispatcher.h"
#include "ui/Wnd.h"
#include "ui/src/CursorTarget.h"

namespace ui {
namespace detail {
namespace {
WindowHandle g_target = WindowHandle::None;  // GUI thread only
}

// Targets nest: each object keeps the one before it and puts it back, so they must end in reverse
// order of creation.
CursorTarget::CursorTarget(WindowHandle h) : previous_(std::exchange(g_target, h)) {}
CursorTarget::~CursorTarget() { g_target = previous_; }
WindowHandle CursorTarget::current() { return g_target; }

}  // namespace detail

Cursor Cursor::fromImage(const QImage& image, Point hotSpot)
{
    Cursor c;
    if (!image.isNull()) c.cursor_ = QCursor(QPixmap::fromImage(image), hotSpot.x, hotSpot.y);
    return c;
}

Cursor Cursor::fromFile(const QString& path, Point hotSpot) { return fromImage(QImage(path), hotSpot); }

bool Cursor::operator==(const Cursor& other) const
{
    if (cursor_.shape() != other.cursor_.shape()) return false;
    if (cursor_.shape() != Qt::BitmapCursor) return true;
    // Pictures match by pixmap identity, not by pixels: copies of one Cursor are equal, but the
    // same file loaded twice gives two different ones.
    return cursor_.pixmap().cacheKey() == other.cursor_.pixmap().cacheKey() &&
           cursor_.hotSpot() == other.cursor_.hotSpot();
}

Cursor loadCursor(int idc)
{
    switch (idc) {
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_UPARROW: return Qt::UpArrowCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    case IDC_HAND: return Qt::PointingHandCursor;
    case IDC_APPSTARTING: return Qt::BusyCursor;
    case IDC_HELP: return Qt::WhatsThisCursor;
    default: return Qt::ArrowCursor;
    }
}

Cursor setCursor(const Cursor& cursor)
{
    Dispatcher::requireGuiThread("setCursor");
    WindowHandle target = detail::CursorTarget::current();
    if (target == WindowHandle::None) target = getCapture();
    if (target == WindowHandle::None) target = currentMessage().hwnd;
    QWidget* w = WindowRegistry::instance().widget(target);
    if (!w) return Cursor();
    // A widget with no cursor of its own counts as the arrow; it still gets an arrow set below, or
    // it would go on inheriting its parent's cursor.
    const Cursor previous = w->testAttribute(Qt::WA_SetCursor) ? Cursor(w->cursor()) : Cursor();
    // The window system hears only of a change: this runs on every move.
    if (!(previous == cursor) || !w->testAttribute(Qt::WA_SetCursor)) w->setCursor(cursor.qcursor());
    return previous;
}

WaitCursor::WaitCursor(Kind kind) : shape_(kind == Kind::Wait ? Qt::WaitCursor : Qt::BusyCursor) { restore(); }

WaitCursor::~WaitCursor()
{
    if (shown_) QApplication::restoreOverrideCursor();
}

void WaitCursor::restore()
{
    // Another setOverrideCursor() would push a second entry, and the destructor pops only one, so
    // a shown cursor is changed in place.
    if (shown_) {
        QApplication::changeOverrideCursor(shape_);
        return;
    }
    QApplication::setOverrideCursor(shape_);
    shown_ = true;
}

}  // namespace ui
