/*
 * Keeps the week schedules in memory and exchanges them with the [Schedule] table. Load fills the
 * list and notes which IDs have a row; Save writes the list and compares it with those noted IDs
 * to find the rows to delete, so rows that were never loaded or saved through this object are not
 * deleted. The schedule check reads only the list in memory, so edits count before they are saved.
 */
#include "devicemodel/ScheduleList.h"

#include "devicemodel/TableText.h"
#include "devicemodel/TableTransaction.h"

namespace devicemodel {

using tarvo::store::DbParams;
using tarvo::store::DebugOutput;

namespace {

constexpr const char* kDayColumns[WeekScheduleRecord::kDays] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                                                "Thursday", "Friday", "Saturday"};

constexpr const char* kWriteRow =
    "INSERT OR REPLACE INTO [Schedule] ([ID], [Name], [Sunday], [Monday], [Tuesday], [Wednesday], [Thursday], "
    "[Friday], [Saturday]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDeleteRow = "DELETE FROM [Schedule] WHERE [ID] = ?";

}  // namespace

int ScheduleList::Load(const tarvo::store::ConnectionHandle& conn)
{
    m_records.clear();
    m_stored.clear();
    tarvo::store::Recordset rs;
    if (!tarvo::store::OpenRecordset(conn, rs, "SELECT * FROM [Schedule] ORDER BY [ID] ASC")) return 0;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        WeekScheduleRecord rec;
        rec.ID = rs.GetField("ID").AsInt32();
        rec.Name = CutWide(WideFromUtf8(rs.GetField("Name").ToText()), WeekScheduleRecord::kNameChars);
        for (int d = 0; d < WeekScheduleRecord::kDays; ++d)
            rec.SetDayText(d, WideFromUtf8(rs.GetField(kDayColumns[d]).ToText()));
        m_stored.insert(rec.ID);
        m_records.push_back(rec);
    }
    rs.Close();
    return 1;
}

int ScheduleList::Save(const tarvo::store::ConnectionHandle& conn)
{
    TableTransaction tx(conn);
    std::set<int32_t> written;
    for (const WeekScheduleRecord& rec : m_records) {
        // The insert fails for an ID already written. Without this skip, INSERT OR REPLACE would
        // let a later duplicate overwrite the first record's row.
        if (!written.insert(rec.ID).second) {
            DebugOutput("schedule " + std::to_string(rec.ID) + " listed twice; only the first is saved");
            continue;
        }
        // The name's slot is created empty so that the conversion can fill it in place; the day
        // texts are then appended from Sunday on, in the order of the placeholders in kWriteRow.
        DbParams params{rec.ID, std::string()};
        bool ok = Utf8FromWide(rec.Name, std::get<std::string>(params[1]));
        for (int d = 0; d < WeekScheduleRecord::kDays && ok; ++d) {
            std::string text;
            ok = Utf8FromWide(rec.DayText(d), text);
            params.emplace_back(std::move(text));
        }
        if (!ok) {
            DebugOutput("schedule " + std::to_string(rec.ID) + " holds text that has no UTF-8 form");
            return 0;  // the transaction rolls back
        }
        tx.Execute(kWriteRow, params);
    }
    // With rows stored for IDs 1, 2 and 3 and a list of 1, 3 and 4, only row 2 is deleted.
    for (int32_t id : m_stored)
        if (!written.count(id)) tx.Execute(kDeleteRow, {id});
    if (!tx.Commit()) return 0;
    // Replaced only after the commit, so a failed save keeps the old IDs and the next one still
    // finds the rows to delete.
    m_stored = std::move(written);
    return 1;
}

bool ScheduleList::IsInRecordSchedule(int32_t id, const std::tm& t) const
{
    for (const WeekScheduleRecord& rec : m_records)
        if (rec.ID == id) return rec.RecordsAt(t);
    return false;
}

bool ScheduleList::IsInRecordSchedule(int32_t id) const
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return IsInRecordSchedule(id, t);
}

}  // namespace devicemodel
