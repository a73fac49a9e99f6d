// devsim: runs simulated devices on loopback ports until SIGINT or SIGTERM.
//
//   devsim [--silent MS] --KIND PORT [--KIND PORT ...] [--search PORT]
//
// KIND is one of the kinds in kKinds below.
// PORT 0 picks a free port. Prints one line "<kind> 127.0.0.1:<port>" per
// device once all listen, then "ready".
// --search answers the device search on UDP 0.0.0.0:PORT for every camera of
// the run, from 127.0.0.1 with the camera's port as its web and RTSP port;
// it prints "search 0.0.0.0:<port>" before "ready". An --intercom is a
// camera (door, siren and power commands included) that the search
// announces as a door intercom.
// The --upgrade-* kinds (a camera and a door station taking the web
// upgrade, a recorder) each listen on an address of their own, 127.0.0.N,
// and are found by the search from there; DEVSIM_UPGRADE_SALT and
// DEVSIM_UPGRADE_TOKEN give the web devices' digest salt and User-Agent
// token.
// --silent makes every device of the run a silent peer: each connection is
// accepted and waits MS milliseconds, its bytes unread, before the device
// serves it; -1 never serves (what arrives is read and dropped) and the
// search then answers no request.
// SIGUSR1 makes every camera raise an alarm input (see main).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimCamera.h"
#include "sim/SimDoorStation.h"
#include "sim/SimEntranceGuard.h"
#include "sim/SimRecordServer.h"
#include "sim/SimRecorder.h"
#include "sim/SimRelayServer.h"
#include "sim/SimSearchResponder.h"
#include "sim/SimServer.h"
#include "sim/SimWebUpgrade.h"

