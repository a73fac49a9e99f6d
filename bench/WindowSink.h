#pragma once
// A video sink for benchmarks that does a window's work: present() turns
// each frame into the window's picture as the window's own sink does on the
// presenting thread (ui::WidgetVideoSink::toImage: the planes converted to
// RGB and scaled to the window's size in one pass), then counts the frame.
// A waiter is woken once, when the count it waits for is reached, so that
// waiting costs the presenting thread and the waiter nothing per frame. Any
// thread.

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "ui/WidgetVideoSink.h"
#include "video/VideoSink.h"

namespace benchsink {

class WindowSink final : public video::VideoSink {
public:
    WindowSink(int width, int height) : m_geometry{width, height, true} {}

    void present(std::shared_ptr<const video::Frame> frame) override
    {
        QImage image = ui::WidgetVideoSink::toImage(*frame, QSize(m_geometry.width, m_geometry.height));
        std::lock_guard lock(m_mutex);
        m_image = std::move(image);
        if (++m_count == m_awaited)
            m_changed.notify_all();
    }
    bool redraw() override { return true; }
    video::SinkGeometry geometry() const override { return m_geometry; }
    void clear() override {}

    bool WaitFor(size_t count, std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_awaited = count;
        const bool reached = m_changed.wait_for(lock, limit, [&] { return m_count >= count; });
        m_awaited = 0;
        return reached;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_count = 0;
    }

private:
    const video::SinkGeometry m_geometry;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QImage m_image;  // the window's picture; guarded by m_mutex
    size_t m_count = 0;
    size_t m_awaited = 0;  // the count a waiter waits for, 0 without one
};

}  // namespace benchsink
