#include "DeviceTableCache.h"

#include <algorithm>
#include <cstring>

#include "log/Log.h"
#include "profile/Utf8.h"
#include "store/AccessDb.h"

using namespace tarvo::store;

namespace {

constexpr int kDeviceTypeEncoder = 1;
constexpr int kDeviceTypeCamera = 3;

// The first column of the single row of a one-value statement.
bool ReadNumber(const ConnectionHandle& db, const char* sql, int64_t& value)
{
    Recordset rs;
    if (!OpenRecordset(db, rs, sql) || rs.GetRecordCount() != 1)
        return false;
    rs.MoveFirst();
    value = rs.GetField(rs.FieldNames().front()).AsInt64();
    return true;
}

}  // namespace

void DeviceTableCache::Forget()
{
    m_connection.reset();
    m_list.clear();
    m_names.clear();
}

bool DeviceTableCache::Refresh()
{
    const ConnectionHandle db = SystemDatabase();
    int64_t dataVersion = 0, ownChanges = 0;
    // The marks are read before the table, so that a commit between the two
    // reads moves them past what the copy holds and the next request reads
    // the table again.
    if (!db || !ReadNumber(db, "PRAGMA data_version", dataVersion) ||
        !ReadNumber(db, "SELECT total_changes()", ownChanges)) {
        Log("Vaulthost: the device table cannot be checked: %s", LastDatabaseError().c_str());
        Forget();
        return false;
    }
    if (m_connection.lock() == db && dataVersion == m_dataVersion && ownChanges == m_ownChanges)
        return true;

    Forget();
    Recordset rs;
    if (!OpenRecordset(db, rs, "SELECT [ID], [Type], [Name] FROM [Device] ORDER BY [ID] ASC")) {
        Log("Vaulthost: the device list cannot be read: %s", LastDatabaseError().c_str());
        return false;
    }
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const FieldValue& id = rs.GetField("ID");
        const std::string& name = GetFieldText(rs.GetField("Name"));
        if (!id.IsNull())
            m_names[id.AsInt32()] = QString::fromStdString(name);
        const int32_t type = rs.GetField("Type").AsInt32();
        if (static_cast<int>(m_list.size()) == kMaxDevices || (type != kDeviceTypeEncoder && type != kDeviceTypeCamera))
            continue;
        RecDeviceInfo& row = m_list.emplace_back();
        row.id = id.AsInt32();
        row.type = type;
        // UTF-8, cut to 127 bytes at a character boundary.
        const size_t length = tarvo::text::Utf8PrefixLength(name, sizeof row.name - 1);
        std::memcpy(row.name, name.data(), length);
        std::memset(row.name + length, 0, sizeof row.name - length);
    }
    m_connection = db;
    m_dataVersion = dataVersion;
    m_ownChanges = ownChanges;
    return true;
}

int32_t DeviceTableCache::DeviceList(RecDeviceInfo* rows)
{
    std::lock_guard lock(m_lock);
    if (!Refresh())
        return 0;
    std::copy(m_list.begin(), m_list.end(), rows);
    return static_cast<int32_t>(m_list.size());
}

bool DeviceTableCache::DeviceName(int32_t deviceId, char16_t* name)
{
    std::lock_guard lock(m_lock);
    if (!Refresh())
        return false;
    const auto it = m_names.find(deviceId);
    if (it == m_names.end())
        return false;
    const QString& text = it->second;
    qsizetype units = std::min(text.size(), kMaxNameUnits);
    if (units < text.size() && text.at(units - 1).isHighSurrogate())
        --units;  // a character of two units is not cut in half
    std::memcpy(name, text.utf16(), static_cast<size_t>(units) * sizeof(char16_t));
    name[units] = u'\0';
    return true;
}
