/*
 * Feeds a client numbered video frames from a thread of its own, about one per millisecond. Start
 * launches ThreadBody, which reports the stream running and writes to the conduit until Stop sets
 * the flag and joins it. Each source copies the shared NextOptions when it is made, so a test must
 * change them before its client starts.
 */
#include "control/tests/TestFrameSource.h"

#include <chrono>
#include <thread>
#include <vector>

namespace devlink::testing {

std::atomic<int> TestFrameSource::s_alive{0};

TestFrameSource::TestFrameSource(ClientContext& context, const TestSourceOptions& options)
    : m_context(context), m_options(options)
{
    ++s_alive;
}

TestFrameSource::~TestFrameSource()
{
    // The thread uses the members, so it must be joined before they go. After an earlier Stop this
    // reports nothing again.
    Stop();
    --s_alive;
}

TestSourceOptions& TestFrameSource::NextOptions()
{
    static TestSourceOptions options;
    return options;
}

int TestFrameSource::Alive()
{
    return s_alive.load();
}

int TestFrameSource::Open()
{
    return m_options.failOpen ? 0 : 1;
}

int TestFrameSource::Start()
{
    if (m_options.failStart)
        return -1;
    const int started = JThread::Start();
    m_started = started == 0;
    return started;
}

int TestFrameSource::Stop()
{
    // The flag must be set before the wait, which has no time limit and would otherwise block on a
    // loop that does not end.
    m_stop = true;
    Wait(kInfinite);
    if (m_started && !m_stopReported) {
        m_stopReported = true;
        m_context.SetStreamState(STREAM_LOST);
    }
    return 0;
}

void TestFrameSource::Close() {}

void* TestFrameSource::ThreadBody()
{
    ThreadStarted();
    m_context.SetStreamState(STREAM_RUNNING);
    std::vector<uint8_t> frame(m_options.frameBytes);
    for (uint32_t n = 0; !m_stop; ++n) {
        // The byte value wraps at 256, so frame 300 is filled with 44 while its counter still says
        // 300.
        frame.assign(frame.size(), uint8_t(n));
        m_context.videoConduit->PutData(frame.data(), uint32_t(frame.size()), 1, n, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

std::unique_ptr<IClientSource> MakeTestFrameSource(ClientContext& context)
{
    return std::make_unique<TestFrameSource>(context, TestFrameSource::NextOptions());
}

}  // namespace devlink::testing
