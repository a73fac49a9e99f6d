/*
 * Turns the rows of the [Device] table into DeviceTimeRecords and drops those that FilterDevices
 * excludes by type, transport or parent. ReadDeviceList gathers the rows first, because the filter
 * must know which parents are recorders before it judges a channel. FillCredentials works apart
 * from this, on two lists in memory, and copies user and password from the listed devices to the
 * selected ones.
 */
#include "tools/clockset/DeviceList.h"

#include <QString>
#include <set>

#include "store/AccessDb.h"
#include "store/CommonHelpers.h"

using namespace tarvo::store;

namespace {

std::u16string Wide(const std::string& utf8) { return QString::fromStdString(utf8).toStdU16String(); }

}  // namespace

std::vector<DeviceTimeRecord> FilterDevices(const std::vector<DeviceRow>& rows)
{
    std::set<std::int64_t> recorders;
    for (const DeviceRow& row : rows) {
        if (row.type == kRecorder)
            recorders.insert(row.id);
    }
    std::vector<DeviceTimeRecord> listed;
    for (const DeviceRow& row : rows) {
        if (row.type == kVideoServer || row.transType == kThroughRelay || row.type == kRecorder)
            continue;
        // With recorder 5 in the rows, a channel with parentId 5 is dropped; one with parentId 7
        // stays unless 7 is a recorder too.
        if (row.type == kChannel && recorders.count(row.parentId) != 0)
            continue;
        listed.push_back(row.record);
    }
    return listed;
}

std::optional<std::vector<DeviceTimeRecord>> ReadDeviceList()
{
    Recordset rs;
    // A failed open returns nothing, which a caller can tell from the empty vector of a table
    // without listed devices.
    if (!OpenRecordset(SystemDatabase(), rs, "SELECT * FROM [Device]"))
        return std::nullopt;
    std::vector<DeviceRow> rows;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        DeviceRow row;
        row.id = rs.GetField("ID").AsInt64();
        row.type = rs.GetField("Type").AsInt64();
        row.parentId = rs.GetField("ParentID").AsInt64();
        row.transType = rs.GetField("TransType").AsInt64();
        DeviceTimeRecord& r = row.record;
        r.address = ParseDottedQuad(GetFieldText(rs.GetField("Host")));
        r.rtspPort = rs.GetField("RtspPort").AsInt32();
        r.webPort = rs.GetField("HttpPort").AsInt32();
        r.channelCount = rs.GetField("ChannelNum").AsInt32();
        r.https = static_cast<std::uint8_t>(rs.GetField("Field37").AsInt64() & 0xFF);
        r.name = Wide(GetFieldText(rs.GetField("Name")));
        r.user = Wide(GetFieldText(rs.GetField("User")));
        r.password = Wide(GetFieldText(rs.GetField("Password")));
        rows.push_back(std::move(row));
    }
    return FilterDevices(rows);
}

void FillCredentials(std::vector<DeviceTimeRecord>& selected, const std::vector<DeviceTimeRecord>& listed)
{
    for (DeviceTimeRecord& r : selected) {
        for (const DeviceTimeRecord& device : listed) {
            // The first match wins; a selected device without one keeps the user and password it
            // had.
            if (device.SameDevice(r)) {
                r.user = device.user;
                r.password = device.password;
                break;
            }
        }
    }
}
