#pragma once
// The relayhub program's home for the benchmarks that run it: automatic
// login of a remembered ordinary operator (Relayhub refuses an
// administrator's), and its relay settings in the database.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "profile/Profile.h"
#include "protectedstore/ProtectedStore.h"
#include "store/AccessDb.h"
#include "store/PasswordHash.h"
#include "store/StoreSettings.h"

// A home for the relayhub program (TARVO_HOME points to it from now on):
// automatic login of the remembered operator "bench", allowed the
// administrator's operations, and a database listing a camera as device 1010.
class RelayhubHome {
public:
    RelayhubHome() : m_home(std::filesystem::temp_directory_path() / ("relayhub_bench_" + std::to_string(getpid())))
    {
        namespace fs = std::filesystem;
        fs::remove_all(m_home);
        fs::create_directories(m_home / "run");
        fs::permissions(m_home / "run", fs::perms::owner_all);
        setenv("TARVO_HOME", m_home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_home / "run").c_str(), 1);
        const fs::path config = m_home / "Data" / "config.ini";
        WritePrivateProfileString("Store", "database password", "", config);
        WritePrivateProfileString("REMEMBERME-TRANS", "user", kOperator, config);
        WritePrivateProfileString("REMEMBERME-TRANS", "auto login", "1", config);
        WritePrivateProfileString("REMEMBERME-TRANS", "remember me", "1", config);
        tarvo::protectedstore::ProtectedStore(m_home).Set(tarvo::protectedstore::kRelayhubRememberedLoginPassword, kPassword);
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        tarvo::store::SetAdminSeed({"admin", kPassword});
    }
    ~RelayhubHome() { std::filesystem::remove_all(m_home); }
    const std::filesystem::path& Path() const { return m_home; }

    // The relay listens on listenPort; device 1010 is the camera on cameraPort.
    static bool Store(uint16_t listenPort, uint16_t cameraPort)
    {
        namespace store = tarvo::store;
        const bool stored =
            store::OpenServerDatabase() == 1 &&
            store::ExecuteSql(store::SystemDatabase(), "DELETE FROM [USER] WHERE [UserName] = ?",
                              {std::string(kOperator)}) == 1 &&
            store::ExecuteSql(store::SystemDatabase(),
                              "INSERT INTO [USER] ([UserName], [Password], [Right], [Operate]) "
                              "SELECT ?, ?, 1, [Operate] FROM [USER] WHERE [UserName] = 'admin'",
                              {std::string(kOperator), store::PasswordHash::Make(kPassword)}) == 1 &&
            store::ExecuteSql(store::SystemDatabase(),
                              "UPDATE [Castlib] SET [ListenIP] = '127.0.0.1', [RTSPPort] = ?, [TransPerChannel] = 0",
                              {int32_t(listenPort)}) == 1 &&
            store::ExecuteSql(store::SystemDatabase(), "DELETE FROM [Device] WHERE [ID] = 1010", {}) == 1 &&
            store::ExecuteSql(store::SystemDatabase(),
                              "INSERT INTO [Device] ([ID], [Type], [ChannelNum], [HostType], [Host], [RtspPort], "
                              "[Name], [User], [Password]) VALUES (1010, 3, 1, 1, '127.0.0.1', ?, 'bench', '', '')",
                              {int32_t(cameraPort)}) == 1;
        store::CloseDatabases();
        return stored;
    }

private:
    static constexpr const char* kOperator = "bench";
    static constexpr const char* kPassword = "bench";
    std::filesystem::path m_home;
};
