#pragma once
// A video sink for the device peer tests: keeps the size of the newest
// picture and counts the pictures.

#include <memory>
#include <mutex>

#include "video/VideoSink.h"

namespace devicemodel::testing {

class SizeSink : public video::VideoSink {
public:
    void present(std::shared_ptr<const video::Frame> frame) override
    {
        std::lock_guard lock(m_lock);
        m_width = frame->width;
        m_height = frame->height;
        ++m_count;
    }
    bool redraw() override { return false; }
    video::SinkGeometry geometry() const override { return {640, 480, true}; }
    void clear() override {}

    // The newest picture has this size, and at least atLeast were drawn.
    bool Shows(int width, int height, int atLeast = 0) const
    {
        std::lock_guard lock(m_lock);
        return m_count >= atLeast && m_width == width && m_height == height;
    }
    int Count() const
    {
        std::lock_guard lock(m_lock);
        return m_count;
    }

private:
    mutable std::mutex m_lock;
    int m_width = 0, m_height = 0, m_count = 0;
};

}  // namespace devicemodel::testing
