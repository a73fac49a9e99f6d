#pragma once
// A suite home for Broadcast's tests: the system database made from the
// store's schema and opened as the process's system connection, devices
// added to [Device], and private folders for the programs' locks.
// TARVO_HOME and XDG_RUNTIME_DIR point into it for the life of the object.

#include <filesystem>
#include <string>

#include "store/AccessDb.h"
#include "store/tests/SystemDatabaseHome.h"

namespace broadcast::testing {

namespace fs = std::filesystem;

struct TestDevice {
    int id = 0;
    int type = 3;  // 1 encoder, 3 IP camera
    std::string host = "127.0.0.1";
    int rtspPort = 554;
    std::string name;
};

class BroadcastTestHome : public tarvo::store::testing::SystemDatabaseHome {
public:
    BroadcastTestHome() : SystemDatabaseHome("broadcast_test") {}

    bool Add(const TestDevice& d) const
    {
        return tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                        "INSERT INTO [Device] (ID, Type, Host, RtspPort, Name) VALUES (?, ?, ?, ?, ?)",
                                        {d.id, d.type, d.host, d.rtspPort, d.name}) == 1;
    }
};

}  // namespace broadcast::testing
