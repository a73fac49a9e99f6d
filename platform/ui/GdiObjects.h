#pragma once
// Brushes by handle: what a window answers to WM_CTLCOLOR* (and what the
// window classes of the programs keep as "the green brush"). A handle is a
// non-zero LResult value; 0 means no brush. The hollow (null) brush paints
// nothing, so whatever lies behind shows through. Any thread.

#include <optional>

#include "ui/Dc.h"
#include "ui/UiTypes.h"

namespace ui {

// Stock brushes for getStockBrush().
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;

// A brush the program owns; the handle dies with it.
class Brush {
public:
    Brush() = default;
    explicit Brush(ColorRef color) { createSolidBrush(color); }
    ~Brush() { deleteObject(); }
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;

    bool createSolidBrush(ColorRef color);
    void deleteObject();
    LResult handle() const { return handle_; }

private:
    LResult handle_ = 0;
};

// The stock brushes live as long as the process.
LResult getStockBrush(int which);
// A brush of a system colour (COLOR_*).
LResult getSysColorBrush(int index);
// What the handle paints; none for 0 or a deleted brush.
std::optional<BrushDesc> brushFromHandle(LResult handle);

}  // namespace ui
