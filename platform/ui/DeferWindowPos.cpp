#include "ui/DeferWindowPos.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "src/WindowPosition.h"
#include "ui/Dispatcher.h"
#include "ui/WindowRegistry.h"

namespace ui {

DeferWindowPos::DeferWindowPos(int expected) { moves_.reserve(static_cast<std::size_t>(std::max(0, expected))); }

void DeferWindowPos::defer(WindowHandle h, WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags) {
    const WindowPos wp{h, insertAfter, x, y, cx, cy, flags};
    auto same = std::find_if(moves_.begin(), moves_.end(), [h](const WindowPos& m) { return m.hwnd == h; });
    if (same != moves_.end()) *same = wp;
    else moves_.push_back(wp);
}

bool DeferWindowPos::end() {
    Dispatcher::requireGuiThread("DeferWindowPos::end");
    std::vector<WindowPos> moves = std::move(moves_);
    moves_.clear();
    bool all = true;
    std::vector<WindowPos> ready;
    ready.reserve(moves.size());
    for (WindowPos& wp : moves) {
        if (detail::prepareWindowPos(wp)) ready.push_back(wp);
        else all = false;
    }
    // Parents paint once, after every child is in place.
    std::vector<QPointer<QWidget>> held;
    for (const WindowPos& wp : ready) {
        QWidget* w = WindowRegistry::instance().widget(wp.hwnd);
        QWidget* parent = w ? w->parentWidget() : nullptr;
        if (!parent || !parent->updatesEnabled()) continue;
        parent->setUpdatesEnabled(false);
        held.emplace_back(parent);
    }
    for (const WindowPos& wp : ready) detail::applyWindowPos(wp);
    for (const QPointer<QWidget>& parent : held)
        if (parent) parent->setUpdatesEnabled(true);
    for (WindowPos& wp : ready) all = detail::finishWindowPos(wp) && all;
    return all;
}

}  // namespace ui
