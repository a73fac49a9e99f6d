#pragma once
// Mouse cursors: the standard ones by their IDC_ numbers, cursors made from
// pictures, the cursor shown over a window, and the wait cursor for a long
// job. GUI thread only.

#include <QCursor>
#include <QImage>
#include <QString>

#include "ui/UiTypes.h"

namespace ui {

inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_CROSS = 32515;
inline constexpr int IDC_UPARROW = 32516;
inline constexpr int IDC_SIZENWSE = 32642;
inline constexpr int IDC_SIZENESW = 32643;
inline constexpr int IDC_SIZEWE = 32644;
inline constexpr int IDC_SIZENS = 32645;
inline constexpr int IDC_SIZEALL = 32646;
inline constexpr int IDC_NO = 32648;
inline constexpr int IDC_HAND = 32649;
inline constexpr int IDC_APPSTARTING = 32650;
inline constexpr int IDC_HELP = 32651;

class Cursor {
public:
    Cursor() = default;                                // the arrow
    Cursor(Qt::CursorShape shape) : cursor_(shape) {}  // NOLINT: a shape is a cursor
    explicit Cursor(const QCursor& cursor) : cursor_(cursor) {}
    // A picture with its hot spot (the point that clicks).
    static Cursor fromImage(const QImage& image, Point hotSpot);
    // A picture file (PNG, ICO, CUR, ...); an arrow when it cannot be read.
    static Cursor fromFile(const QString& path, Point hotSpot = {});

    const QCursor& qcursor() const { return cursor_; }
    bool operator==(const Cursor& other) const;

private:
    QCursor cursor_;
};

// A standard cursor; the arrow for an unknown number.
Cursor loadCursor(int idc);
// Shows the cursor over the window the pointer is on while a WM_SETCURSOR
// is handled (else over the window holding the capture, else the window of
// the current message) until the next WM_SETCURSOR; returns the cursor
// shown there before.
Cursor setCursor(const Cursor& cursor);

// The wait cursor over every window of the program while it lives (or
// until restore()); nests. The background kind, the arrow with the busy
// sign, tells that work goes on while the windows stay usable (a
// WorkerQueue's job).
class WaitCursor {
public:
    enum class Kind { Wait,
                      Background };
    explicit WaitCursor(Kind kind = Kind::Wait);
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    // Shows it again after something (a message box) changed the cursor.
    void restore();

private:
    Qt::CursorShape shape_;
    bool shown_ = false;
};

}  // namespace ui
