/*
 * Builds a ready-made client installation in an empty home folder, so that a program under test
 * starts with its operator, devices and live view in place. MakeClientHome points the process-wide
 * store settings at the folder, creates and opens the databases, and then lets helpers add
 * cameras, recorders and relay servers in that order. Devices go into the system database through
 * a DeviceMap, while screen positions and the login choice go into config.ini. Helpers return an
 * empty string on success or the error text, and the first error ends the work. On return the
 * databases are closed and the earlier settings are back.
 */
#include "support/ClientHome.h"

#include "devicemodel/CChannel.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/CTransmitServer.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/TableText.h"
#include "profile/Profile.h"
#include "protectedstore/ProtectedStore.h"
#include "store/AccessDb.h"
#include "store/ClientDatabases.h"
#include "store/PasswordHash.h"
#include "store/StoreSettings.h"

#include <arpa/inet.h>

#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace tarvo::testsupport {

namespace {

// Puts back the process's store settings and administrator seed.
class SettingsScope {
public:
    SettingsScope() : m_settings(store::GetStoreSettings()), m_seed(store::GetAdminSeed()) {}
    ~SettingsScope()
    {
        // Closed first, while the settings still name the home that these databases were opened
        // from.
        store::CloseDatabases();
        store::SetStoreSettings(m_settings);
        store::SetAdminSeed(m_seed);
    }

private:
    store::StoreSettings m_settings;
    store::AdminSeed m_seed;
};

bool IsIpv4(const std::string& host)
{
    // Only a dotted IPv4 address counts; an IPv6 address such as "::1" is stored as a host name.
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The smallest square grid of the layouts that holds `count` players; all
// 72 players above 36.
int GridFor(std::size_t count)
{
    // 5 players give 9, 36 give 36 and 37 give 72; none at all still gives 1.
    if (count > 36) return 72;
    int side = 1;
    while (static_cast<std::size_t>(side * side) < count) ++side;
    return side * side;
}

std::string AddCameras(const ClientHomeSetup& setup, const fs::path& config)
{
    devicemodel::DeviceMap devices(store::SystemDatabase(), {});
    if (!devices.LoadDevices()) return "cannot read the device table: " + store::LastDatabaseError();
    for (std::size_t i = 0; i < setup.cameras.size(); ++i) {
        const ClientHomeCamera& c = setup.cameras[i];
        devicemodel::DeviceRecord r;
        r.Type = devicemodel::kDeviceIpCamera;
        r.ID = devices.NextDeviceId();
        r.Name = devicemodel::WideFromUtf8(c.name.empty() ? "Camera " + std::to_string(i + 1) : c.name);
        r.HostType = IsIpv4(c.host) ? devicemodel::kHostAddress : devicemodel::kHostName;
        r.Host = devicemodel::WideFromUtf8(c.host);
        r.RtspPort = c.rtspPort;
        r.HttpPort = c.httpPort;
        r.User = devicemodel::WideFromUtf8(c.user);
        r.Password = devicemodel::WideFromUtf8(c.password);
        r.Performance = c.performance;
        if (c.linkage != 0) {
            // The linkage takes the camera's place in the list as its ID, so a third camera gets 3
            // even when the first two have no linkage.
            const std::int32_t linkage = static_cast<std::int32_t>(i + 1);
            if (!store::ExecuteSql(store::SystemDatabase(),
                                   "INSERT INTO [Trigger] ([ID], [TriggerProc], [SoundType], [RingTime], [RecSpan], "
                                   "[SoundFile], [Name]) VALUES (?, ?, 0, 2, 10, '', ?)",
                                   {linkage, static_cast<std::int32_t>(c.linkage), "linkage " + std::to_string(i + 1)}))
                return "cannot add a linkage: " + store::LastDatabaseError();
        }
        auto camera = std::make_unique<devicemodel::CIPCamera>(r);
        // The pointer is only lent for the call: if the insert fails, the unique_ptr still frees
        // the camera.
        if (!devices.InsertDevice(camera.get())) return "cannot add camera " + c.host + ": " + store::LastDatabaseError();
        camera.release();  // the map owns it now
        // A new device's row has no linkage yet: the linkage dialog sets it.
        if (c.linkage != 0 &&
            !store::ExecuteSql(store::SystemDatabase(),
                               "UPDATE [Device] SET [TriggerID_md] = ?, [TriggerID_input] = ? WHERE [ID] = ?",
                               {static_cast<std::int32_t>(i + 1), static_cast<std::int32_t>(i + 1),
                                static_cast<std::int32_t>(r.ID)}))
            return "cannot link camera " + c.host + ": " + store::LastDatabaseError();
        if (!setup.liveLayout) continue;
        // Position n of the map in ascending ID is this camera's: the map held none before.
        const std::string section = "Device " + std::to_string(i + 1);
        // The player's index sits above the low 8 bits: camera 0 is written as 0, camera 1 as 256
        // and camera 2 as 512.
        if (!WritePrivateProfileString(section.c_str(), "ID", std::to_string(r.ID).c_str(), config) ||
            !WritePrivateProfileString(section.c_str(), "Live view", std::to_string(i << 8).c_str(), config))
            return "cannot write " + config.string();
    }
    // The recorders' channels take players too, so they count for the grid here although
    // AddRecorders stores them later.
    std::size_t channels = 0;
    for (const ClientHomeRecorder& recorder : setup.recorders) channels += recorder.channels.size();
    // A layout given in the setup wins over the computed one, and 0 leaves the key unwritten. With
    // a live layout, 3 cameras and 2 channels need 5 players and get the grid of 9.
    const int layout = setup.layout != 0  ? setup.layout
                       : setup.liveLayout ? GridFor(setup.cameras.size() + channels)
                                          : 0;
    if (layout != 0 && !WritePrivateProfileString("DISPLAY", "Layout0", std::to_string(layout).c_str(), config))
        return "cannot write " + config.string();
    if (setup.liveLayout && !WritePrivateProfileString("PLAY", "patrol", "0", config))
        return "cannot write " + config.string();
    return {};
}

std::string AddRecorders(const ClientHomeSetup& setup, const fs::path& config)
{
    // A fresh map, loaded from the database, so that the new IDs follow those of the cameras
    // AddCameras stored.
    devicemodel::DeviceMap devices(store::SystemDatabase(), {});
    if (!devices.LoadDevices()) return "cannot read the device table: " + store::LastDatabaseError();
    // The devices added so far and the players the cameras took.
    std::size_t position = setup.cameras.size();
    // Recorders take a position but no player, so the two counts drift apart. With 2 cameras and
    // one recorder of 2 channels, the recorder is position 3, and the channels are "Device 4" and
    // "Device 5" with players 2 and 3, written as 512 and 768.
    std::size_t player = setup.cameras.size();
    for (std::size_t i = 0; i < setup.recorders.size(); ++i) {
        const ClientHomeRecorder& c = setup.recorders[i];
        devicemodel::DeviceRecord r;
        r.Type = devicemodel::kDeviceRecorder;
        r.ID = devices.NextDeviceId();
        r.Name = devicemodel::WideFromUtf8(c.name.empty() ? "Recorder " + std::to_string(i + 1) : c.name);
        r.HostType = IsIpv4(c.host) ? devicemodel::kHostAddress : devicemodel::kHostName;
        r.Host = devicemodel::WideFromUtf8(c.host);
        r.HttpPort = c.httpPort;
        r.User = devicemodel::WideFromUtf8(c.user);
        r.Password = devicemodel::WideFromUtf8(c.password);
        auto recorder = std::make_unique<devicemodel::CNVR>(r);
        std::vector<std::unique_ptr<devicemodel::CChannel>> channels;
        for (const int number : c.channels) {
            devicemodel::DeviceRecord channel;
            // Drawn after the recorder's own ID and in list order, before any of them is in the
            // map. The positions counted below depend on this ascending order.
            channel.ID = devices.NextDeviceId();
            channel.Name = devicemodel::WideFromUtf8("Channel " + std::to_string(number));
            channel.Host = r.Host;
            channel.ChannelNum = number;
            channel.PlayStreamMode = 1;
            channel.RecStreamMode = 0;
            channels.push_back(std::make_unique<devicemodel::CChannel>(channel));
            channels.back()->AttachParent(recorder.get());
            // The current count as the index appends the channel, which keeps the order of the
            // setup.
            recorder->AddChannel(channels.back().get(), recorder->GetChannelCount());
        }
        // One insert stores the recorder together with the channels attached to it, so they must
        // all be attached before this call.
        if (!devices.InsertDevice(recorder.get()))
            return "cannot add recorder " + c.host + ": " + store::LastDatabaseError();
        recorder.release();  // the map owns them now
        ++position;
        for (auto& channel : channels) {
            // Releasing gives up ownership without deleting: the channel lives on in the map, and
            // its ID can still be read.
            const std::uint32_t id = channel.release()->GetID();
            ++position;
            if (!setup.liveLayout) continue;
            // Position n of the map in ascending ID: the recorder, then its channels.
            const std::string section = "Device " + std::to_string(position);
            if (!WritePrivateProfileString(section.c_str(), "ID", std::to_string(id).c_str(), config) ||
                !WritePrivateProfileString(section.c_str(), "Live view", std::to_string(player++ << 8).c_str(), config))
                return "cannot write " + config.string();
        }
    }
    return {};
}

std::string AddRelayServers(const ClientHomeSetup& setup)
{
    devicemodel::DeviceMap devices(store::SystemDatabase(), {});
    if (!devices.LoadDevices()) return "cannot read the device table: " + store::LastDatabaseError();
    for (std::size_t i = 0; i < setup.relayServers.size(); ++i) {
        const ClientHomeRelayServer& c = setup.relayServers[i];
        devicemodel::DeviceRecord r;
        r.Type = devicemodel::kDeviceRelayServer;
        r.ID = devices.NextDeviceId();
        r.Name = devicemodel::WideFromUtf8(c.name.empty() ? "Relay server " + std::to_string(i + 1) : c.name);
        r.HostType = IsIpv4(c.host) ? devicemodel::kHostAddress : devicemodel::kHostName;
        // A relay server's address goes into fields of its own, not into Host and HttpPort as for
        // cameras and recorders. It takes no player, so config.ini gets no entry for it.
        r.TransSvrHost = devicemodel::WideFromUtf8(c.host);
        r.TransSvrPort = c.port;
        r.User = devicemodel::WideFromUtf8(c.user);
        r.Password = devicemodel::WideFromUtf8(c.password);
        auto server = std::make_unique<devicemodel::CTransmitServer>(r);
        if (!devices.InsertDevice(server.get()))
            return "cannot add relay server " + c.host + ": " + store::LastDatabaseError();
        server.release();  // the map owns it now
    }
    return {};
}

std::string RememberLogin(const ClientHomeSetup& setup, const fs::path& config)
{
    const std::pair<const char*, std::string> keys[] = {
        {"count", "0"},
        {"user", setup.operatorName},
        {"auto login", "1"},
        {"remember me", "1"},
        {"auto logout", setup.confirmExit ? "1" : "0"},
    };
    for (const auto& [key, value] : keys)
        if (!WritePrivateProfileString("REMEMBERME", key, value.c_str(), config)) return "cannot write " + config.string();
    // The password goes to the protected store and not into config.ini, which holds only the name
    // and the switches.
    if (!protectedstore::ProtectedStore(setup.home).Set(protectedstore::kRememberedLoginPassword, setup.operatorPassword))
        return "cannot write the protected store";
    return {};
}

}  // namespace

std::string MakeClientHome(const ClientHomeSetup& setup)
{
    if (setup.home.empty()) return "no home folder given";
    // "admin" is the account the databases are created with below, so the operator cannot share
    // that name.
    if (setup.operatorName.empty() || setup.operatorName == "admin") return "the operator needs a name of his own";
    // Must be made before the settings change, as it keeps the ones it finds. Its destructor puts
    // them back on every return below, errors included.
    SettingsScope restore;
    store::StoreSettings settings;
    settings.homeDir = setup.home.string();
    store::SetStoreSettings(settings);
    // The check takes no path, so the settings must already name the new home. It comes before
    // anything is created, which leaves an existing installation untouched.
    if (!store::IsFirstRun()) return setup.home.string() + " holds an installation already";

    if (!store::CreateClientDatabases({"admin", setup.adminPassword})) return store::LastDatabaseError();
    const store::ClientDatabasesReport opened = store::OpenClientDatabases();
    if (!opened.Opened()) return "the new databases do not open: " + opened.system.error + opened.alarm.error;

    // The table gets a hash, never the password itself; an empty hash means that hashing failed
    // and stops the operator from being added.
    const std::string hash = store::PasswordHash::Make(setup.operatorPassword);
    if (hash.empty() ||
        !store::ExecuteSql(store::SystemDatabase(),
                           "INSERT INTO [USER] ([USERNAME], [PASSWORD], [RIGHT], [OPERATE]) VALUES (?, ?, 1, ?)",
                           {setup.operatorName, hash, static_cast<std::int32_t>(setup.operatorRights)}))
        return "cannot add the operator: " + store::LastDatabaseError();

    const fs::path config = setup.home / "Data" / "config.ini";
    // Cameras have to come first: AddRecorders starts its positions and players at the number of
    // cameras. Nothing is undone after an error, so the folder keeps what the earlier steps wrote.
    if (std::string error = AddCameras(setup, config); !error.empty()) return error;
    if (std::string error = AddRecorders(setup, config); !error.empty()) return error;
    if (std::string error = AddRelayServers(setup); !error.empty()) return error;
    if (setup.autoLogin)
        if (std::string error = RememberLogin(setup, config); !error.empty()) return error;
    if (setup.startWatchDog &&
        store::ExecuteSql(store::SystemDatabase(), "UPDATE [LocalCfg] SET [FirstRun] = 0, [StartWatchDog] = 1", {}) != 1)
        return "cannot set the watchdog: " + store::LastDatabaseError();
    return {};
}

}  // namespace tarvo::testsupport
