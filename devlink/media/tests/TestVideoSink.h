#pragma once
// A video sink that keeps every presented frame, with a geometry the test
// sets; registered under a window number for the life of the object.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "video/VideoSink.h"

namespace devlink::testing {

class TestVideoSink final : public video::VideoSink {
public:
    void present(std::shared_ptr<const video::Frame> frame) override
    {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(std::move(frame));
    }
    bool redraw() override
    {
        std::lock_guard lock(m_mutex);
        return !m_frames.empty();
    }
    video::SinkGeometry geometry() const override
    {
        std::lock_guard lock(m_mutex);
        return m_geometry;
    }
    void clear() override {}

    void SetGeometry(int width, int height, bool visible = true)
    {
        std::lock_guard lock(m_mutex);
        m_geometry = {width, height, visible};
    }
    std::vector<std::shared_ptr<const video::Frame>> Frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    size_t FrameCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

private:
    mutable std::mutex m_mutex;
    video::SinkGeometry m_geometry{320, 240, true};
    std::vector<std::shared_ptr<const video::Frame>> m_frames;
};

// Registers a new test sink for a window number and unregisters it at the end.
class RegisteredSink {
public:
    explicit RegisteredSink(uint32_t window) : m_window(window), m_sink(std::make_shared<TestVideoSink>())
    {
        video::registerSink(window, m_sink);
    }
    ~RegisteredSink() { video::unregisterSink(m_window); }
    TestVideoSink& operator*() const { return *m_sink; }
    TestVideoSink* operator->() const { return m_sink.get(); }
    uint32_t window() const { return m_window; }

private:
    uint32_t m_window;
    std::shared_ptr<TestVideoSink> m_sink;
};

}  // namespace devlink::testing
