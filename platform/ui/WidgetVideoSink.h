#pragma once
// The video sink of a window: renderers present frames from their own
// threads; the window shows the newest one when it paints.
//
// A one-slot mailbox: present() converts the frame to an image of the
// window's size on the caller's thread (so the GUI thread only copies it to
// the screen), replaces the pending image under the mutex and queues one
// repaint of the window unless one is queued already, so a slow GUI drops
// frames and never holds up a renderer. present(), redraw(),
// geometry() and clear() are for any thread; create() and paint() for the
// GUI thread. The sink outlives its window safely: once the window has
// died, presents are kept but cause no repaint.
//
// The process keeps two totals over all its sinks (totals()): frames
// presented (converted into a sink's image) and frames shown (painted at
// least once; a frame replaced before the window painted is not shown),
// and the size of the last image presented.

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ui/UiTypes.h"
#include "video/VideoSink.h"

namespace ui {

class Dc;
class Wnd;

class WidgetVideoSink : public video::VideoSink, public std::enable_shared_from_this<WidgetVideoSink> {
public:
    // A sink for the window, registered for video::findSink under its handle.
    static std::shared_ptr<WidgetVideoSink> create(const Wnd& window);
    ~WidgetVideoSink() override;

    void present(std::shared_ptr<const video::Frame> frame) override;
    bool redraw() override;
    video::SinkGeometry geometry() const override;
    void clear() override;

    // Draws the newest frame into target, scaled when the window's size
    // changed since it came; false, drawing nothing, when there is no
    // frame. GUI thread, inside WM_PAINT.
    bool paint(Dc& dc, const Rect& target);
    // The image that paint() would draw; null image when there is none.
    QImage newestImage() const;

    WindowHandle window() const { return window_; }

    struct Totals {
        std::uint64_t presented = 0;
        std::uint64_t shown = 0;
        QSize lastPresented;  // the size of the last image presented by any sink
    };
    // The totals of every sink of the process since it started. Any thread.
    static Totals totals();

    // The frame's source part (all of it when empty) as a 32-bit image,
    // scaled to size (empty: the part's own size); an opaque BGRA frame at
    // its own size is shown without a copy, the image holding the frame's
    // storage. Any thread.
    static QImage toImage(const video::Frame& frame, QSize size = QSize());

private:
    explicit WidgetVideoSink(WindowHandle window);
    void queueRepaint();

    const WindowHandle window_;
    mutable std::mutex mutex_;
    QImage image_;                   // guarded by mutex_
    std::uint64_t imageSerial_ = 0;  // of image_, counting presents; guarded by mutex_
    std::uint64_t shownSerial_ = 0;  // of the image last painted; GUI thread
    std::atomic<bool> repaintQueued_{false};
};

}  // namespace ui
