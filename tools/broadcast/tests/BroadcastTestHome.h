#pragma once
// A suite home for Broadcast's tests: the system database made from the
// store's schema and opened as the process's system connection, devices
// added to [Device], and private folders for the programs' locks.
// TARVO_HOME and XDG_RUNTIME_DIR point into it for the life of the object.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "store/AccessDb.h"
#include "store/StoreSettings.h"

namespace broadcasttest {

namespace fs = std::filesystem;

struct TestDevice {
    int id = 0;
    int type = 3;  // 1 encoder, 3 IP camera
    std::string host = "127.0.0.1";
    int rtspPort = 554;
    std::string name;
};

class BroadcastTestHome {
public:
    BroadcastTestHome()
    {
        char pattern[] = "/tmp/broadcast_test.XXXXXX";
        m_root = ::mkdtemp(pattern) ? fs::path(pattern) : fs::path();
        fs::create_directories(m_root / "run");
        ::chmod((m_root / "run").c_str(), 0700);
        ::setenv("TARVO_HOME", Home().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        tarvo::store::ConnectionHandle created;
        m_created = tarvo::store::OpenDatabaseConnection(
                        created, tarvo::store::DatabasePath(tarvo::store::StoreDb::System),
                        tarvo::store::GetStoreSettings().password,
                        &tarvo::store::StoreSchema::Get(tarvo::store::StoreSchema::Kind::System)) == 1;
        tarvo::store::CloseDatabaseConnection(created);
        m_created = m_created && tarvo::store::OpenSystemDatabase() != 0;
    }
    ~BroadcastTestHome()
    {
        tarvo::store::CloseDatabases();
        fs::remove_all(m_root);
    }
    BroadcastTestHome(const BroadcastTestHome&) = delete;
    BroadcastTestHome& operator=(const BroadcastTestHome&) = delete;

    bool Created() const { return m_created; }
    fs::path Root() const { return m_root; }
    fs::path Home() const { return m_root / "home"; }

    bool Add(const TestDevice& d) const
    {
        return tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                        "INSERT INTO [Device] (ID, Type, Host, RtspPort, Name) VALUES (?, ?, ?, ?, ?)",
                                        {d.id, d.type, d.host, d.rtspPort, d.name}) == 1;
    }

private:
    fs::path m_root;
    bool m_created = false;
};

}  // namespace broadcasttest
