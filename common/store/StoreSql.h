#pragma once
// Statements on the store's log tables, in SQLite form. Where the programs'
// Access statements add a DATE and a TIME column and compare with date
// literals, these compare (DATE, TIME) pairs with bound DbDate parameters
// (a Day and a TimeOfDay), which orders the same and uses the tables'
// (DATE, TIME) index.

namespace tarvo::store::sql {

// Parameters: cutoff Day, cutoff TimeOfDay. Removes rows older than the cutoff.
inline constexpr const char* kPurgeLog =
    "DELETE FROM [LOG] WHERE ([DATE] < ?1 OR ([DATE] = ?1 AND [TIME] < ?2))";
inline constexpr const char* kPurgeAlarm =
    "DELETE FROM [ALARM] WHERE ([DATE] < ?1 OR ([DATE] = ?1 AND [TIME] < ?2))";

// Parameters: Day, TimeOfDay, user, operation, detail.
inline constexpr const char* kInsertLog =
    "INSERT INTO [LOG] ([DATE], [TIME], [USER], [OPERATE], [DETAIL]) VALUES (?, ?, ?, ?, ?)";
// Parameters: Day, TimeOfDay, type (decimal text), device name, user.
inline constexpr const char* kInsertAlarm =
    "INSERT INTO [ALARM] ([DATE], [TIME], [TYPE], [DEVICE], [USER]) VALUES (?, ?, ?, ?, ?)";

// Parameters: start Day, start TimeOfDay, end Day, end TimeOfDay; both ends
// included.
inline constexpr const char* kQueryLogRange =
    "SELECT * FROM [LOG] WHERE ([DATE] > ?1 OR ([DATE] = ?1 AND [TIME] >= ?2)) "
    "AND ([DATE] < ?3 OR ([DATE] = ?3 AND [TIME] <= ?4)) ORDER BY [ID]";
// As kQueryLogRange; the type filters take the type text as parameter 5.
inline constexpr const char* kQueryAlarmRange =
    "SELECT * FROM [ALARM] WHERE ([DATE] > ?1 OR ([DATE] = ?1 AND [TIME] >= ?2)) "
    "AND ([DATE] < ?3 OR ([DATE] = ?3 AND [TIME] <= ?4)) ORDER BY [ID]";
inline constexpr const char* kQueryAlarmRangeOfType =
    "SELECT * FROM [ALARM] WHERE ([DATE] > ?1 OR ([DATE] = ?1 AND [TIME] >= ?2)) "
    "AND ([DATE] < ?3 OR ([DATE] = ?3 AND [TIME] <= ?4)) AND ([TYPE] = ?5) ORDER BY [ID]";
inline constexpr const char* kQueryAlarmRangeNotOfType =
    "SELECT * FROM [ALARM] WHERE ([DATE] > ?1 OR ([DATE] = ?1 AND [TIME] >= ?2)) "
    "AND ([DATE] < ?3 OR ([DATE] = ?3 AND [TIME] <= ?4)) AND ([TYPE] <> ?5) ORDER BY [ID]";

}  // namespace tarvo::store::sql
