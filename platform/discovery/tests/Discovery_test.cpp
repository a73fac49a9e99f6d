/*
 * Exercises the handle-based start and stop functions against a simulated device on loopback. The
 * fixture writes the settings file and points TARVO_HOME at it; Discovery_Startup registers the
 * callback, Discovery_StartDiscover returns a handle, and the calls then arrive on another thread.
 * Collect is a free function, so it records them in globals guarded by g_lock, which the tests
 * read as copies.
 */
#include "discovery/Discovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimSearchResponder.h"
#include "support/WaitFor.h"

namespace {

using namespace tarvo::discovery;
namespace fs = std::filesystem;
using tarvo::testsupport::WaitFor;

// One callback kept as plain values, readable after the record pointer is gone. An idle call has
// record false, an empty address and kind 0.
struct Call {
    int handle;
    int length;
    bool record;
    std::string address;
    std::uint8_t kind;
    std::intptr_t user;
};

std::mutex g_lock;
std::vector<Call> g_calls;
int g_stopFromCallback = 0;  // what StopDiscover answered inside the callback

// Tries to stop its own search at the first record. 0 means not tried yet, and the refusal code
// stored then keeps later records from trying again. Holding g_lock across the call works because
// a stop from the callback is refused at once instead of waiting for this function to end.
void Collect(int handle, int length, const DiscoveryRecord* record, std::intptr_t user)
{
    std::lock_guard lock(g_lock);
    if (record && g_stopFromCallback == 0)
        g_stopFromCallback = Discovery_StopDiscover(handle);
    g_calls.push_back({handle, length, record != nullptr, record ? FieldText(record->address) : "",
                       record ? record->kind : std::uint8_t(0), user});
}

std::vector<Call> Calls()
{
    std::lock_guard lock(g_lock);
    return g_calls;
}

// Points the suite's home at a folder whose Data/config.ini limits the
// search to loopback and the responder's port.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_responder.Start());
        devsim::SimSearchDevice camera;
        camera.address = "127.0.0.3";
        m_responder.AddDevice(camera);
        // Added after the camera, so its datagram is sent second; the test relies on that order
        // when it looks at calls 0 and 1.
        devsim::SimSearchDevice outcome = camera;
        outcome.kind = kSearchOutcomeKind;
        m_responder.AddDevice(outcome);

        std::string dir = (fs::temp_directory_path() / "discovery_home.XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_home = dir;
        fs::create_directories(m_home / "Data");
        std::ofstream(m_home / "Data" / "config.ini")
            << "[Discovery]\nport=" << m_responder.Port() << "\ninterfaces=127.0.0.1\n";
        setenv("TARVO_HOME", m_home.c_str(), 1);
        // The globals outlive a test, so each one starts by clearing what the previous one left.
        std::lock_guard lock(g_lock);
        g_calls.clear();
        g_stopFromCallback = 0;
    }
    void TearDown() override
    {
        // Comes first so that no search is running when its home folder goes, even if a failed
        // ASSERT left the test early.
        Discovery_Cleanup();
        unsetenv("TARVO_HOME");
        fs::remove_all(m_home);
    }

    devsim::SimSearchResponder m_responder;
    fs::path m_home;
};

TEST_F(DiscoveryTest, SearchDeliversRecordsWithHandleAndUserValue)
{
    EXPECT_EQ(Discovery_StartDiscover(1, 0), 0) << "nothing starts before Discovery_Startup";
    ASSERT_EQ(Discovery_Startup(Collect), 0);
    // Any value other than 0 keeps Collect from trying to stop. No search is running yet, so the
    // write needs no lock.
    g_stopFromCallback = -9;  // this test stops from outside
    const int handle = Discovery_StartDiscover(42, 0);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(WaitFor([] { return Calls().size() >= 2; }, 20000));

    const std::vector<Call> calls = Calls();
    EXPECT_EQ(calls[0].handle, handle);
    EXPECT_EQ(calls[0].length, 220);
    EXPECT_TRUE(calls[0].record);
    EXPECT_EQ(calls[0].address, "127.0.0.3");
    EXPECT_EQ(calls[0].user, 42);
    EXPECT_EQ(calls[0].kind, kSearchReplyKind);
    EXPECT_EQ(calls[1].kind, kSearchOutcomeKind);
    ASSERT_EQ(m_responder.Requests().size(), 1u);
    EXPECT_EQ(m_responder.Requests()[0].sender, "127.0.0.1");

    // The idle wake-up comes as a call without record.
    ASSERT_TRUE(WaitFor([] { return !Calls().back().record; }, 20000));
    EXPECT_EQ(Calls().back().length, 0);

    EXPECT_EQ(Discovery_StopDiscover(handle), 0);
    // Counted after the stop has returned, so any later growth would be a callback that came too
    // late.
    const std::size_t atStop = Calls().size();
    EXPECT_EQ(Discovery_StopDiscover(handle), -1);
    EXPECT_EQ(Calls().size(), atStop);

    // A second search gets a new handle.
    const int again = Discovery_StartDiscover(7, 0);
    // Handles are not reused: the stopped one must not come to mean the new search.
    EXPECT_GT(again, handle);
    ASSERT_TRUE(WaitFor([&] { return Calls().size() > atStop; }, 20000));
    EXPECT_EQ(Calls().back().user, 7);

    Discovery_Cleanup();  // stops it
    const std::size_t atCleanup = Calls().size();
    EXPECT_EQ(Discovery_StopDiscover(again), -1);
    EXPECT_EQ(Discovery_StartDiscover(1, 0), 0) << "the callback is forgotten";
    EXPECT_EQ(Calls().size(), atCleanup);
}

TEST_F(DiscoveryTest, StopFromTheCallbackIsRefused)
{
    ASSERT_EQ(Discovery_Startup(Collect), 0);
    const int handle = Discovery_StartDiscover(1, 0);
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(WaitFor([] { return !Calls().empty() && Calls().front().record; }, 20000));
    {
        // The search thread may still be in Collect, so the value is read under the lock.
        std::lock_guard lock(g_lock);
        EXPECT_EQ(g_stopFromCallback, -2);
    }
    // The refusal left the search running, so the same handle still stops from outside with 0 and
    // not -1.
    EXPECT_EQ(Discovery_StopDiscover(handle), 0);
    EXPECT_EQ(Discovery_Startup(nullptr), -1);
}

}  // namespace
