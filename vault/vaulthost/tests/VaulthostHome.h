#pragma once
// A suite home for Vaulthost's tests: the system database made from the
// store's schema, record drive D with recordings written by the recording
// code, the listen settings in [Vaulthost], devices in [Device], and a
// private folder for the programs' locks and messages (XDG_RUNTIME_DIR), so
// that tests running at once do not meet. TARVO_HOME points at the home for
// the life of the object.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/tests/SqlcipherCli.h"
#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/tests/SystemDatabaseHome.h"
#include "support/ConnectLoopback.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace vaulthost::testing {

namespace fs = std::filesystem;

class VaulthostHome {
public:
    explicit VaulthostHome(const std::string& name) : m_root(name)
    {
        ::setenv("XDG_RUNTIME_DIR", (Home() / "run").c_str(), 1);
        fs::create_directories(Home() / "run");
        ::chmod((Home() / "run").c_str(), 0700);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        m_created = tarvo::store::testing::MakeSystemDatabase(Database());
    }
    ~VaulthostHome() { tarvo::store::CloseDatabases(); }
    VaulthostHome(const VaulthostHome&) = delete;
    VaulthostHome& operator=(const VaulthostHome&) = delete;

    bool Created() const { return m_created; }
    fs::path Home() const { return m_root.Drive().parent_path(); }
    fs::path Drive() const { return m_root.Drive(); }
    std::string Database() const { return (Home() / "Data" / "system data.accdb").string(); }
    const vault::testing::TempRecordRoot& Records() const { return m_root; }

    // Runs a script on the database with the sqlcipher shell; its output.
    std::string Sql(const std::string& script) const
    {
        return tarvo::db::testing::RunSqlcipher(Database(), tarvo::store::GetStoreSettings().password, script).output;
    }
    bool SetListen(const std::string& address, long long port) const
    {
        return Sql("UPDATE Vaulthost SET ListenIP = '" + address + "', ListenPort = " + std::to_string(port) + ";")
            .empty();
    }
    // The stored settings as the shell prints them: "address|port".
    std::string StoredListen() const { return Sql("SELECT ListenIP, ListenPort FROM Vaulthost;"); }

    struct Device {
        int id;
        int type;
        std::string name;
    };
    bool AddDevices(const std::vector<Device>& devices) const
    {
        tarvo::store::ConnectionHandle db;
        if (!tarvo::store::OpenDatabaseConnection(db, Database(), tarvo::store::GetStoreSettings().password))
            return false;
        bool ok = true;
        for (const Device& d : devices)
            ok = ok && tarvo::store::ExecuteSql(db, "INSERT INTO [Device] (ID, Type, Name) VALUES (?, ?, ?)",
                                                {d.id, d.type, d.name}) == 1;
        tarvo::store::CloseDatabaseConnection(db);
        return ok;
    }

    // The record file server login of Data/config.ini.
    bool SetRecordServerLogin(const std::string& user, const std::string& password) const
    {
        const fs::path config = Home() / "Data" / "config.ini";
        return WritePrivateProfileString("RecordServer", "user", user.c_str(), config) &&
               WritePrivateProfileString("RecordServer", "password", password.c_str(), config);
    }

private:
    vault::testing::TempRecordRoot m_root;
    bool m_created = false;
};

using tarvo::testsupport::FreePort;

}  // namespace vaulthost::testing
