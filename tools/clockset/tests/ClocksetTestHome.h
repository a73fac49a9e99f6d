#pragma once
// A suite home for Clockset's tests: the system database made from the
// store's schema and opened as the process's system connection, devices
// added to [Device], and private folders for the programs' locks and the
// autostart entries. TARVO_HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME point
// into it for the life of the object.

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"

namespace clocksettest {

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

class ClocksetTestHome {
public:
    ClocksetTestHome()
    {
        char pattern[] = "/tmp/clockset_test.XXXXXX";
        m_root = ::mkdtemp(pattern) ? fs::path(pattern) : fs::path();
        fs::create_directories(m_root / "run");
        ::chmod((m_root / "run").c_str(), 0700);
        ::setenv("TARVO_HOME", Home().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        tarvo::store::ConnectionHandle created;
        m_created = tarvo::store::OpenDatabaseConnection(
                        created, tarvo::store::DatabasePath(tarvo::store::StoreDb::System),
                        tarvo::store::GetStoreSettings().password,
                        &tarvo::store::StoreSchema::Get(tarvo::store::StoreSchema::Kind::System)) == 1;
        tarvo::store::CloseDatabaseConnection(created);
        m_created = m_created && tarvo::store::OpenSystemDatabase() != 0;
    }
    ~ClocksetTestHome()
    {
        tarvo::store::CloseDatabases();
        fs::remove_all(m_root);
    }
    ClocksetTestHome(const ClocksetTestHome&) = delete;
    ClocksetTestHome& operator=(const ClocksetTestHome&) = delete;

    bool Created() const { return m_created; }
    fs::path Root() const { return m_root; }
    fs::path Home() const { return m_root / "home"; }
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

private:
    fs::path m_root;
    bool m_created = false;
};

}  // namespace clocksettest
