/*
 * Runs the search engine against simulated devices on loopback and checks what reaches its
 * callback. A test starts a responder, installs a fixed list of local addresses, builds a
 * DeviceSearch for the responder's port and calls Search; replies and idle calls then arrive on
 * the engine's own thread and go into a locked collector or atomics that the test polls with
 * WaitFor. Whatever the callback captures is declared before the engine, so it is destroyed after
 * it.
 */
#include "discovery/DeviceSearch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/Log.h"
#include "net/LocalIPv4Addresses.h"
#include "sim/SimSearchResponder.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace {

using namespace tarvo::discovery;
using devsim::SimSearchDevice;
using devsim::SimSearchFault;
using devsim::SimSearchResponder;
using tarvo::net::LocalIPv4Address;
using tarvo::testsupport::WaitFor;

constexpr int kWaitMs = 20000;  // generous: CI is a loaded 2-core machine

// Gives the engine loopback addresses of the test's choice for its life.
class FakeLocalAddresses {
public:
    explicit FakeLocalAddresses(std::vector<LocalIPv4Address> addresses)
    {
        // The lambda holds its own copy of the list, so the source stays valid once the
        // constructor's parameter is gone.
        tarvo::net::SetLocalIPv4AddressSource([addresses] { return addresses; });
    }
    // Replaces the fake with an empty source, so this list does not carry over into the next test.
    ~FakeLocalAddresses() { tarvo::net::SetLocalIPv4AddressSource({}); }
};

// What the callback saw, safe to read from the test thread.
class Received {
public:
    // A null reply is an idle call: it is counted but not stored, so Count and Replies speak of
    // datagrams only. A reply is copied, which frees the test from depending on how long the
    // engine's record lives.
    void Add(const SearchReply* reply)
    {
        std::lock_guard lock(m_lock);
        if (reply)
            m_replies.push_back(*reply);
        else
            ++m_idle;
    }
    // Hands out a copy made under the lock; a reference would let the test read the vector while
    // Add reallocates it.
    std::vector<SearchReply> Replies() const
    {
        std::lock_guard lock(m_lock);
        return m_replies;
    }
    std::size_t Count() const
    {
        std::lock_guard lock(m_lock);
        return m_replies.size();
    }
    int Idle() const
    {
        std::lock_guard lock(m_lock);
        return m_idle;
    }
    // Takes the lock only through Replies. Locking m_lock here as well would deadlock, since
    // std::mutex is not recursive. The multiset keeps duplicates, so a device heard on two sockets
    // appears twice.
    std::multiset<std::string> Addresses() const
    {
        std::multiset<std::string> addresses;
        for (const SearchReply& r : Replies())
            addresses.insert(FieldText(r.address));
        return addresses;
    }

private:
    // Mutable so that the const readers can lock it; it guards both members below.
    mutable std::mutex m_lock;
    std::vector<SearchReply> m_replies;
    int m_idle = 0;
};

// An empty interface list allows every local address. The message kinds stay at their default,
// which takes outcome reports as well as replies.
DeviceSearch::Options OptionsFor(std::uint16_t port, std::vector<std::string> interfaces = {})
{
    DeviceSearch::Options options;
    options.settings.port = port;
    options.settings.interfaces = std::move(interfaces);
    return options;
}

// The last MAC byte serves as a tag: it tells the devices of a test apart even when several share
// one address.
SimSearchDevice Device(const std::string& address, std::uint8_t macEnd)
{
    SimSearchDevice device;
    device.address = address;
    device.mac[5] = macEnd;
    return device;
}

// Collects the sender text of each request the responder heard. The check inside is an EXPECT
// because ASSERT returns without a value and so cannot be used in a function that returns one.
std::multiset<std::string> Senders(const SimSearchResponder& responder)
{
    std::multiset<std::string> senders;
    for (const devsim::SimSearchRequest& r : responder.Requests()) {
        EXPECT_EQ(r.sender, r.source) << "each request carries its own socket's address";
        senders.insert(r.sender);
    }
    return senders;
}

