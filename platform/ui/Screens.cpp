/*
 * Finds the screen a point or rectangle belongs to, working on a list that screens() makes anew
 * for each call: the injected list if there is one, else Qt's screens, else a single 800 x 600
 * screen. That list is never empty, so the lookups give a valid index even for places outside all
 * screens. An index refers to the list as it was at that call.
 */
#include "ui/Screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>

namespace ui {
namespace {

std::vector<ScreenInfo> g_injected;  // GUI thread only

// Right and bottom lie one past the last pixel, so they are computed from the size; QRect::right()
// would be one less.
Rect toRect(const QRect& r) { return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// Squared distance from p to the nearest pixel of r.
long long distance2(const Rect& r, Point p)
{
    // With right at 1920 the last pixel is 1919, so x = 1920 is at distance 1 and not 0.
    const long long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - (r.right - 1)
                                                                      : 0;
    const long long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - (r.bottom - 1)
                                                                     : 0;
    return dx * dx + dy * dy;
}

}  // namespace

std::vector<ScreenInfo> screens()
{
    if (!g_injected.empty()) return g_injected;
    std::vector<ScreenInfo> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens())
        out.push_back(ScreenInfo{toRect(s->geometry()), toRect(s->availableGeometry()), s == primary});
    if (out.empty()) out.push_back(ScreenInfo{Rect{0, 0, 800, 600}, Rect{0, 0, 800, 600}, true});
    return out;
}

ScreenInfo primaryScreen()
{
    const std::vector<ScreenInfo> all = screens();
    const auto it = std::find_if(all.begin(), all.end(), [](const ScreenInfo& s) { return s.primary; });
    // An injected list may mark no screen as primary; the first one then serves.
    return it != all.end() ? *it : all.front();
}

int screenFromPoint(Point p)
{
    const std::vector<ScreenInfo> all = screens();
    int best = 0;
    long long bestDistance = LLONG_MAX;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const long long d = distance2(all[i].geometry, p);
        // A point inside a screen has distance 0, and on a tie the earlier screen stays.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int screenFromRect(const Rect& r)
{
    const std::vector<ScreenInfo> all = screens();
    int best = -1;
    long long bestArea = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Rect& g = all[i].geometry;
        const long long w = std::min(r.right, g.right) - std::max(r.left, g.left);
        const long long h = std::min(r.bottom, g.bottom) - std::max(r.top, g.top);
        // Both sides are tested because two negative ones would multiply to a positive area.
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = static_cast<int>(i);
        }
    }
    // A rectangle that overlaps no screen, or is empty, goes to the screen nearest its centre.
    return best >= 0 ? best : screenFromPoint(Point{r.left + r.width() / 2, r.top + r.height() / 2});
}

void setScreensForTesting(std::vector<ScreenInfo> list)
{
    // Keeps at most nine screens; an empty list brings the real ones back.
    if (list.size() > 9) list.resize(9);
    g_injected = std::move(list);
}

}  // namespace ui
