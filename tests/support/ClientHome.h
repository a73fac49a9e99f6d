#pragma once
// A Client home for tests and the demo, made the way a first run makes one:
// the two databases with the administrator's password (and their first
// backups), an operator who is not an administrator, cameras, recorders and
// relay servers added through the device table, and on request a remembered automatic
// login of the operator and a live layout that opens every camera at start.
// Never installed; the program make_client_home runs it from the command
// line.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::testsupport {

struct ClientHomeCamera {
    std::string name;  // shown name; empty: "Camera <n>"
    std::string host;  // IPv4 address or host name
    int rtspPort = 554;
    int httpPort = 80;
    std::string user = "admin";
    std::string password;
    // Live-view performance: the buffering delay in ms (0 the least delay,
    // -1 the default performance, chosen by the stream's bit rate).
    std::int32_t performance = 0;
    // The linkage of its motion and alarm input alarms: a [Trigger] row with
    // these action bits (a 2 s beep as its sound); 0: none.
    std::uint32_t linkage = 0;
};

// A recorder: the Client asks it for its channels.
struct ClientHomeRecorder {
    std::string name;  // shown name; empty: "Recorder <n>"
    std::string host = "127.0.0.1";
    int httpPort = 80;  // its web API
    std::string user = "admin";
    std::string password;
    // Channel numbers the Client holds already, as a rebuild of the
    // recorder's list stores them ("Channel <n>" at the recorder's host);
    // with liveLayout they play after the cameras, in this order.
    std::vector<int> channels;
};

// A relay server without channels: the Client asks it for them.
struct ClientHomeRelayServer {
    std::string name;  // shown name; empty: "Relay server <n>"
    std::string host = "127.0.0.1";
    int port = 8000;
    std::string user = "admin";
    std::string password;
};

struct ClientHomeSetup {
    std::filesystem::path home;           // must not hold an installation yet
    std::string adminPassword = "admin";  // of the user "admin"
    std::string operatorName = "operator";
    std::string operatorPassword = "operator";
    std::uint32_t operatorRights = 0x7FFF;  // OPERATE of the operator; right level 1
    // [REMEMBERME] of Data/config.ini and the password in the protected
    // store: the operator logs in by himself at start.
    bool autoLogin = false;
    // With autoLogin: closing asks for the operator's login again.
    bool confirmExit = false;
    std::vector<ClientHomeCamera> cameras;
    std::vector<ClientHomeRecorder> recorders;        // added after the cameras
    std::vector<ClientHomeRelayServer> relayServers;  // added after the recorders
    // [DISPLAY] and "Device %d" of Data/config.ini: pane 0 in the smallest
    // square grid that holds every camera and recorder channel (72 players
    // above 36), camera n in player n, the channels after them.
    bool liveLayout = false;
    // Pane 0's layout (players in it, one of the Client's layouts) instead
    // of the grid above, with or without liveLayout; 0: none given.
    int layout = 0;
    // [LocalCfg] "StartWatchDog" (the other local settings as the table
    // holds them by default): the Client starts the watchdog.
    bool startWatchDog = false;
};

// Makes the home. Empty on success, else what failed. Store settings and
// the administrator seed of the process are as before afterwards.
std::string MakeClientHome(const ClientHomeSetup& setup);

}  // namespace tarvo::testsupport