TEST(DeviceSearchTest, SendsFromEachAllowedAddressAndHearsEveryReply)
{
    SimSearchResponder first;
    ASSERT_TRUE(first.Start());
    SimSearchResponder second;  // shares the port, as two devices on one network
    // Joins the port the first responder was given, so a request to that one port reaches both.
    ASSERT_TRUE(second.Start(first.Port()));
    first.AddDevice(Device("127.0.0.3", 3));
    second.AddDevice(Device("127.0.0.4", 4));

    // 127.0.0.5 is not on the allow-list; 240.0.0.1 is listed but cannot be
    // bound, so it is left out.
    FakeLocalAddresses local({{"lo", 0x7F000001, true},
                              {"lo", 0x7F000002, true},
                              {"lo", 0x7F000005, true},
                              {"dummy0", 0xF0000001, false}});
    Received received;
    DeviceSearch search(OptionsFor(first.Port(), {"127.0.0.1", "127.0.0.2", "dummy0"}),
                        [&](const SearchReply* reply) { received.Add(reply); });
    search.Search();

    // Both responders hear both requests; each answers both sockets.
    const std::multiset<std::string> once{"127.0.0.1", "127.0.0.2"};
    // 2 sockets times 2 devices make 4 replies. The wait has to come before the request logs are
    // compared, because the requests go out on another thread.
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 4; }, kWaitMs));
    EXPECT_EQ(Senders(first), once);
    EXPECT_EQ(Senders(second), once);
    EXPECT_EQ(received.Addresses(), (std::multiset<std::string>{"127.0.0.3", "127.0.0.3", "127.0.0.4", "127.0.0.4"}));

    // Searching again sends again, from the same sockets.
    const auto firstPorts = first.Requests();
    search.Search();
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 8; }, kWaitMs));
    const auto requests = first.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // Entries 0 and 1 are the first round, 2 and 3 the second, so entry i + 2 must repeat the
    // address and port of entry i. A socket opened anew would normally show a different port.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i + 2].source, firstPorts[i].source);
        EXPECT_EQ(requests[i + 2].sourcePort, firstPorts[i].sourcePort);
    }
    EXPECT_EQ(Senders(second).size(), 4u);
}

TEST(DeviceSearchTest, RequestsOfOneRoundAreSpacedAndSentOffTheCallersThread)
{
    SimSearchResponder responder;
    ASSERT_TRUE(responder.Start());
    FakeLocalAddresses local({{"lo", 0x7F000001, true}, {"lo", 0x7F000002, true}, {"lo", 0x7F000003, true}});
    Received received;
    DeviceSearch search(OptionsFor(responder.Port()), [&](const SearchReply* reply) { received.Add(reply); });

    // Read before Search so that the measured time covers the whole round: three requests have two
    // pauses between them.
    const auto start = std::chrono::steady_clock::now();
    search.Search();
    // Search only asks: it returns before the round's two pauses have passed.
    EXPECT_LT(responder.Requests().size(), 3u);
    ASSERT_TRUE(WaitFor([&] { return responder.Requests().size() == 3; }, kWaitMs));
    // Only a lower bound is checked, since a loaded machine can stretch the pauses but not shorten
    // them.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * DeviceSearch::kRequestSpacing);
    EXPECT_EQ(Senders(responder), (std::multiset<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
}

TEST(DeviceSearchTest, FaultyDatagramsAreDroppedAndTextsAreCut)
{
    SimSearchResponder responder;
    ASSERT_TRUE(responder.Start());
    // Devices that must be dropped end their MAC in 9, the two that must get through in 1 and 2. A
    // wrongly accepted datagram would therefore show up in both the count and the MAC check below.
    const auto faulty = [](SimSearchFault fault) {
        SimSearchDevice d = Device("127.0.0.3", 9);
        d.fault = fault;
        return d;
    };
    SimSearchDevice request = Device("127.0.0.3", 9);
    request.kind = kSearchRequestKind;
    SimSearchDevice otherAddress = Device("127.0.0.3", 9);
    otherAddress.claimedAddress = "127.0.0.9";
    responder.AddDevice(faulty(SimSearchFault::Short));
    responder.AddDevice(faulty(SimSearchFault::WrongMagic));
    responder.AddDevice(faulty(SimSearchFault::NoNulAt11));
    responder.AddDevice(request);
    responder.AddDevice(otherAddress);
    SimSearchDevice unterminated = Device("127.0.0.3", 1);
    unterminated.fault = SimSearchFault::NoTerminators;
    responder.AddDevice(unterminated);
    SimSearchDevice outcome = Device("127.0.0.4", 2);
    outcome.kind = kSearchOutcomeKind;
    outcome.webPort = 1;
    responder.AddDevice(outcome);  // the last one sent: the others were judged before it

    FakeLocalAddresses local({{"lo", 0x7F000001, true}});
    Received received;
    DeviceSearch search(OptionsFor(responder.Port()), [&](const SearchReply* reply) { received.Add(reply); });
    search.Search();
    // Waits for the outcome report rather than for two replies: a count could be met early by a
    // datagram that should have been dropped.
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto replies = received.Replies();
            return !replies.empty() && replies.back().kind == kSearchOutcomeKind;
        },
        kWaitMs));

    const std::vector<SearchReply> replies = received.Replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].mac[5], 1);
    // The kind field has 10 bytes and its last is forced to NUL, so 9 characters remain: the 8 of
    // "IPCAMERA" and one filler X. The name keeps 63 of its 64 bytes in the same way: "Cam1" and
    // 59 fillers.
    EXPECT_EQ(FieldText(replies[0].deviceKind), "IPCAMERAX");
    EXPECT_EQ(FieldText(replies[0].name), "Cam1" + std::string(59, 'X'));
    // In an outcome report the web port bytes carry the result, so the 1 set on the device comes
    // back here.
    EXPECT_EQ(BigEndian32(replies[1].webPort), 1u);
}

