/*
 * Records window moves in a list and carries them out as one batch in end(). defer() only stores;
 * end() makes three passes: prepareWindowPos() on every entry, then applyWindowPos() on those it
 * accepted, then finishWindowPos() on the same ones, with painting of their parents switched off
 * around the last two.
 */
#include "ui/DeferWindowPos.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "ui/Dispatcher.h"
#include "ui/WindowRegistry.h"
#include "ui/src/WindowPosition.h"

namespace ui {

DeferWindowPos::DeferWindowPos(int expected) { moves_.reserve(static_cast<std::size_t>(std::max(0, expected))); }

void DeferWindowPos::defer(WindowHandle h, WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags)
{
    const WindowPos wp{h, insertAfter, x, y, cx, cy, flags};
    // Replacing in place keeps the window's first position in the batch: deferring A, B, then A
    // again applies the new A before B.
    auto same = std::find_if(moves_.begin(), moves_.end(), [h](const WindowPos& m) { return m.hwnd == h; });
    if (same != moves_.end()) *same = wp;
    else moves_.push_back(wp);
}

bool DeferWindowPos::end()
{
    Dispatcher::requireGuiThread("DeferWindowPos::end");
    // Taken out first, so a message handler that calls defer() on this object fills a new batch
    // and not the vector being walked.
    std::vector<WindowPos> moves = std::move(moves_);
    moves_.clear();
    bool all = true;
    std::vector<WindowPos> ready;
    ready.reserve(moves.size());
    std::vector<QPointer<QWidget>> parents;  // siblings come in a row: each parent once per row
    for (WindowPos& wp : moves) {
        if (!detail::prepareWindowPos(wp)) {
            all = false;
            continue;
        }
        ready.push_back(wp);
        QWidget* w = WindowRegistry::instance().widget(wp.hwnd);  // the entry just read
        QWidget* parent = w ? w->parentWidget() : nullptr;
        if (parent && (parents.empty() || parents.back() != parent)) parents.emplace_back(parent);
    }
    // Parents paint once, after every child is in place and has laid out
    // its own children.
    std::vector<QPointer<QWidget>> held;
    for (const QPointer<QWidget>& parent : parents) {
        // A parent whose updates were already off is left alone, and so is not switched on at the
        // end. This also drops repeats: rows A, B, A list A twice, but it is held once.
        if (!parent || !parent->updatesEnabled()) continue;
        parent->setUpdatesEnabled(false);
        held.push_back(parent);
    }
    for (const WindowPos& wp : ready) detail::applyWindowPos(wp);
    // finishWindowPos() stands left of && so that it runs for each window even after one has
    // failed.
    for (WindowPos& wp : ready) all = detail::finishWindowPos(wp) && all;
    for (const QPointer<QWidget>& parent : held)
        if (parent) parent->setUpdatesEnabled(true);
    return all;
}

}  // namespace ui
