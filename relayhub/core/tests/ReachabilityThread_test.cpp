// The reachability thread over the device map on loopback: who answers,
// the TCP fallback, pausing for edits and a prompt stop.

#include "relayhub/core/tests/RelayhubFixture.h"

#include "relayhub/core/ReachabilityThread.h"
#include "support/WaitFor.h"

#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace relayhub::testing {
namespace {

// Takes the place of the window's tree and keeps the latest state told for each device. The
// probing thread writes while the test reads, hence the lock; States() hands out a copy that can
// be compared without it.
class StateTree : public IRelayDeviceTree {
public:
    void AddDeviceItem(const CIDevice&) override {}
    void RenameDeviceItem(const CIDevice&) override {}
    void DeleteDeviceItem(int32_t) override {}
    void SetDeviceState(int32_t id, int online) override
    {
        std::lock_guard lock(m_lock);
        m_states[id] = online;
    }
    std::map<int32_t, int> States()
    {
        std::lock_guard lock(m_lock);
        return m_states;
    }

private:
    std::mutex m_lock;
    std::map<int32_t, int> m_states;
};

class ReachabilityTest : public RelayhubFixture {
protected:
    void SetUp() override
    {
        RelayhubFixture::SetUp();
        auto services = Services();
        // The tree has to be in the services before the list is built from them, as the results
        // are read from this tree.
        services.tree = &m_tree;
        m_devices = std::make_unique<RelayDeviceList>(services);
        // A listening port stands for the cameras' RTSP port.
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        ::listen(m_listen, 8);
        const int port = ntohs(a.sin_port);
        ASSERT_EQ(m_devices->AddSearchedDevice(3, "127.0.0.1", port, 0, "here", 0), 1);     // 1010
        ASSERT_EQ(m_devices->AddSearchedDevice(1, "127.0.0.2", port, 2, "encoder", 0), 1);  // 1020-1040
        auto camera = std::make_shared<CIPCamera>();
        // Taken after the two calls above, which used 1010 to 1040. The host name never resolves,
        // so this is the device that must be found offline.
        camera->SetID(m_devices->NextDeviceId());  // 1050
        camera->SetHost("camera.invalid");
        camera->SetName("nowhere");
        ASSERT_EQ(m_devices->AddDevice(camera), 1);
    }
    void TearDown() override
    {
        m_devices.reset();
        ::close(m_listen);
        RelayhubFixture::TearDown();
    }

    // Waits for one full pass and stops the thread before reading, so the states cannot change
    // during the comparison. The result must be the same for each way of probing, which is why the
    // tests differ in their options alone.
    void ExpectOnePass(ReachabilityThread::Options options)
    {
        options.stepMs = 50;
        ReachabilityThread thread(*m_devices, options);
        thread.Start();
        ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return thread.Passes() >= 1; }, 30000));
        thread.Stop();
        const std::map<int32_t, int> expected = {{1010, 1}, {1020, 1}, {1050, 0}};  // channels never probed
        EXPECT_EQ(m_tree.States(), expected);
        // A channel's own flag stays 0 because it is not probed; what is known of it arrives
        // through the flag of its video server.
        EXPECT_EQ(m_devices->Find(1030)->online, 0);
        EXPECT_EQ(m_devices->Find(1030)->parentOnline, 1);
    }

    // Declared before the list that points to it, so it is also destroyed after it.
    StateTree m_tree;
    std::unique_ptr<RelayDeviceList> m_devices;
    int m_listen = -1;
};

TEST_F(ReachabilityTest, IcmpFindsWhoAnswers)
{
    ExpectOnePass({});
}

TEST_F(ReachabilityTest, TcpConnectWhenNoIcmpSocketMayBeOpened)
{
    ReachabilityThread::Options options;
    // With both kinds of ICMP socket refused, only the TCP connect remains.
    options.allowPingSocket = false;
    options.allowRawSocket = false;
    ExpectOnePass(options);
}

TEST_F(ReachabilityTest, PausedForEditsAndStoppedPromptly)
{
    // Steps longer than any wait of the test: a pause or a stop that waited
    // for the step to end would pass the ceiling by far.
    const auto ceiling = std::chrono::milliseconds(tarvo::testsupport::kPeerWaitMs);
    ReachabilityThread::Options options;
    options.stepMs = 10 * tarvo::testsupport::kPeerWaitMs;
    ReachabilityThread thread(*m_devices, options);
    thread.Start();
    // Once a first state has arrived, the thread has begun its work and faces a step far longer
    // than the test.
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return !m_tree.States().empty(); }, 10000));
    const auto before = std::chrono::steady_clock::now();
    thread.PauseForEdit();  // cuts the step short
    EXPECT_LT(std::chrono::steady_clock::now() - before, ceiling);
    const auto states = m_tree.States();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_tree.States(), states);  // nothing probed while paused
    thread.Resume();
    // Gives the thread time to take up its work again, so that Stop has a running step to cut
    // short.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopping = std::chrono::steady_clock::now();
    thread.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, ceiling);
}

}  // namespace
}  // namespace relayhub::testing