namespace {

struct Kind {
    const char* option;
    std::function<std::unique_ptr<devsim::SimDevice>()> make;
    // The kind the search announces and the device's name there ("<name><n>");
    // null: not announced.
    const char* searchKind = nullptr;
    const char* searchName = nullptr;
};

// One entry per simulated device kind.
const Kind kKinds[] = {
    {"--camera", [] { return devsim::SimCamera::FromEnvironment(); }, "IPCAMERA", "Camera"},
    {"--intercom", [] { return devsim::SimCamera::FromEnvironment(); }, "INTERCOM", "Intercom"},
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

// Devices for the upgrade tool: the device, its search kind and model.
struct UpgradeKind {
    const char* option;
    const char* searchKind;
    const char* model;
    std::function<std::unique_ptr<devsim::SimDevice>()> make;
};

devsim::SimWebUpgrade::Script UpgradeScript()
{
    devsim::SimWebUpgrade::Script script;
    const char* salt = std::getenv("DEVSIM_UPGRADE_SALT");
    const char* token = std::getenv("DEVSIM_UPGRADE_TOKEN");
    script.salt = salt ? salt : "";
    script.userAgentToken = token ? token : "";
    if (const char* password = std::getenv("DEVSIM_UPGRADE_PASSWORD"))
        script.password = password;
    return script;
}

const UpgradeKind kUpgradeKinds[] = {
    {"--upgrade-camera", "IPCAMERA", "SIM-IPC",
     [] { return std::make_unique<devsim::SimWebUpgrade>(devsim::SimWebUpgrade::Family::Camera, UpgradeScript()); }},
    {"--upgrade-door", "DOORCAM", "DSR5120",
     [] { return std::make_unique<devsim::SimWebUpgrade>(devsim::SimWebUpgrade::Family::Door, UpgradeScript()); }},
    {"--upgrade-recorder", "NVR", "SIM-NVR",
     [] {
         // Each upgrade runs through two stages to the end.
         auto recorder = std::make_unique<devsim::SimRecorder>();
         devsim::SimRecorderState state = recorder->State();
         state.upgradeEachTime = {"start:", "1:decend", "end:0"};
         recorder->SetState(state);
         return recorder;
     }},
};

const Kind* FindKind(const char* option)
{
    for (const Kind& kind : kKinds) {
        if (std::strcmp(kind.option, option) == 0)
            return &kind;
    }
    return nullptr;
}

const UpgradeKind* FindUpgradeKind(const char* option)
{
    for (const UpgradeKind& kind : kUpgradeKinds) {
        if (std::strcmp(kind.option, option) == 0)
            return &kind;
    }
    return nullptr;
}

// What the search answers for a camera listening on `port`.
devsim::SimSearchDevice SearchEntry(std::uint16_t port, int number, const char* name = "Camera")
{
    devsim::SimSearchDevice device;
    device.name = name + std::to_string(number);
    device.mac = {0x02, 0x00, 0x00, 0x00, std::uint8_t(port >> 8), std::uint8_t(port)};
    device.webPort = port;
    device.rtspPort = port;
    return device;
}

struct Running {
    std::unique_ptr<devsim::SimDevice> device;
    std::unique_ptr<devsim::SimServer> server;
    const Kind* kind = nullptr;  // of the kinds above; null for the upgrade kinds
};

int Usage()
{
    std::fprintf(stderr, "usage: devsim [--silent MS] --KIND PORT [--KIND PORT ...] [--search PORT]\nkinds:");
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
    std::vector<devsim::SimSearchDevice> upgradeEntries;
    long searchPort = -1;
    int silenceMs = 0;
    int first = 1;
    if (std::strcmp(argv[1], "--silent") == 0) {
        char* end = nullptr;
        const long ms = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || ms < devsim::SimServer::kSilentForever || ms > 24L * 3600 * 1000 || argc < 5)
            return Usage();
        silenceMs = static_cast<int>(ms);
        first = 3;
    }
    for (int i = first; i + 1 < argc; i += 2) {
        char* end = nullptr;
        const long port = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || port < 0 || port > 65535)
            return Usage();
        if (std::strcmp(argv[i], "--search") == 0) {
            searchPort = port;
            continue;
        }
        if (const UpgradeKind* upgrade = FindUpgradeKind(argv[i])) {
            Running r;
            r.device = upgrade->make();
            r.server = std::make_unique<devsim::SimServer>(*r.device);
            r.server->SetSilence(silenceMs);
            const std::uint32_t address = 0x7F000000u | std::uint32_t(11 + upgradeEntries.size());
            const std::string dotted = "127.0.0." + std::to_string(address & 0xFF);
            if (!r.server->Start(static_cast<uint16_t>(port), address)) {
                std::fprintf(stderr, "devsim: cannot listen on %s:%ld\n", dotted.c_str(), port);
                return 1;
            }
            std::printf("%s %s:%u\n", upgrade->option + 2, dotted.c_str(), r.server->Port());
            devsim::SimSearchDevice entry = SearchEntry(r.server->Port(), int(upgradeEntries.size()) + 1);
            entry.address = dotted;
            entry.deviceKind = upgrade->searchKind;
            entry.model = upgrade->model;
            entry.name = upgrade->option + 2;
            upgradeEntries.push_back(entry);
            running.push_back(std::move(r));
            continue;
        }
        const Kind* kind = FindKind(argv[i]);
        if (kind == nullptr)
            return Usage();
        Running r;
        r.kind = kind;
        r.device = kind->make();
        r.server = std::make_unique<devsim::SimServer>(*r.device);
        r.server->SetSilence(silenceMs);
        if (!r.server->Start(static_cast<uint16_t>(port))) {
            std::fprintf(stderr, "devsim: cannot listen on 127.0.0.1:%ld\n", port);
            return 1;
        }
        std::printf("%s 127.0.0.1:%u\n", kind->option + 2, r.server->Port());
        running.push_back(std::move(r));
    }
    devsim::SimSearchResponder search;
    search.SetSilent(silenceMs == devsim::SimServer::kSilentForever);
    if (searchPort >= 0) {
        int announced = 0;
        for (const Running& r : running) {
            if (!r.kind || !r.kind->searchKind)
                continue;
            devsim::SimSearchDevice entry = SearchEntry(r.server->Port(), ++announced, r.kind->searchName);
            entry.deviceKind = r.kind->searchKind;
            search.AddDevice(entry);
        }
        for (const devsim::SimSearchDevice& entry : upgradeEntries)
            search.AddDevice(entry);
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
