// make_client_home: a Client home for tests and the demo (see ClientHome.h).
//
//   make_client_home --help
//   make_client_home HOME [options]
//     --admin-password TEXT      password of "admin" (default "admin")
//     --operator NAME:PASSWORD   the operator (default operator:operator)
//     --rights MASK              the operator's rights, decimal or 0x hex (default 0x7FFF)
//     --auto-login               the operator logs in by himself at start
//     --confirm-exit             with --auto-login: closing asks for the login again
//     --camera [NAME=]HOST:PORT[:HTTP_PORT]
//                                a camera at that address (RTSP port PORT, HTTP port
//                                HTTP_PORT or else PORT), once per camera
//     --camera-user USER         user of the cameras that follow (default "admin")
//     --camera-password TEXT     password of the cameras that follow (default empty)
//     --camera-performance MS    live-view performance of the cameras that follow:
//                                buffering delay in ms, -1 the default (default 0)
//     --live-layout              every camera opens in pane 0 at start
//     --layout N                 pane 0 shows N players (one of the Client's layouts)
//
// Prints "home HOME" and one line "camera ID HOST:PORT" per camera. Exit
// status 0 made, 1 failed (the reason on standard error), 2 wrong usage.

#include "support/ClientHome.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: make_client_home HOME [--admin-password TEXT] [--operator NAME:PASSWORD] [--rights MASK]\n"
    "       [--auto-login] [--confirm-exit] [--camera-user USER] [--camera-password TEXT]\n"
    "       [--camera-performance MS]\n"
    "       [--camera [NAME=]HOST:PORT[:HTTP_PORT]]... [--live-layout] [--layout N]\n"
    "Makes a Client home as a first run does: the databases with the password of \"admin\", an operator\n"
    "(default operator:operator, rights 0x7FFF, not an administrator), cameras by address (HTTP port =\n"
    "PORT unless given), optionally the operator's remembered automatic login and a live layout that\n"
    "opens every camera in pane 0, in layout N when given.\n";

int Usage(const char* why)
{
    std::fprintf(stderr, "make_client_home: %s\n%s", why, kUsage);
    return 2;
}

std::optional<int> Port(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int port = std::atoi(text.c_str());
    return port >= 1 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

// "[NAME=]HOST:PORT[:HTTP_PORT]"
std::optional<tarvo::testsupport::ClientHomeCamera> Camera(std::string text)
{
    tarvo::testsupport::ClientHomeCamera camera;
    if (const auto eq = text.find('='); eq != std::string::npos) {
        camera.name = text.substr(0, eq);
        text.erase(0, eq + 1);
    }
    const auto first = text.find(':');
    if (first == std::string::npos || first == 0) return std::nullopt;
    camera.host = text.substr(0, first);
    const std::string ports = text.substr(first + 1);
    const auto second = ports.find(':');
    const auto rtsp = Port(ports.substr(0, second));
    const auto http = second == std::string::npos ? rtsp : Port(ports.substr(second + 1));
    if (!rtsp || !http) return std::nullopt;
    camera.rtspPort = *rtsp;
    camera.httpPort = *http;
    return camera;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || argv[1][0] == '-') return Usage("no home folder given");
    tarvo::testsupport::ClientHomeSetup setup;
    setup.home = argv[1];
    std::string cameraUser = "admin", cameraPassword;
    std::int32_t cameraPerformance = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--auto-login") {
            setup.autoLogin = true;
        } else if (option == "--confirm-exit") {
            setup.confirmExit = true;
        } else if (option == "--live-layout") {
            setup.liveLayout = true;
        } else if (!hasValue) {
            return Usage("an option without its value, or an unknown option");
        } else if (const std::string value = argv[++i]; option == "--admin-password") {
            setup.adminPassword = value;
        } else if (option == "--operator") {
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0) return Usage("--operator takes NAME:PASSWORD");
            setup.operatorName = value.substr(0, colon);
            setup.operatorPassword = value.substr(colon + 1);
        } else if (option == "--rights") {
            char* end = nullptr;
            const unsigned long rights = std::strtoul(value.c_str(), &end, 0);
            if (value.empty() || *end || rights > 0xFFFFFFFFul) return Usage("--rights takes a number");
            setup.operatorRights = static_cast<std::uint32_t>(rights);
        } else if (option == "--layout") {
            const int players = std::atoi(value.c_str());
            if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
                players < 1)
                return Usage("--layout takes the number of players");
            setup.layout = players;
        } else if (option == "--camera-user") {
            cameraUser = value;
        } else if (option == "--camera-password") {
            cameraPassword = value;
        } else if (option == "--camera-performance") {
            char* end = nullptr;
            const long ms = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || ms < -1 || ms > 2000) return Usage("--camera-performance takes -1 to 2000");
            cameraPerformance = static_cast<std::int32_t>(ms);
        } else if (option == "--camera") {
            auto camera = Camera(value);
            if (!camera) return Usage("--camera takes [NAME=]HOST:PORT[:HTTP_PORT]");
            camera->user = cameraUser;
            camera->password = cameraPassword;
            camera->performance = cameraPerformance;
            setup.cameras.push_back(*camera);
        } else {
            return Usage("unknown option");
        }
    }
    if (setup.confirmExit && !setup.autoLogin) return Usage("--confirm-exit needs --auto-login");
    if (setup.liveLayout && setup.cameras.empty()) return Usage("--live-layout needs cameras");

    const std::string error = tarvo::testsupport::MakeClientHome(setup);
    if (!error.empty()) {
        std::fprintf(stderr, "make_client_home: %s\n", error.c_str());
        return 1;
    }
    std::printf("home %s\n", setup.home.c_str());
    for (std::size_t i = 0; i < setup.cameras.size(); ++i)
        // A new home: the cameras have the first device IDs, 10, 20, ...
        std::printf("camera %zu %s:%d\n", (i + 1) * 10, setup.cameras[i].host.c_str(), setup.cameras[i].rtspPort);
    return 0;
}
