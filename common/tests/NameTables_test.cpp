// The record-type folder names are the folders the path module spells and
// the record tree holds: each is one plain path component with the one
// spelling the paths give it.

#include "NameTables.h"

#include "paths/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(NameTables, RecordTypeFoldersAreTheFoldersThePathsSpell)
{
    for (std::string_view name : tarvo::names::RecordTypeFolderNames) {
        if (name.empty()) continue;
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(tarvo::paths::SanitizeComponent(name), name);
        std::string lower(name);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(tarvo::paths::FromWindowsPath("record\\" + lower), tarvo::paths::Home() / "Record" / name);
    }
}

}  // namespace
