#pragma once
// Value types of the window layer. Qt-free: libraries that only post
// messages include this header without pulling in Qt.

#include <cstdint>
#include <functional>

namespace ui {

// A window handle issued by the window registry. Values are never reused
// and fit the 32-bit fields of the suite's records; 0 means "no window".
enum class WindowHandle : std::uint32_t { None = 0 };

inline constexpr std::uint32_t toU32(WindowHandle h) { return static_cast<std::uint32_t>(h); }
inline constexpr WindowHandle handleFromU32(std::uint32_t v) { return static_cast<WindowHandle>(v); }

using MsgId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// 0x00BBGGRR, as the drawing code of the suite computes colours.
using ColorRef = std::uint32_t;
inline constexpr ColorRef rgb(int r, int g, int b)
{
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int getRValue(ColorRef c) { return static_cast<int>(c & 0xFF); }
inline constexpr int getGValue(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
inline constexpr int getBValue(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Right and bottom are exclusive: a rectangle {0, 0, 10, 10} covers pixels
// 0..9 in both directions.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    constexpr void offset(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    constexpr void deflate(int dx, int dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr std::uint16_t loWord(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
inline constexpr std::uint16_t hiWord(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
inline constexpr LParam makeLParam(int lo, int hi)
{
    return static_cast<LParam>(static_cast<std::uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
inline constexpr WParam makeWParam(int lo, int hi)
{
    return static_cast<WParam>(static_cast<std::uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// A point packed as two signed 16-bit values, x in the low word.
inline constexpr Point pointFromLParam(LParam l)
{
    return Point{static_cast<std::int16_t>(l & 0xFFFF), static_cast<std::int16_t>((l >> 16) & 0xFFFF)};
}
inline constexpr LParam lParamFromPoint(Point p) { return makeLParam(p.x, p.y); }

// Frees the payload of a posted message that was never delivered.
using DropFn = std::function<void()>;

}  // namespace ui