TEST(DeviceSearchTest, UpgradeToolTakesNoOutcomeReports)
{
    SimSearchResponder responder;
    ASSERT_TRUE(responder.Start());
    // Added first, so its datagram goes out ahead of the ordinary reply. If it were taken, the
    // first stored reply would end in MAC byte 1 instead of 2.
    SimSearchDevice outcome = Device("127.0.0.3", 1);
    outcome.kind = kSearchOutcomeKind;
    responder.AddDevice(outcome);
    responder.AddDevice(Device("127.0.0.3", 2));

    FakeLocalAddresses local({{"lo", 0x7F000001, true}});
    Received received;
    DeviceSearch::Options options = OptionsFor(responder.Port());
    options.kinds = ReplyKinds::RepliesOnly;
    DeviceSearch search(options, [&](const SearchReply* reply) { received.Add(reply); });
    search.Search();
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 1; }, kWaitMs));
    EXPECT_EQ(received.Replies()[0].mac[5], 2);
}

TEST(DeviceSearchTest, IdleSecondCallsBackWithoutRecord)
{
    FakeLocalAddresses local({});  // no socket at all: the wake-ups still come
    Received received;
    // With no local address there is no socket to send from, so the port given here does not
    // matter.
    DeviceSearch search(OptionsFor(9), [&](const SearchReply* reply) { received.Add(reply); });
    search.Search();
    // Two idle calls show that the wake-ups repeat and are not a single call at the start.
    ASSERT_TRUE(WaitFor([&] { return received.Idle() >= 2; }, kWaitMs));
    EXPECT_EQ(received.Count(), 0u);
}

TEST(DeviceSearchTest, StopEndsARunningSearch)
{
    SimSearchResponder responder;
    ASSERT_TRUE(responder.Start());
    responder.AddDevice(Device("127.0.0.3", 3));
    FakeLocalAddresses local({{"lo", 0x7F000001, true}});
    Received received;
    DeviceSearch search(OptionsFor(responder.Port()), [&](const SearchReply* reply) { received.Add(reply); });
    search.Search();
    // The reply proves that the search thread is at work, so Stop meets a running search and not
    // one that has yet to begin.
    ASSERT_TRUE(WaitFor([&] { return received.Count() == 1; }, kWaitMs));

    const auto start = std::chrono::steady_clock::now();
    search.Stop();
    // The search notices the stop at its next wake-up; the ceiling is one
    // only a hang reaches.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs));
}

TEST(DeviceSearchTest, NoCallbackRunsOrFollowsOnceStopHasReturned)
{
    SimSearchResponder responder;
    ASSERT_TRUE(responder.Start());
    // Twenty replies at 100 ms each would keep the callback busy for 2 seconds, so Stop arrives
    // while replies are still waiting.
    for (std::uint8_t i = 0; i < 20; ++i)
        responder.AddDevice(Device("127.0.0.3", i));
    FakeLocalAddresses local({{"lo", 0x7F000001, true}});

    // Atomic because the callback writes both on the search thread while the test reads them here.
    std::atomic<bool> inCallback{false};
    std::atomic<int> calls{0};
    DeviceSearch search(OptionsFor(responder.Port()), [&](const SearchReply*) {
        inCallback = true;
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // Stop arrives meanwhile
        inCallback = false;
    });
    search.Search();
    ASSERT_TRUE(WaitFor([&] { return inCallback.load(); }, kWaitMs));
    search.Stop();
    // Would still be true if Stop returned in the middle of a callback instead of waiting for it
    // to finish.
    EXPECT_FALSE(inCallback.load());
    const int callsAtStop = calls.load();
    EXPECT_LT(callsAtStop, 20) << "the queued replies are not handed over after Stop";

    // More replies and idle seconds would come now if anything still ran.
    search.Search();
    // The pause is longer than one wake-up interval, so a search thread that survived Stop, or was
    // revived by the Search above, would raise the count within it.
    std::this_thread::sleep_for(std::chrono::milliseconds(DeviceSearch::kWakeUpMs + 500));
    EXPECT_EQ(calls.load(), callsAtStop);
}

