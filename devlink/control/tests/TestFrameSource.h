#pragma once
// A stream source for tests: once started it reports the stream running and
// puts generated video frames into the client's video conduit until stopped.
// Frame n is `frameBytes` bytes of the value n & 0xFF with word A = n.

#include <atomic>
#include <cstdint>

#include "core/ClientContext.h"
#include "core/IClientSource.h"
#include "threadkit/JThread.h"

namespace devlink::testing {

struct TestSourceOptions {
    bool failOpen = false;
    bool failStart = false;
    uint32_t frameBytes = 1000;
};

class TestFrameSource final : public IClientSource, private JThread {
public:
    TestFrameSource(ClientContext& context, const TestSourceOptions& options);
    ~TestFrameSource() override;

    int Open() override;
    int Start() override;
    int Stop() override;
    void Close() override;

    // Options of the sources made from now on, and sources alive right now.
    static TestSourceOptions& NextOptions();
    static int Alive();

private:
    void* ThreadBody() override;

    ClientContext& m_context;
    const TestSourceOptions m_options;
    std::atomic<bool> m_stop{false};
    bool m_started = false;
    bool m_stopReported = false;
    static std::atomic<int> s_alive;
};

// A maker for the source factory.
std::unique_ptr<IClientSource> MakeTestFrameSource(ClientContext& context);

}  // namespace devlink::testing
