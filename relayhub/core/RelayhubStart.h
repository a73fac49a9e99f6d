#pragma once
// The steps of Relayhub's start that need no window, and the services the
// frame and its dialogs call: the database open with its restore and
// backup, the operation rights, the relay
// settings and the own-address test.

#include "protectedstore/ProtectedStore.h"
#include "store/DbConnection.h"

#include <cstdint>
#include <functional>
#include <string>

namespace relayhub {

// Opens the relay database (12 tries). When all fail: message 277, the
// newest sound backup is restored (else message 192 and 0), then 12 more
// tries (else 192 and 0). Then the opened database is backed up; a failed
// backup is `warn`ed, and the start goes on. 1 open. Every failure is also
// logged with its cause, before its message.
int OpenRelayDatabase(const std::function<void(int stringId)>& showMessage,
                      const std::function<void(const std::string&)>& warn);

// The administrator "admin" of the relay database holds the empty password:
// a database made without one (a new one, or one of an older version). 1
// empty; 0 set, or no such row; -1 the table cannot be read.
int AdministratorPasswordEmpty(const tarvo::store::ConnectionHandle& conn);
// Stores the administrator's first password in its hashed form. 1 stored.
int SetAdministratorPassword(const tarvo::store::ConnectionHandle& conn, const std::string& password);

// The log folder "Trans_Log" below the suite's home, and the log library on
// it, the relay engine's too. False when the folder cannot be made or the
// log cannot start.
bool StartRelayLog();

// 1 when the dotted IPv4 text is an address of one of this computer's
// interfaces (loopback included).
int IsOwnAddress(const std::string& address);

// The operation-right test of the logged-in operator: 1 when [USER].OPERATE
// of the user holds `bit`, whatever the user's level. A failed query shows
// 193; a missing bit shows 191 when `showRefusal`; a missing row refuses
// silently.
int CheckOperateRight(const std::string& user, int bit, int showRefusal,
                      const std::function<void(int stringId)>& showMessage);

// The default user name and password of new device rows: protected
// settings of the suite, "tvkor" when not set.
inline constexpr tarvo::protectedstore::ProtectedKey kDefaultDeviceUser{"Relayhub", "default device user"};
inline constexpr tarvo::protectedstore::ProtectedKey kDefaultDevicePassword{"Relayhub", "default device password"};
struct DefaultDeviceCredentials {
    std::string user;
    std::string password;
};
DefaultDeviceCredentials LoadDefaultDeviceCredentials();

// Table [Castlib], one row.
// The most viewers one source may be given.
inline constexpr int kMaxTransPerChannel = 50;

struct RelayServerConfig {
    std::string ListenIP;
    int RTSPPort = 554;
    int TransPerChannel = 0;  // viewers per source, 0 = no limit
};

// Reads [Castlib] (the last row wins). A ListenIP that is not an address of
// this computer (0.0.0.0 included) is replaced by the computer's first
// network address (loopback only when there is no other) and the row is
// written back; with no address at all it stays empty and nothing is
// written. A database error is passed to `showError`; the defaults stay.
RelayServerConfig LoadServerConfig(const tarvo::store::ConnectionHandle& conn,
                                   const std::function<void(const std::string&)>& showError);
// Writes the three settings to the row of [Castlib]. 1 written.
int SaveServerConfig(const tarvo::store::ConnectionHandle& conn, const RelayServerConfig& config);

}  // namespace relayhub