// Reads the VmRSS line, which the kernel gives in kB: "VmRSS: 5120 kB" yields 5120 * 1024 =
// 5242880. stoul skips the leading blanks and stops at the unit. The result is 0 when the line is
// not found.
std::size_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

TEST(DeviceSearchTest, FloodOfDatagramsIsDroppedAtTheQueueAndLogged)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time apart; the folder is cleared first
    // in case an earlier process with the same id left one.
    const fs::path logDir = fs::temp_directory_path() / ("discovery_flood_" + std::to_string(getpid()));
    fs::remove_all(logDir);
    ASSERT_TRUE(StartUpLog(logDir.c_str()));

    SimSearchResponder responder;
    ASSERT_TRUE(responder.Start());
    responder.AddDevice(Device("127.0.0.3", 1));
    FakeLocalAddresses local({{"lo", 0x7F000001, true}});

    // The callback holds the search thread on the first reply until the flood
    // is over, so everything that arrives meanwhile has to wait in the queue.
    std::atomic<bool> release{false};
    Received received;
    DeviceSearch search(OptionsFor(responder.Port()), [&](const SearchReply* reply) {
        // Only a real reply blocks here; an idle call has a null reply and passes straight
        // through.
        while (reply && !release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        received.Add(reply);
    });
    search.Search();
    ASSERT_TRUE(WaitFor([&] { return responder.Requests().size() == 1; }, kWaitMs));
    // The port the request came from is the one the engine's socket receives on, so the flood is
    // aimed there.
    const std::uint16_t enginePort = responder.Requests()[0].sourcePort;
    const std::size_t residentBefore = ResidentBytes();

    // 100,000 valid replies in about a second, from a "device" at 127.0.0.4.
    const int flooder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Must be the address written in the datagram below, or ReadSearchReply would judge each one
    // AddressNotSource. The port stays 0, so the system picks one.
    from.sin_addr.s_addr = htonl(0x7F000004);
    ASSERT_EQ(bind(flooder, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(enginePort);
    to.sin_addr.s_addr = htonl(0x7F000001);
    const std::vector<std::uint8_t> datagram = SimSearchResponder::ReplyBytes(Device("127.0.0.4", 4));
    constexpr int kFlood = 100000;
    const auto floodStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlood; ++i) {
        sendto(flooder, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Paces the flood at 1000 datagrams per 10 ms: after i = 4999 it waits until 50 ms from
        // the start, and after the last until 1 second. The deadlines count from the start, so one
        // slow batch does not delay all later ones.
        if (i % 1000 == 999)
            std::this_thread::sleep_until(floodStart + std::chrono::milliseconds(10 * (i + 1) / 1000));
    }
    close(flooder);
    // Let the receive thread read what the socket still holds.
    ASSERT_TRUE(WaitFor([&] { return search.DroppedDatagrams() > 0; }, kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Measured before the release, while the callback still holds the search thread and the queue
    // is full.
    const std::size_t residentAfter = ResidentBytes();
    release = true;

    // The queue held at most its capacity; everything else was dropped and
    // counted, and the memory stayed flat.
    ASSERT_TRUE(WaitFor([&] { return received.Idle() >= 1; }, kWaitMs));
    const std::size_t handed = received.Count();
    // The extra one is the reply the callback was holding, which had already left the queue: with
    // a capacity of 4096, at most 4097 are handed over.
    EXPECT_LE(handed, DeviceSearch::Options{}.queueCapacity + 1);
    EXPECT_GE(handed, 2u);
    // One is taken off for the simulated device's own reply. The sum may stay below the flood's
    // size because the system itself discards UDP datagrams when the socket's buffer is full.
    EXPECT_LE(handed - 1 + search.DroppedDatagrams(), std::size_t(kFlood));
    // The limit is 16 MiB. Keeping all 100,000 datagrams of 220 bytes would take 22,000,000 bytes
    // and exceed it.
    EXPECT_LT(residentAfter, residentBefore + (16u << 20)) << residentBefore << " -> " << residentAfter;
    const std::string log = [&] {
        std::string all;
        for (const auto& entry : fs::directory_iterator(logDir))
            all += tarvo::testsupport::ReadText(entry.path());
        return all;
    }();
    EXPECT_NE(log.find("datagrams dropped, the queue of 4096 was full"), std::string::npos) << log;

    // The search still works after the flood.
    const std::size_t before = received.Count();
    search.Search();
    EXPECT_TRUE(WaitFor([&] { return received.Count() > before; }, kWaitMs));
    // The order matters: the search ends before the log closes, and the folder is removed only
    // after that.
    search.Stop();
    CleanUpLog();
    fs::remove_all(logDir);
}

}  // namespace
