#pragma once
// The Client's two database files as a new installation makes them, with the
// administrator's password left empty (no key derivation, so tests stay
// quick), closed. The store's settings name the home.

#include <gtest/gtest.h>

#include <utility>

#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"

namespace tarvo::store::testing {

inline void CreateInstallation() {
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

}  // namespace tarvo::store::testing
