/*
 * Value types that carry coordinates between the framework and the window layer: each is built
 * implicitly from its ui:: counterpart, and points and rectangles also convert back, while LXSize
 * converts only inward. Rectangles store four edges, and nothing here orders or clamps them, so
 * widths and heights can go negative.
 */
#pragma once
// Points, sizes and rectangles of the framework. A rectangle's right and
// bottom edges count as inside for PtInRect.

#include "panekit/PanekitExport.h"
#include "ui/UiTypes.h"

struct PANEKIT_API LXPoint {
    int x;
    int y;
    // LXPoint p; holds indeterminate values, whereas LXPoint{} zeroes both fields.
    LXPoint() = default;  // fields left unset
    LXPoint(int px, int py) : x(px), y(py) {}
    LXPoint(const ui::Point& p) : x(p.x), y(p.y) {}
    // Dereferences p at once, so it must not be null.
    explicit LXPoint(const ui::Point* p) : x(p->x), y(p->y) {}
    operator ui::Point() const { return ui::Point{x, y}; }
};

struct PANEKIT_API LXSize {
    int cx = 0;
    int cy = 0;
    LXSize() = default;
    explicit LXSize(int n) : cx(n), cy(n) {}
    LXSize(int w, int h) : cx(w), cy(h) {}
    LXSize(const ui::Size& s) : cx(s.cx), cy(s.cy) {}
    LXSize& operator=(int n)
    {
        cx = cy = n;
        return *this;
    }
};

struct PANEKIT_API LXRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    LXRect() = default;
    explicit LXRect(int n) : left(n), top(n), right(n), bottom(n) {}
    LXRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    LXRect(const ui::Rect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
    LXRect& operator=(int n)
    {
        left = top = right = bottom = n;
        return *this;
    }
    operator ui::Rect() const { return ui::Rect{left, top, right, bottom}; }

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // With edges 0 and 10, x = 10 is a hit although Width() is 10, so rectangles sharing an edge
    // both claim it.
    bool PtInRect(int x, int y) const { return left <= x && x <= right && top <= y && y <= bottom; }
    bool PtInRect(const LXPoint& p) const { return PtInRect(p.x, p.y); }
    void OffsetRect(int dx, int dy)
    {
        left += dx, right += dx;
        top += dy, bottom += dy;
    }
    // Each side moves, so the width shrinks by 2 * dx: 10 wide deflated by 6 gives -2.
    void DeflateRect(int dx, int dy)
    {
        left += dx, right -= dx;
        top += dy, bottom -= dy;
    }
    void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy); }
    // Adds edge by edge and is no union: (10, 10, 50, 50) += (2, 2, -2, -2) gives (12, 12, 48,
    // 48).
    LXRect& operator+=(const LXRect& o)
    {
        left += o.left, top += o.top, right += o.right, bottom += o.bottom;
        return *this;
    }
    LXRect operator+(const LXRect& o) const { return LXRect(*this) += o; }
    bool operator==(const LXRect& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
    bool operator!=(const LXRect& o) const { return !(*this == o); }
    // True only when all four edges equal n; an empty (5, 5, 5, 5) differs from 0.
    bool operator==(int n) const { return *this == LXRect(n); }
    bool operator!=(int n) const { return !(*this == n); }
};
