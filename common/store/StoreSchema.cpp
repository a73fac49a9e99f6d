/*
 * Describes the tables of three databases as data and turns that data into SQL. Get builds the
 * descriptions once per process; Create walks one of them, making tables and indexes, and then has
 * Seed write the first rows inside the same transaction. The administrator row comes from a
 * process-wide seed that is read while Create runs, so SetAdminSeed has to be called before it.
 * Column defaults serve twice: in the DDL, and as the content of the seeded settings rows.
 */
#include "store/StoreSchema.h"

#include "store/PasswordHash.h"

#include "db/Statement.h"

#include <strings.h>

namespace tarvo::store {

namespace {

using K = ColumnKind;

AdminSeed& Admin()
{
    static AdminSeed seed;
    return seed;
}

// The default is pasted into the DDL unchanged, so a text default must bring its own SQL quotes:
// "'vq'" works, a bare word would not be a text literal.
ColumnDef I(const char* n, const char* def = "0") { return {n, K::Integer, def}; }
ColumnDef T(const char* n, const char* def = "''") { return {n, K::Text, def}; }

// Columns of a [Device] row common to the Client's and the relay server's table.
std::vector<ColumnDef> DeviceColumns()
{
    // List order becomes the column order of the created table. The System schema appends its own
    // columns after these, so the shared ones keep the same positions in both databases.
    return {I("ID"), I("Type", "2"), I("ParentID"), I("ChannelNum"), I("ChannelCount"),
            I("PlayStreamMode"), I("RecStreamMode"), I("HostType", "1"), T("Host"), I("Protocol", "1"),
            I("HttpPort", "80"), I("RtspPort", "554"), T("User"), T("Password"), T("Name"), T("Describe"),
            I("ParentRegionID"), I("TransType"), I("TransSvrHostType", "1"), T("TransSvrHost"),
            I("TransSvrPort", "554"), I("TransChannelID"), I("RecScheduleID"), I("TriggerID_md"),
            I("TriggerID_input"), I("ParentGroupID"), I("GroupSeq", "-1"), I("BackgroundRecord")};
}

TableDef UserTable()
{
    // The two trailing flags are hasId and autoId. With autoId the inserts can leave ID out, as
    // Seed's administrator row does.
    return {"USER", {I("ID"), T("UserName"), T("Password"), I("Right", "1"), I("Operate")}, true, true};
}

TableDef LogTable()
{
    // The column name DATE also decides indexing: Create adds the (DATE, TIME) index to a table
    // that has it, so such a table needs a TIME column too.
    return {"LOG",
            {I("ID"), {"DATE", K::Day, "''"}, {"TIME", K::TimeOfDay, "''"}, T("USER"), T("OPERATE"), T("DETAIL")},
            true,
            true};
}

// Keeps names that are also SQL keywords, such as Trigger, usable as identifiers. A quote inside
// the name is not doubled, so names must contain none.
std::string Quote(const std::string& name) { return "\"" + name + "\""; }

// Day and TimeOfDay are stored as TEXT; their fixed-width forms compare correctly as texts,
// "2026-02-03" before "2026-11-01".
const char* TypeName(ColumnKind kind) { return kind == K::Integer ? "INTEGER" : "TEXT"; }

}  // namespace

void SetAdminSeed(const AdminSeed& seed) { Admin() = seed; }

const AdminSeed& GetAdminSeed() { return Admin(); }

const ColumnDef* TableDef::FindColumn(const std::string& column) const
{
    // The pointer refers into this table's vector and is good only while the table lives and its
    // columns stay unchanged.
    for (const auto& c : columns)
        if (strcasecmp(c.name.c_str(), column.c_str()) == 0) return &c;
    return nullptr;
}

const TableDef* StoreSchema::FindTable(const std::string& table) const
{
    for (const auto& t : m_tables)
        if (strcasecmp(t.name.c_str(), table.c_str()) == 0) return &t;
    return nullptr;
}

const StoreSchema& StoreSchema::Get(Kind kind)
{
    // The first call builds all three, whichever kind is asked for. They are const and live until
    // the process ends, so pointers from FindTable and FindColumn can be kept.
    static const StoreSchema system(Kind::System), alarm(Kind::Alarm), server(Kind::Server);
    switch (kind) {
    case Kind::Alarm: return alarm;
    case Kind::Server: return server;
    case Kind::System: break;
    }
    return system;
}

StoreSchema::StoreSchema(Kind kind) : m_kind(kind)
{
    switch (kind) {
    case Kind::System: {
        std::vector<ColumnDef> device = DeviceColumns();
        for (ColumnDef c : {I("Performance", "-1"), I("PTZSpeed", "16"), I("PTZPollInterval", "5"),
                            I("PTZEnableAutoPoll"), T("PTZPreset"), I("Field36"), I("Field37")})
            device.push_back(c);
        // "true, false" marks an ID key whose number the inserting code is expected to choose; an
        // entry without flags, such as EMapElementInfo, has no key column.
        m_tables = {
            {"Device", device, true, false},
            {"GroupInfo",
             {I("ID"), T("GroupName"), I("Layout", "4"), I("Is_Patrol"), I("PatrolDelay", "10"), I("Field6")},
             true,
             false},
            {"EMapInfo", {I("ID"), I("ParentID"), T("OrgName"), T("GiveName")}, true, false},
            {"EMapElementInfo",
             {I("IconType", "1"), I("ParentMapID"), I("LinkObjID"), I("TextRGB"), I("Is_ShowName", "1"),
              I("CX"), I("CY"), T("IocnName"), T("Describe")}},
            {"Schedule",
             {I("ID"), T("Name"), T("Sunday"), T("Monday"), T("Tuesday"), T("Wednesday"), T("Thursday"),
              T("Friday"), T("Saturday")},
             true,
             false},
            {"Trigger",
             {I("ID"), I("TriggerProc"), I("SoundType"), I("RingTime", "10"), I("RecSpan", "30"),
              T("SoundFile"), T("Name")},
             true,
             false},
            UserTable(),
            {"LocalCfg",
             {I("FirstRun", "1"), I("AutoRun"), I("StartWatchDog"), I("LockTime"), I("ReconnectCount", "-1"),
              I("AlarmLogReserved", "30"), I("OpLogReserved", "30"), I("RecPacket", "30"),
              I("RecProc_Full", "2"), I("RecSaveOfDay"), I("AlarmRecSaveOfDay"), I("DriveReserved", "1"),
              I("DelPro", "4"), I("VolumeSize", "20"), I("PriStreamGridLimit", "4"), I("EnableSMTP", "1"),
              I("SMTPPort", "25"), I("Field27", "1"), I("Field28", "16"), T("PicPath"), T("RecDrive"),
              T("ServerAddress"), T("FromAddress"), T("FromName", "'vq'"), T("ToAddress"),
              T("ToName", "'vq'"), T("Password"), T("User")}},
            LogTable(),
            {"Vaulthost", {T("ListenIP"), I("ListenPort", "8800")}},
        };
        break;
    }
    case Kind::Alarm:
        m_tables = {{"ALARM",
                     {I("ID"), {"DATE", K::Day, "''"}, {"TIME", K::TimeOfDay, "''"}, T("TYPE"), T("DEVICE"), T("USER")},
                     true,
                     true}};
        break;
    case Kind::Server:
        m_tables = {
            {"Device", DeviceColumns(), true, false},
            {"Castlib", {T("ListenIP"), I("RTSPPort", "554"), I("TransPerChannel")}},
            UserTable(),
            LogTable(),
        };
        break;
    }
}

bool StoreSchema::Create(tarvo::db::Database& db) const
{
    // SQLite's DDL is transactional, so a rollback also removes tables already created.
    if (!db.Exec("BEGIN")) return false;
    for (const auto& t : m_tables) {
        std::string sql = "CREATE TABLE " + Quote(t.name) + " (";
        for (size_t i = 0; i < t.columns.size(); ++i) {
            const ColumnDef& c = t.columns[i];
            if (i) sql += ", ";
            sql += Quote(c.name) + " " + TypeName(c.kind);
            // The key column gets no default. GroupInfo starts as "ID" INTEGER PRIMARY KEY,
            // "GroupName" TEXT DEFAULT ''. AUTOINCREMENT is accepted only on an INTEGER primary
            // key and does not hand out the number of a deleted row again.
            if (t.hasId && c.name == "ID")
                sql += t.autoId ? " PRIMARY KEY AUTOINCREMENT" : " PRIMARY KEY";
            else
                sql += " DEFAULT " + c.defaultSql;
        }
        sql += ")";
        if (!db.Exec(sql)) {
            db.Exec("ROLLBACK");
            return false;
        }
        // Purges and range queries of the logs go by date and time.
        if (t.FindColumn("DATE") &&
            !db.Exec("CREATE INDEX " + Quote(t.name + "_DATE_TIME") + " ON " + Quote(t.name) + " (\"DATE\", \"TIME\")")) {
            db.Exec("ROLLBACK");
            return false;
        }
    }
    // Seeding comes before COMMIT, so a database never keeps its tables without their first rows.
    if (!Seed(db) || !db.Exec("COMMIT")) {
        db.Exec("ROLLBACK");
        return false;
    }
    return true;
}

bool StoreSchema::Seed(tarvo::db::Database& db) const
{
    auto admin = [&](int operate) {
        const std::string& typed = Admin().password;
        const std::string stored = typed.empty() ? std::string() : PasswordHash::Make(typed);
        // An empty result for a typed password counts as failure; otherwise the row would be
        // stored as if no password had been set.
        if (!typed.empty() && stored.empty()) return false;
        tarvo::db::Statement st =
            db.Prepare("INSERT INTO \"USER\" (\"UserName\", \"Password\", \"Right\", \"Operate\") VALUES (?, ?, 0, ?)");
        // Right is a literal 0 in the SQL and takes no parameter number, which makes Operate the
        // third one.
        return st.BindText(1, Admin().userName) && st.BindText(2, stored) && st.BindInt(3, operate) && st.Run();
    };
    switch (m_kind) {
    case Kind::System: {
        // Every right bit of the Client's rights tree plus the three
        // bits that every stored mask carries.
        if (!admin(0x7FFF)) return false;
        // One row made wholly of the column defaults: changing a default in the constructor
        // changes the first-start settings, for example ListenPort 8800 in Vaulthost.
        if (!db.Exec("INSERT INTO \"LocalCfg\" DEFAULT VALUES")) return false;
        if (!db.Exec("INSERT INTO \"Vaulthost\" DEFAULT VALUES")) return false;
        // 90 group slots, ten per pane of up to nine panes.
        tarvo::db::Statement st = db.Prepare("INSERT INTO \"GroupInfo\" (\"ID\", \"GroupName\") VALUES (?, ?)");
        for (int id = 1; id <= 90; ++id) {
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            // Columns not named here take their defaults, so "Group 1" starts with Layout 4.
            st.Reset();
            if (!st.BindInt(1, id) || !st.BindText(2, "Group " + std::to_string(id)) || !st.Run()) return false;
        }
        return true;
    }
    // 0x1BC is binary 1 1011 1100: bits 2 to 5, 7 and 8.
    case Kind::Server:
        // The six rights the relay server's user dialog offers.
        return admin(0x1BC) && db.Exec("INSERT INTO \"Castlib\" DEFAULT VALUES");
    case Kind::Alarm:
        return true;
    }
    return true;
}

}  // namespace tarvo::store
