#pragma once
// A stream source for recording tests, built on CAVSource as the network
// and file sources are: its run loop reports the stream running, then takes
// the frames that the test feeds, puts video into the video conduit and
// hands every frame to the record side, and flushes stalled records while
// it waits. Stop ends it through the shared stop.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "media/CAVSource.h"

namespace devlink::testing {

struct FedFrame {
    bool video = true;
    std::uint8_t type = 0;              // stored video frame type, or the audio type
    std::uint32_t timeStamp = 0;        // video only, ms
    std::vector<std::uint8_t> payload;  // audio: with its 4-byte head
};

class TestStreamSource final : public CAVSource {
public:
    TestStreamSource(ClientContext& context, const IRecord::Settings& settings, IRecord::TickClock clock)
        : CAVSource(context, settings, std::move(clock))
    {
    }
    ~TestStreamSource() override
    {
        Stop();
        Close();
    }

    int Open() override { return 1; }
    void Close() override {}
    int SetSpeed(int) override { return 1; }

    int Stop() override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = 1;
        }
        m_wake.notify_all();
        return StopSource();
    }

    void Feed(FedFrame frame)
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_queue.push_back(std::move(frame));
        }
        m_wake.notify_all();
    }

    // Returns once every frame fed so far has been handled.
    void Drain()
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_idle.wait(g, [this] { return (m_queue.empty() && !m_busy) || StopRequested(); });
    }

    // Frames handled by the run loop.
    int Handled() const { return m_handled.load(); }

private:
    void* Run() override
    {
        m_context.SetStreamState(STREAM_RUNNING);
        std::unique_lock<std::mutex> g(m_lock);
        while (!StopRequested()) {
            if (m_queue.empty()) {
                m_idle.notify_all();
                m_wake.wait_for(g, std::chrono::milliseconds(10));
                g.unlock();
                FlushStalledRecords();
                g.lock();
                continue;
            }
            FedFrame frame = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            g.unlock();
            if (frame.video) {
                const auto length = static_cast<std::uint32_t>(frame.payload.size());
                m_videoConduit->PutData(frame.payload.data(), length, 1, frame.timeStamp, 0);
                RecordVideoFrame(frame.type, static_cast<std::uint16_t>(m_context.width.load()),
                                 static_cast<std::uint16_t>(m_context.height.load()), frame.timeStamp, frame.payload);
            } else {
                RecordAudioFrame(frame.type, frame.payload);
            }
            ++m_handled;
            g.lock();
            m_busy = false;
        }
        m_idle.notify_all();
        return nullptr;
    }

    std::mutex m_lock;  // guards m_queue and m_busy
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<FedFrame> m_queue;
    bool m_busy = false;
    std::atomic<int> m_handled{0};
};

}  // namespace devlink::testing
