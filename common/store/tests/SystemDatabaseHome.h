#pragma once
// The system database of a suite home for the programs' tests, made from
// the store's schema as a first start makes it; and a home in a fresh
// folder with that database open as the process's system connection.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"

namespace tarvo::store::testing {

// Makes the system database at path with the store's password and closes
// it; false when that failed.
inline bool MakeSystemDatabase(const std::string& path)
{
    ConnectionHandle created;
    const bool made = OpenDatabaseConnection(created, path, GetStoreSettings().password,
                                             &StoreSchema::Get(StoreSchema::Kind::System)) == 1;
    CloseDatabaseConnection(created);
    return made;
}

// A suite home in a fresh folder /tmp/<name>.XXXXXX: the home itself in
// "home" below it (TARVO_HOME), a private folder for the programs' locks
// (XDG_RUNTIME_DIR), the store's settings loaded and the system database
// made and opened as the process's system connection. The variables point
// into it, and the databases stay open, for the life of the object.
class SystemDatabaseHome {
public:
    // folders: further variables set to folders below the root, as
    // {"XDG_CONFIG_HOME", "config"}, before the store's settings load.
    explicit SystemDatabaseHome(const std::string& name,
                                const std::vector<std::pair<std::string, std::string>>& folders = {})
    {
        std::string pattern = "/tmp/" + name + ".XXXXXX";
        m_root = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
        std::filesystem::create_directories(m_root / "run");
        ::chmod((m_root / "run").c_str(), 0700);
        ::setenv("TARVO_HOME", Home().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        for (const auto& [variable, folder] : folders)
            ::setenv(variable.c_str(), (m_root / folder).c_str(), 1);
        SetStoreSettings(LoadStoreSettings());
        m_created = MakeSystemDatabase(DatabasePath(StoreDb::System)) && OpenSystemDatabase() != 0;
    }
    ~SystemDatabaseHome()
    {
        CloseDatabases();
        std::filesystem::remove_all(m_root);
    }
    SystemDatabaseHome(const SystemDatabaseHome&) = delete;
    SystemDatabaseHome& operator=(const SystemDatabaseHome&) = delete;

    bool Created() const { return m_created; }
    std::filesystem::path Root() const { return m_root; }
    std::filesystem::path Home() const { return m_root / "home"; }

private:
    std::filesystem::path m_root;
    bool m_created = false;
};

}  // namespace tarvo::store::testing
