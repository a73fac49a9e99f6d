// What the search burst benchmarks share: the bare recvfrom loop they are
// measured beside, the rounds in which ours and the loop take turns, the
// wait for a window's list to take a burst, and the figures of the rounds.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "discovery/DeviceSearch.h"
#include "sim/SimSearchResponder.h"

namespace searchbench {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLocal = 0x7F000001;             // 127.0.0.1
constexpr auto kQuiet = std::chrono::milliseconds(500);  // a burst is over after this long without a reply
constexpr int kRounds = 5;

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The figures of one side's searches in one round.
struct Bursts {
    std::vector<double> firstMs, lastMs;
    double missing = 0;  // replies (or rows) missing, over all the searches
    void Add(double first, double last, double missingReplies)
    {
        firstMs.push_back(first);
        lastMs.push_back(last);
        missing += missingReplies;
    }
};

// One side's figures, one per round: the medians of its searches' first and
// last reply, and the replies missing per search.
struct Rounds {
    std::vector<double> firstMs, lastMs, lost;
    void Add(const Bursts& round)
    {
        firstMs.push_back(benchanchor::SpreadOf(round.firstMs).median);
        lastMs.push_back(benchanchor::SpreadOf(round.lastMs).median);
        lost.push_back(round.missing / double(round.lastMs.size()));
    }
};

// Ours and the bare loop over the same rounds.
struct Turns {
    Rounds ours, bare;
    // Per round: our last reply over the bare loop's.
    std::vector<double> LastRatio() const
    {
        std::vector<double> ratio;
        for (std::size_t i = 0; i < ours.lastMs.size(); ++i)
            ratio.push_back(ours.lastMs[i] / bare.lastMs[i]);
        return ratio;
    }
};

// The simulated devices, `burst` of them answering each request; `place`
// gives device i its address and kind.
template <class Place>
devsim::SimSearchResponder& Responder(int burst, Place place)
{
    static devsim::SimSearchResponder responder;
    if (responder.Port() == 0)
        responder.Start();
    responder.ClearDevices();
    for (int i = 0; i < burst; ++i) {
        devsim::SimSearchDevice device;
        device.mac = {0x02, 0, 0, 0, std::uint8_t(i >> 8), std::uint8_t(i)};
        device.name = "Cam" + std::to_string(i);
        place(i, device);
        responder.AddDevice(device);
    }
    return responder;
}

// A suite home, for as long as it lives, whose settings limit the search
// to loopback and the responder's port.
class SearchHome {
public:
    SearchHome(const std::string& name, std::uint16_t port)
        : m_home(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_home / "Data");
        std::ofstream(m_home / "Data" / "config.ini") << "[Discovery]\nport=" << port << "\ninterfaces=127.0.0.1\n";
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
    }
    ~SearchHome()
    {
        ::unsetenv("TARVO_HOME");
        std::filesystem::remove_all(m_home);
    }
    const std::filesystem::path& Path() const { return m_home; }

private:
    std::filesystem::path m_home;
};

// `searches` searches by a bare socket: the request's sendto to the last of
// `burst` replies received, with the search engine's receive buffer.
inline Bursts BareRecvfromBursts(std::uint16_t port, int burst, int searches)
{
    using namespace tarvo::discovery;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int bytes = DeviceSearch::kReceiveBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(kLocal);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(kDefaultSearchDestination);
    const SearchRequest request = MakeSearchRequest(kLocal);

    Bursts bursts;
    for (int search = 0; search < searches; ++search) {
        std::uint8_t buffer[sizeof(SearchReply)];
        int got = 0;
        const Clock::time_point start = Clock::now();
        Clock::time_point first{}, last{};
        sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        while (got < burst && poll(&p, 1, int(kQuiet.count())) > 0) {
            while (recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, nullptr, nullptr) > 0) {
                last = Clock::now();
                if (got++ == 0)
                    first = last;
            }
        }
        bursts.Add(Ms(first - start), Ms(last - start), double(burst - got));
    }
    close(fd);
    return bursts;
}

// kRounds rounds in which `ours(searches)` and the bare loop each make
// `searches` searches of a burst, the one going first turning each round
// so that a busy machine weighs on both alike. One benchmark iteration;
// its manual time is our median last reply.
template <class Ours>
Turns InTurns(benchmark::State& state, std::uint16_t port, int burst, int searches, Ours ours)
{
    Turns turns;
    for (auto _ : state) {
        turns = {};
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                if ((round + k) % 2 == 0)
                    turns.ours.Add(ours(searches));
                else
                    turns.bare.Add(BareRecvfromBursts(port, burst, searches));
            }
        }
        state.SetIterationTime(benchanchor::SpreadOf(turns.ours.lastMs).median / 1000);
    }
    return turns;
}

// Counters, each the median of the rounds with its _min and _max: ours
// first_ms, last_ms and `lostName` (per search), the bare loop's as bare_*,
// and last_ratio, ours over the bare loop's.
inline void Report(benchmark::State& state, const Turns& turns, const std::string& lostName)
{
    benchanchor::SetSpread(state, "first_ms", turns.ours.firstMs);
    benchanchor::SetSpread(state, "last_ms", turns.ours.lastMs);
    benchanchor::SetSpread(state, lostName, turns.ours.lost);
    benchanchor::SetSpread(state, "bare_first_ms", turns.bare.firstMs);
    benchanchor::SetSpread(state, "bare_last_ms", turns.bare.lastMs);
    benchanchor::SetSpread(state, "bare_lost", turns.bare.lost);
    benchanchor::SetSpread(state, "last_ratio", turns.LastRatio());
}

// `searches` searches of a window: `click` presses its Search button, then
// events run until `rows()` reaches `burst` or no row came for a while.
template <class Click, class Rows>
Bursts WindowBursts(int burst, int searches, Click click, Rows rows)
{
    Bursts bursts;
    for (int search = 0; search < searches; ++search) {
        const Clock::time_point start = Clock::now();
        click();
        int listed = 0;
        Clock::time_point first{}, last{}, progress = Clock::now();
        while (listed < burst && Clock::now() - progress < kQuiet) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const int now = rows();
            if (now != listed) {
                progress = last = Clock::now();
                if (listed == 0)
                    first = last;
                listed = now;
            }
        }
        bursts.Add(Ms(first - start), Ms(last - start), double(burst - listed));
    }
    return bursts;
}

}  // namespace searchbench
