/*
 * Collects keyed work and runs it from a zero-interval timer when the GUI thread returns to its
 * event loop. Requests, cancellations and the pass share one list without a lock.
 */
#include "ui/Idle.h"

#include <QCoreApplication>
#include <QTimer>
#include <utility>
#include <vector>

#include "ui/Dispatcher.h"

namespace ui {
namespace {

struct Pending {
    const void* key;
    std::function<void()> work;
};

std::vector<Pending>& pending()
{
    static std::vector<Pending> list;  // GUI thread only
    return list;
}

bool g_armed = false;  // GUI thread only

}  // namespace

void Idle::request(const void* key, std::function<void()> work)
{
    Dispatcher::requireGuiThread("Idle::request");
    for (Pending& p : pending()) {
        if (p.key == key) {
            p.work = std::move(work);
            return;
        }
    }
    pending().push_back({key, std::move(work)});
    if (!g_armed && QCoreApplication::instance()) {
        g_armed = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            // Cleared before the pass, so work requested during it can arm the timer again.
            g_armed = false;
            runPending();
        });
    }
}

void Idle::cancel(const void* key)
{
    std::erase_if(pending(), [key](const Pending& p) { return p.key == key; });
}

bool Idle::runPending()
{
    // Takes the list first, so new requests do not alter the vector being walked.
    std::vector<Pending> now = std::exchange(pending(), {});
    for (Pending& p : now) p.work();
    return !now.empty();
}

}  // namespace ui
