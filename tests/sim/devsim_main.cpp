// devsim: runs simulated devices on loopback ports until SIGINT or SIGTERM.
//
//   devsim --KIND PORT [--KIND PORT ...] [--search PORT]
//
// KIND is one of the kinds in kKinds below.
// PORT 0 picks a free port. Prints one line "<kind> 127.0.0.1:<port>" per
// device once all listen, then "ready".
// --search answers the device search on UDP 0.0.0.0:PORT for every camera of
// the run, from 127.0.0.1 with the camera's port as its web and RTSP port;
// it prints "search 0.0.0.0:<port>" before "ready".
// SIGUSR1 makes every camera raise an alarm input (see main).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimCamera.h"
#include "SimDoorStation.h"
#include "SimEntranceGuard.h"
#include "SimRecordServer.h"
#include "SimRecorder.h"
#include "SimRelayServer.h"
#include "SimSearchResponder.h"
#include "SimServer.h"

namespace {

struct Kind {
    const char* option;
    std::function<std::unique_ptr<devsim::SimDevice>()> make;
};

// One entry per simulated device kind.
const Kind kKinds[] = {
    {"--camera", [] { return devsim::SimCamera::FromEnvironment(); }},
    {"--door", [] { return std::make_unique<devsim::SimDoorStation>(); }},
    {"--entrance-guard", [] { return std::make_unique<devsim::SimEntranceGuard>(); }},
    {"--recorder", [] { return std::make_unique<devsim::SimRecorder>(); }},
    {"--record-server",
     [] {
         auto server = std::make_unique<devsim::SimRecordServer>();
         server->ConfigureFromEnvironment();
         return server;
     }},
    {"--relay", [] { return std::make_unique<devsim::SimRelayServer>(); }},
};

const Kind* FindKind(const char* option)
{
    for (const Kind& kind : kKinds) {
        if (std::strcmp(kind.option, option) == 0)
            return &kind;
    }
    return nullptr;
}

// What the search answers for a camera listening on `port`.
devsim::SimSearchDevice SearchEntry(std::uint16_t port, int number)
{
    devsim::SimSearchDevice device;
    device.name = "Camera" + std::to_string(number);
    device.mac = {0x02, 0x00, 0x00, 0x00, std::uint8_t(port >> 8), std::uint8_t(port)};
    device.webPort = port;
    device.rtspPort = port;
    return device;
}

struct Running {
    std::unique_ptr<devsim::SimDevice> device;
    std::unique_ptr<devsim::SimServer> server;
};

int Usage()
{
    std::fprintf(stderr, "usage: devsim --KIND PORT [--KIND PORT ...] [--search PORT]\nkinds:");
    for (const Kind& kind : kKinds)
        std::fprintf(stderr, " %s", kind.option);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0)
        return Usage();
    // Block the stop signals before any thread starts, then wait for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<Running> running;
    long searchPort = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        char* end = nullptr;
        const long port = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || port < 0 || port > 65535)
            return Usage();
        if (std::strcmp(argv[i], "--search") == 0) {
            searchPort = port;
            continue;
        }
        const Kind* kind = FindKind(argv[i]);
        if (kind == nullptr)
            return Usage();
        Running r;
        r.device = kind->make();
        r.server = std::make_unique<devsim::SimServer>(*r.device);
        if (!r.server->Start(static_cast<uint16_t>(port))) {
            std::fprintf(stderr, "devsim: cannot listen on 127.0.0.1:%ld\n", port);
            return 1;
        }
        std::printf("%s 127.0.0.1:%u\n", r.device->Kind(), r.server->Port());
        running.push_back(std::move(r));
    }
    devsim::SimSearchResponder search;
    if (searchPort >= 0) {
        int cameras = 0;
        for (const Running& r : running) {
            if (std::strcmp(r.device->Kind(), "camera") == 0)
                search.AddDevice(SearchEntry(r.server->Port(), ++cameras));
        }
        if (!search.Start(static_cast<uint16_t>(searchPort))) {
            std::fprintf(stderr, "devsim: cannot listen on UDP 0.0.0.0:%ld\n", searchPort);
            return 1;
        }
        std::printf("search 0.0.0.0:%u\n", search.Port());
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // SIGUSR1: every camera raises an alarm input on its open event
    // channels; "alarm <channels reached>" follows.
    int signal = 0;
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
        int reached = 0;
        for (Running& r : running)
            if (auto* camera = dynamic_cast<devsim::SimCamera*>(r.device.get()))
                reached += camera->PushEvent(devsim::SimCamera::AlarmBlock(2, 1));
        std::printf("alarm %d\n", reached);
        std::fflush(stdout);
    }
    search.Stop();
    for (Running& r : running)
        r.server->Stop();
    return 0;
}
