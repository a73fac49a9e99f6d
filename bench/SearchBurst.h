// What the search burst benchmarks share: the bare recvfrom loop they are
// measured beside, the wait for a window's list to take a burst, and the
// figures of a run of searches.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "SimSearchResponder.h"
#include "discovery/DeviceSearch.h"

namespace searchbench {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLocal = 0x7F000001;  // 127.0.0.1
constexpr auto kQuiet = std::chrono::milliseconds(500);  // a burst is over after this long without a reply

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The figures of every search of one benchmark.
struct Bursts {
    std::vector<double> firstMs, lastMs;
    double lost = 0;
    void Add(double first, double last, double missing)
    {
        firstMs.push_back(first);
        lastMs.push_back(last);
        lost += missing;
    }
    void Report(benchmark::State& state, const char* lostName = "lost") const
    {
        state.counters["first_ms"] = Median(firstMs);
        state.counters["last_ms"] = Median(lastMs);
        state.counters[lostName] = lost / double(state.iterations());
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

// One search per iteration by a bare socket: the request's sendto to the
// last of `burst` replies received, with the search engine's receive buffer.
inline Bursts BareRecvfromBursts(benchmark::State& state, std::uint16_t port, int burst)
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
    for (auto _ : state) {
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
        state.SetIterationTime(Ms(last - start) / 1000);
        bursts.Add(Ms(first - start), Ms(last - start), double(burst - got));
    }
    close(fd);
    return bursts;
}

// The bare loop as a benchmark of its own, its last-reply median kept by
// burst size for the benchmarks measured beside it.
inline void RunBareRecvfrom(benchmark::State& state, std::uint16_t port, std::map<int, double>& lastMs)
{
    const int burst = int(state.range(0));
    const Bursts bursts = BareRecvfromBursts(state, port, burst);
    bursts.Report(state);
    lastMs[burst] = Median(bursts.lastMs);
}

// One search of a window per iteration: `click` presses its Search button,
// then events run until `rows()` reaches `burst` or no row came for a while.
template <class Click, class Rows>
Bursts WindowBursts(benchmark::State& state, int burst, Click click, Rows rows)
{
    Bursts bursts;
    for (auto _ : state) {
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
        state.SetIterationTime(Ms(last - start) / 1000);
        bursts.Add(Ms(first - start), Ms(last - start), double(burst - listed));
    }
    return bursts;
}

}  // namespace searchbench
