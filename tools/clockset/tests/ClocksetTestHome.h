#pragma once
// A suite home for Clockset's tests: the system database made from the
// store's schema and opened as the process's system connection, devices
// added to [Device], and private folders for the programs' locks and the
// autostart entries. TARVO_HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME point
// into it for the life of the object.

#include <cstdint>
#include <filesystem>
#include <string>

#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "store/tests/SystemDatabaseHome.h"

namespace clockset::testing {

namespace fs = std::filesystem;

struct TestDevice {
    int id = 0;
    int type = 3;  // an IP camera
    int parentId = 0;
    int transType = 0;
    std::string host = "127.0.0.1";
    int httpPort = 80;
    int channels = 1;
    std::string name;
    int field37 = 0;  // 1: HTTPS
    std::string user = "admin";
    std::string password = "secret";
};

class ClocksetTestHome : public tarvo::store::testing::SystemDatabaseHome {
public:
    ClocksetTestHome() : SystemDatabaseHome("clockset_test", {{"XDG_CONFIG_HOME", "config"}}) {}

    fs::path Config() const { return Home() / "Data" / "config.ini"; }

    bool Add(const TestDevice& d) const
    {
        return tarvo::store::ExecuteSql(
                   tarvo::store::SystemDatabase(),
                   "INSERT INTO [Device] (ID, Type, ParentID, TransType, Host, HttpPort, ChannelNum, Name, Field37, "
                   "[User], Password) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {d.id, d.type, d.parentId, d.transType, d.host, d.httpPort, d.channels, d.name, d.field37, d.user,
                    d.password}) == 1;
    }
    void SetSetting(const char* key, const std::string& value) const
    {
        WritePrivateProfileString("Clockset", key, value.c_str(), Config());
    }
    std::string Setting(const char* key) const
    {
        return GetPrivateProfileString("Clockset", key, "<missing>", Config());
    }
};

}  // namespace clockset::testing
