/*
 * Carries out the steps that take the relay from a closed database to a usable configuration, and
 * answers right and address questions in between. OpenRelayDatabase comes first, since the
 * functions taking a connection read and write [USER] and [Castlib] through it. Nothing is
 * remembered here between calls: results travel as return values, and messages go out through
 * callbacks handed in by the caller. LoadServerConfig leans on IsOwnAddress to judge the stored
 * listen address and on SaveServerConfig to store a replacement.
 */
#include "relayhub/core/RelayhubStart.h"

#include "castlib/VQTransmit.h"
#include "log/Log.h"
#include "net/LocalIPv4Addresses.h"
#include "paths/Paths.h"
#include "store/AccessDb.h"
#include "store/CheckedField.h"
#include "store/LoginCheck.h"
#include "store/PasswordHash.h"
#include "store/StoreSchema.h"

#include <filesystem>

namespace relayhub {

namespace store = tarvo::store;

namespace {

constexpr int kOpenAttempts = 12;

int OpenWithRetries()
{
    // The attempts follow one another without a pause added here; the first success ends them.
    for (int i = 0; i < kOpenAttempts; ++i)
        if (store::OpenServerDatabase())
            return 1;
    return 0;
}

}  // namespace

int OpenRelayDatabase(const std::function<void(int)>& showMessage, const std::function<void(const std::string&)>& warn)
{
    if (!OpenWithRetries()) {
        ::Log("Relayhub: the relay database does not open: %s; restoring its backup",
              store::LastDatabaseError().c_str());
        showMessage(277);
        // Reached only after all attempts failed, so a database that opens on a later attempt
        // keeps its current data.
        if (!store::RestoreServerDatabase()) {
            ::Log("Relayhub: the relay database could not be restored: %s", store::LastDatabaseError().c_str());
            showMessage(192);
            return 0;
        }
        if (!OpenWithRetries()) {
            ::Log("Relayhub: the restored relay database does not open either: %s", store::LastDatabaseError().c_str());
            showMessage(192);
            return 0;
        }
        ::Log("Relayhub: the relay database is restored from its backup and open");
    }
    // Taken only from a database that has just opened, so one that does not open is never backed
    // up. A failure here leaves the result at 1.
    if (!store::BackupServerDatabase()) {
        const std::string why = "The database backup could not be written: " + store::LastDatabaseError();
        ::Log("%s", why.c_str());
        warn(why);
    }
    return 1;
}

int AdministratorPasswordEmpty(const store::ConnectionHandle& conn)
{
    store::Recordset rs;
    if (!store::OpenRecordset(conn, rs, "SELECT [Password] FROM [USER] WHERE [UserName] = ?",
                              {store::GetAdminSeed().userName}))
        return -1;
    rs.MoveFirst();
    // With no matching row the set stands at its end, so the field is not read and the answer is
    // 0, the same as for a password that is set.
    return !rs.IsEOF() && rs.GetField("Password").ToText().empty() ? 1 : 0;
}

int SetAdministratorPassword(const store::ConnectionHandle& conn, const std::string& password)
{
    // An empty password is not hashed and leaves here with 0; written to the row, it would look
    // like a password never set.
    const std::string stored = password.empty() ? std::string() : store::PasswordHash::Make(password);
    if (stored.empty())
        return 0;
    return store::ExecuteSql(conn, "UPDATE [USER] SET [Password] = ? WHERE [UserName] = ?",
                             {stored, store::GetAdminSeed().userName}) == 1;
}

bool StartRelayLog()
{
    std::error_code ec;
    const auto folder = tarvo::paths::HomeFolder("Trans_Log");
    // The result is not used, because it is also false for a folder that already exists; the
    // directory test below decides.
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec) && StartUpLog(folder.c_str()) &&
           VQTransmitSetLogFolder(folder.c_str()) == 0;
}

int IsOwnAddress(const std::string& address)
{
    // Addresses are compared as parsed values, and text that does not parse gives 0 before the
    // interfaces are listed.
    const auto wanted = tarvo::net::ParseDottedIPv4(address);
    if (!wanted)
        return 0;
    for (const auto& own : tarvo::net::LocalIPv4Addresses())
        if (own.address == *wanted)
            return 1;
    return 0;
}

int CheckOperateRight(const std::string& user, int bit, int showRefusal, const std::function<void(int)>& showMessage)
{
    using Rights = store::LoginCheck::Rights;
    const Rights rights = store::LoginCheck::OperateRights(user);
    switch (rights.lookup) {
    case Rights::Lookup::DatabaseError:
        showMessage(193);
        return 0;
    case Rights::Lookup::NoSuchUser:
        return 0;
    case Rights::Lookup::Found:
        break;
    }
    // The argument is a mask, not a bit position: with a stored mask of 5, 4 is granted and 2 is
    // refused.
    if (rights.mask & static_cast<std::uint32_t>(bit))
        return 1;
    if (showRefusal)
        showMessage(191);
    return 0;
}

DefaultDeviceCredentials LoadDefaultDeviceCredentials()
{
    tarvo::protectedstore::ProtectedStore protectedStore;
    // Each value falls back separately, so a stored user can be paired with the default password.
    return {protectedStore.Get(kDefaultDeviceUser).value_or("tvkor"),
            protectedStore.Get(kDefaultDevicePassword).value_or("tvkor")};
}

RelayServerConfig LoadServerConfig(const store::ConnectionHandle& conn,
                                   const std::function<void(const std::string&)>& showError)
{
    RelayServerConfig config;
    store::Recordset rs;
    if (!store::OpenRecordset(conn, rs, "SELECT * FROM [Castlib]")) {
        showError(store::LastDatabaseError());
    } else {
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
            config.ListenIP = rs.GetField("ListenIP").ToText();
            config.RTSPPort = store::GetCheckedField(rs, "RTSPPort", {1, 65535}, 554, "Castlib");
            config.TransPerChannel = store::GetCheckedField(rs, "TransPerChannel", {0, kMaxTransPerChannel}, 0, "Castlib");
        }
    }
    if (IsOwnAddress(config.ListenIP))
        return config;
    config.ListenIP.clear();
    std::string loopback;
    for (const auto& own : tarvo::net::LocalIPv4Addresses()) {
        if (!own.loopback) {
            config.ListenIP = tarvo::net::DottedIPv4(own.address);
            break;
        }
        if (loopback.empty())
            loopback = tarvo::net::DottedIPv4(own.address);
    }
    if (config.ListenIP.empty())
        config.ListenIP = loopback;
    // Stored so that the next load finds an own address and returns early. The caller gets the
    // address whether or not the write succeeds.
    if (!config.ListenIP.empty())
        SaveServerConfig(conn, config);
    return config;
}

int SaveServerConfig(const store::ConnectionHandle& conn, const RelayServerConfig& config)
{
    // Without a WHERE clause this relies on the table having one row; several rows would all
    // receive the same values.
    return store::ExecuteSql(conn, "UPDATE [Castlib] SET [ListenIP] = ?, [RTSPPort] = ?, [TransPerChannel] = ?",
                             {config.ListenIP, config.RTSPPort, config.TransPerChannel});
}

}  // namespace relayhub
