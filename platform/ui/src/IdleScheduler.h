#pragma once
// The frames' idle time: a zero timer that runs each frame's idle pass
// (FrameWnd::onIdle) once the events queued before it have been handled.
// It is armed again after each posted message and each key, mouse and focus
// event, and by FrameWnd::delayRecalcLayout(). Internal to the window layer;
// GUI thread only.

#include <QBasicTimer>
#include <QObject>
#include <vector>

namespace ui {

class FrameWnd;

class IdleScheduler : public QObject {
public:
    static IdleScheduler& instance();
    void add(FrameWnd* frame);
    void remove(FrameWnd* frame);
    // Runs the idle passes once the present events are handled; cheap
    // when already armed or when there is no frame.
    void arm();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    IdleScheduler() = default;

    QBasicTimer timer_;
    std::vector<FrameWnd*> frames_;
};

}  // namespace ui
