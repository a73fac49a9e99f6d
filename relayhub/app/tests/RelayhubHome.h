#pragma once
// A suite home for Relayhub's program tests: the relay database as a first
// start makes it (without encryption, so that tests open it fast) with
// the administrator's password, the relay settings in [Castlib], cameras in
// [Device], a remembered automatic login on request, and private folders
// for the programs' locks and messages (XDG_RUNTIME_DIR) and the autostart
// entries (XDG_CONFIG_HOME), so that tests running at once do not meet.
// TARVO_HOME points at the home for the life of the object.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "profile/Profile.h"
#include "protectedstore/ProtectedStore.h"
#include "store/AccessDb.h"
#include "store/PasswordHash.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"
#include "support/ConnectLoopback.h"

namespace relayhub::testing {

namespace fs = std::filesystem;

inline constexpr const char* kAdminPassword = "pw";
// An ordinary operator (right level 1), who may log in by himself.
inline constexpr const char* kOperator = "operator";
inline constexpr const char* kOperatorPassword = "op pw";

class RelayhubHome {
public:
    explicit RelayhubHome(const std::string& name)
        : m_home(fs::temp_directory_path() / ("relayhub_" + name + "_" + std::to_string(::getpid())))
    {
        fs::remove_all(m_home);
        fs::create_directories(m_home / "run");
        fs::create_directories(m_home / "Data");
        ::chmod((m_home / "run").c_str(), 0700);
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_home / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
        WritePrivateProfileString("Store", "database password", "", Config());
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        tarvo::store::SetAdminSeed({"admin", kAdminPassword});
        m_created = tarvo::store::OpenServerDatabase() == 1;
    }
    ~RelayhubHome()
    {
        tarvo::store::CloseDatabases();
        std::error_code ec;
        fs::remove_all(m_home, ec);
    }
    RelayhubHome(const RelayhubHome&) = delete;
    RelayhubHome& operator=(const RelayhubHome&) = delete;

    bool Created() const { return m_created; }
    const fs::path& Home() const { return m_home; }
    fs::path Config() const { return m_home / "Data" / "config.ini"; }
    tarvo::store::ConnectionHandle& Db() const { return tarvo::store::SystemDatabase(); }

    bool SetListen(const std::string& address, int port, int transPerChannel = 0) const
    {
        return tarvo::store::ExecuteSql(Db(), "UPDATE [Castlib] SET [ListenIP] = ?, [RTSPPort] = ?, [TransPerChannel] = ?",
                                        {address, port, transPerChannel}) == 1;
    }
    // An IP camera row as the device windows store one.
    bool AddCamera(int id, const std::string& name, const std::string& host, int rtspPort) const
    {
        return tarvo::store::ExecuteSql(
                   Db(),
                   "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [HostType], [Host], "
                   "[Protocol], [HttpPort], [RtspPort], [Name], [User], [Password], [PlayStreamMode]) "
                   "VALUES (?, 3, 0, 0, 0, 1, ?, 1, 80, ?, ?, 'admin', 'admin', 1)",
                   {id, host, rtspPort, name}) == 1;
    }
    bool SetOperate(const std::string& user, int operate) const
    {
        return tarvo::store::ExecuteSql(Db(), "UPDATE [USER] SET [Operate] = ? WHERE [UserName] = ?", {operate, user}) ==
               1;
    }
    // The ordinary operator, allowed the administrator's operations.
    bool AddOperator() const
    {
        return tarvo::store::ExecuteSql(Db(),
                                        "INSERT INTO [USER] ([UserName], [Password], [Right], [Operate]) "
                                        "SELECT ?, ?, 1, [Operate] FROM [USER] WHERE [UserName] = 'admin'",
                                        {std::string(kOperator), tarvo::store::PasswordHash::Make(kOperatorPassword)}) == 1;
    }
    // The login dialog's remembered automatic login of the user, as
    // Relayhub stores it.
    bool RememberLogin(const std::string& user, const std::string& password) const
    {
        return WritePrivateProfileString("REMEMBERME-TRANS", "user", user.c_str(), Config()) &&
               WritePrivateProfileString("REMEMBERME-TRANS", "auto login", "1", Config()) &&
               WritePrivateProfileString("REMEMBERME-TRANS", "remember me", "1", Config()) &&
               tarvo::protectedstore::ProtectedStore(m_home).Set(tarvo::protectedstore::kRelayhubRememberedLoginPassword, password);
    }
    // The database is left to the program under test.
    void Release() const { tarvo::store::CloseDatabases(); }

private:
    fs::path m_home;
    bool m_created = false;
};

using tarvo::testsupport::FreePort;

}  // namespace relayhub::testing
