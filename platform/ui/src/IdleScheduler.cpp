/*
 * Runs the idle pass of the registered frames from a zero-interval timer. arm() starts the timer
 * and timerEvent() stops it before walking the frames, so requests made while it is pending merge
 * into one pass.
 */
#include "src/IdleScheduler.h"

#include <QCoreApplication>
#include <QTimerEvent>
#include <algorithm>

#include "ui/FrameWnd.h"

namespace ui {

IdleScheduler& IdleScheduler::instance() {
    static IdleScheduler* scheduler = [] {
        auto* s = new IdleScheduler;  // lives until process exit
        // A timer fires in the thread its object belongs to, so the scheduler moves to the
        // application's thread whichever thread asks first.
        if (QCoreApplication* app = QCoreApplication::instance()) s->moveToThread(app->thread());
        return s;
    }();
    return *scheduler;
}

void IdleScheduler::add(FrameWnd* frame) { frames_.push_back(frame); }

void IdleScheduler::remove(FrameWnd* frame) { frames_.erase(std::remove(frames_.begin(), frames_.end(), frame), frames_.end()); }

void IdleScheduler::arm() {
    if (frames_.empty() || timer_.isActive()) return;
    timer_.start(0, this);
}

void IdleScheduler::timerEvent(QTimerEvent* e) {
    if (e->timerId() != timer_.timerId()) {
        QObject::timerEvent(e);
        return;
    }
    // Stopped before the walk, so that an arm() from within onIdle() starts a new pass instead of
    // finding the timer active.
    timer_.stop();
    // A pass may create or destroy frames: walk a copy and skip the gone.
    const std::vector<FrameWnd*> frames = frames_;
    for (FrameWnd* frame : frames)
        if (std::find(frames_.begin(), frames_.end(), frame) != frames_.end()) frame->onIdle();
}

}  // namespace ui
