#pragma once
// The Client's two database files as a new installation makes them, with the
// administrator's password left empty (no key derivation, so tests stay
// quick), closed. The store's settings name the home. And the same in a
// home the store's settings are pointed at, with the system database open.

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"

namespace tarvo::store::testing {

inline void CreateInstallation()
{
    const std::pair<StoreDb, StoreSchema::Kind> files[] = {{StoreDb::System, StoreSchema::Kind::System},
                                                           {StoreDb::Alarm, StoreSchema::Kind::Alarm}};
    for (const auto& [db, kind] : files) {
        ConnectionHandle created;
        ASSERT_EQ(OpenDatabaseConnection(created, DatabasePath(db), GetStoreSettings().password,
                                         &StoreSchema::Get(kind)),
                  1)
            << LastDatabaseError();
        CloseDatabaseConnection(created);
    }
}

inline void OpenInstallation(const std::filesystem::path& home)
{
    StoreSettings s;
    s.homeDir = home.string();
    SetStoreSettings(s);
    CreateInstallation();
    ASSERT_EQ(OpenSystemDatabase(), 1) << LastDatabaseError();
}

}  // namespace tarvo::store::testing
