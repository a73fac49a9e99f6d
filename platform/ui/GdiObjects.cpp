/*
 * Hands out numbers as brush handles and turns them back into brush descriptions. One table for
 * the process, guarded by a mutex, holds the descriptions. Brush objects add and erase their own
 * entries, while stock and system-colour entries stay.
 */
#include "ui/GdiObjects.h"

#include <map>
#include <mutex>

namespace ui {
namespace {

struct Brushes {
    std::mutex mutex;
    std::map<LResult, BrushDesc> byHandle;  // guarded by mutex
    std::map<ColorRef, LResult> sysColor;   // shared system-colour brushes, guarded by mutex
    // Only counts up, so the handle of a deleted brush finds nothing rather than a newer brush.
    LResult next = 0x10000;                 // guarded by mutex

    LResult add(const BrushDesc& b)
    {
        std::lock_guard lock(mutex);
        const LResult h = next++;
        byHandle[h] = b;
        return h;
    }
};

Brushes& brushes()
{
    static Brushes* b = new Brushes;  // stock handles stay valid to the very end
    return *b;
}

}  // namespace

bool Brush::createSolidBrush(ColorRef color)
{
    deleteObject();
    handle_ = brushes().add(BrushDesc{color, false});
    return true;
}

void Brush::deleteObject()
{
    if (handle_ == 0) return;
    Brushes& b = brushes();
    std::lock_guard lock(b.mutex);
    // Zeroing the handle makes a second deleteObject() return at the check above.
    b.byHandle.erase(std::exchange(handle_, 0));
}

LResult getStockBrush(int which)
{
    // Indexed by which, so the order must match the constants from WHITE_BRUSH (0) to NULL_BRUSH
    // (5).
    static const LResult stock[] = {
        brushes().add(BrushDesc{rgb(255, 255, 255), false}),
        brushes().add(BrushDesc{rgb(192, 192, 192), false}),
        brushes().add(BrushDesc{rgb(128, 128, 128), false}),
        brushes().add(BrushDesc{rgb(64, 64, 64), false}),
        brushes().add(BrushDesc{rgb(0, 0, 0), false}),
        brushes().add(BrushDesc{0, true}),
    };
    return which >= WHITE_BRUSH && which <= NULL_BRUSH ? stock[which] : 0;
}

LResult getSysColorBrush(int index)
{
    const ColorRef c = sysColor(index);
    Brushes& b = brushes();
    {
        std::lock_guard lock(b.mutex);
        // Keyed by colour, not index: system colours of equal value share a brush.
        if (auto it = b.sysColor.find(c); it != b.sysColor.end()) return it->second;
    }
    // add() locks the same non-recursive mutex, so the lock above must be released first.
    const LResult h = b.add(BrushDesc{c, false});
    std::lock_guard lock(b.mutex);
    // If two threads got this far with one colour, emplace keeps the first handle and both return
    // it.
    return b.sysColor.emplace(c, h).first->second;
}

std::optional<BrushDesc> brushFromHandle(LResult handle)
{
    if (handle == 0) return std::nullopt;
    Brushes& b = brushes();
    std::lock_guard lock(b.mutex);
    const auto it = b.byHandle.find(handle);
    if (it == b.byHandle.end()) return std::nullopt;
    return it->second;
}

}  // namespace ui
