/*
 * Keeps the [Device] table and the map of live device objects in step. A load turns rows into
 * corrected records and then into objects, hanging channels on parents that are already in the
 * map. Row writers read their values from the objects through one column list, so an update
 * changes the objects first, writes them in one transaction and puts saved records back if that
 * fails. Inserts and deletes write the table before they touch the map, and windows and the
 * operation log follow the commit. The map, the video channel count and the highest device number
 * are the state these methods share.
 */
#include "devicemodel/DeviceMap.h"

#include "devicemodel/CChannel.h"
#include "devicemodel/CDVS.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/CTransmitServer.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/TableText.h"
#include "devicemodel/TableTransaction.h"
#include "store/CheckedField.h"

#include "log/Log.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace devicemodel {

using tarvo::store::DbParams;
using tarvo::store::DebugOutput;

namespace {

// String table IDs.
constexpr int kTextAdd = 154;     // "添加 "
constexpr int kTextChange = 155;  // "修改 "
constexpr int kTextDelete = 156;  // "删除"
constexpr int kTextDbFailed = 235;
constexpr int kMailKindDevice = 4;
// What FollowChange takes as "in no group"; it also stands in when there is no frame to ask.
constexpr uint32_t kNoGroup = 0xFFFF;

// ChangeMask groups that make an update restart a device's sessions.
constexpr uint32_t kDirectConnectionMask = 0xCD2;
constexpr uint32_t kRelayConnectionMask = 0x2C000;

// One [Device] column as the row writers take it from an object: an
// integer or a text getter.
struct Column {
    const char* name;
    // Each entry of kColumns sets one of the two getters and leaves the other null. Params tests
    // integer first and then calls text without a check, so an entry with both null would crash.
    int32_t (*integer)(const CIDevice&);
    std::u16string (*text)(const CIDevice&);
};

// Object IDs are unsigned but are bound as signed 32-bit values. ReadRow casts them back, so
// 0xFFFFFFFF is stored as -1 and returns unchanged.
int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

// The order here is free, because a statement takes its column order from its own name list. A
// column has to be entered here before a statement can name it. PTZPreset is the one text that is
// encoded from a list instead of being read as a string.
const Column kColumns[] = {
    {"ID", [](const CIDevice& d) { return Signed(d.GetID()); }, nullptr},
    {"Type", [](const CIDevice& d) { return d.GetType(); }, nullptr},
    {"ParentID", [](const CIDevice& d) { return Signed(d.GetParentID()); }, nullptr},
    {"ChannelNum", [](const CIDevice& d) { return d.GetChannelNum(); }, nullptr},
    {"ChannelCount", [](const CIDevice& d) { return d.GetChannelCount(); }, nullptr},
    {"PlayStreamMode", [](const CIDevice& d) { return d.GetPlayStreamMode(); }, nullptr},
    {"RecStreamMode", [](const CIDevice& d) { return d.GetRecStreamMode(); }, nullptr},
    {"HostType", [](const CIDevice& d) { return d.GetHostType(); }, nullptr},
    {"TransSvrHostType", [](const CIDevice& d) { return d.GetTransSvrHostType(); }, nullptr},
    {"Protocol", [](const CIDevice& d) { return d.GetProtocol(); }, nullptr},
    {"RecScheduleID", [](const CIDevice& d) { return d.GetRecScheduleID(); }, nullptr},
    {"TriggerID_md", [](const CIDevice& d) { return d.GetTrigger(0); }, nullptr},
    {"TriggerID_input", [](const CIDevice& d) { return d.GetTrigger(1); }, nullptr},
    {"ParentGroupID", [](const CIDevice& d) { return d.GetParentGroupID(); }, nullptr},
    {"GroupSeq", [](const CIDevice& d) { return d.GetGroupSeq(); }, nullptr},
    {"ParentRegionID", [](const CIDevice& d) { return d.GetParentRegionID(); }, nullptr},
    {"HttpPort", [](const CIDevice& d) { return d.GetHttpPort(); }, nullptr},
    {"RtspPort", [](const CIDevice& d) { return d.GetRtspPort(); }, nullptr},
    {"TransType", [](const CIDevice& d) { return d.GetTransType(); }, nullptr},
    {"TransSvrPort", [](const CIDevice& d) { return d.GetTransSvrPort(); }, nullptr},
    {"BackgroundRecord", [](const CIDevice& d) { return d.GetBackgroundRecord(); }, nullptr},
    {"Performance", [](const CIDevice& d) { return d.GetPerformance(); }, nullptr},
    {"PTZSpeed", [](const CIDevice& d) { return d.GetPTZSpeed(); }, nullptr},
    {"PTZPollInterval", [](const CIDevice& d) { return d.GetPTZPollInterval(); }, nullptr},
    {"PTZEnableAutoPoll", [](const CIDevice& d) { return d.GetPTZEnableAutoPoll(); }, nullptr},
    {"Field36", [](const CIDevice& d) { return d.GetField36(); }, nullptr},
    {"Field37", [](const CIDevice& d) { return d.GetField37(); }, nullptr},
    {"Name", nullptr, [](const CIDevice& d) { return d.GetName(); }},
    {"Host", nullptr, [](const CIDevice& d) { return d.GetHost(); }},
    {"Describe", nullptr, [](const CIDevice& d) { return d.GetDescribe(); }},
    {"User", nullptr, [](const CIDevice& d) { return d.GetUser(); }},
    {"Password", nullptr, [](const CIDevice& d) { return d.GetPassword(); }},
    {"TransSvrHost", nullptr, [](const CIDevice& d) { return d.GetTransSvrHost(); }},
    {"PTZPreset", nullptr, [](const CIDevice& d) { return EncodePTZPresetText(d.GetPTZPresetList()); }},
};

// One statement over a list of columns: the text and the values of an
// object's row.
class RowStatement {
public:
    enum class Form { Insert,
                      UpdateById,
                      UpdateByParent };

    // Looks the names up once and keeps pointers into kColumns, which lives as long as the
    // program. A name without an entry there adds neither a column nor a value, so names must be
    // spelled exactly as in kColumns.
    RowStatement(Form form, std::initializer_list<const char*> names) : m_form(form)
    {
        for (const char* name : names)
            for (const Column& c : kColumns)
                if (std::string_view(c.name) == name) m_columns.push_back(&c);
        // The text and Params both walk m_columns, which keeps the n-th question mark and the n-th
        // value together. The marks string is used by the insert form alone.
        std::string list, marks;
        for (const Column* c : m_columns) {
            if (!list.empty()) {
                list += ", ";
                marks += ", ";
            }
            list += std::string("[") + c->name + "]" + (form == Form::Insert ? "" : " = ?");
            marks += "?";
        }
        switch (form) {
        // With the columns ID and Type this gives INSERT INTO [Device] ([ID], [Type]) VALUES (?,
        // ?). With HttpPort and Host, UpdateById gives UPDATE [Device] SET [HttpPort] = ?, [Host]
        // = ? WHERE [ID] = ?.
        case Form::Insert: m_sql = "INSERT INTO [Device] (" + list + ") VALUES (" + marks + ")"; break;
        case Form::UpdateById: m_sql = "UPDATE [Device] SET " + list + " WHERE [ID] = ?"; break;
        case Form::UpdateByParent: m_sql = "UPDATE [Device] SET " + list + " WHERE [ParentID] = ?"; break;
        }
    }

    const std::string& Sql() const { return m_sql; }
    // The object's values (and, for the updates, its ID last); false when a
    // text has no UTF-8 form (debug output).
    bool Params(const CIDevice& device, DbParams& out) const
    {
        // Lets a caller use one DbParams for several statements in turn, as WriteRows does.
        out.clear();
        out.reserve(m_columns.size() + 1);
        for (const Column* c : m_columns) {
            if (c->integer) {
                out.emplace_back(c->integer(device));
                continue;
            }
            std::string utf8;
            // On failure the list holds just the values before this column, so the caller must not
            // run the statement with it.
            if (!Utf8FromWide(c->text(device), utf8)) {
                DebugOutput("device " + std::to_string(device.GetID()) + ": " + c->name + " has no UTF-8 form");
                return false;
            }
            out.emplace_back(std::move(utf8));
        }
        // The WHERE mark comes last in both update forms, so the ID has to be the last value. For
        // UpdateByParent it is compared with [ParentID], which means the object passed in is the
        // parent and not the channel.
        if (m_form != Form::Insert) out.emplace_back(Signed(device.GetID()));
        return true;
    }

private:
    Form m_form;
    std::vector<const Column*> m_columns;
    std::string m_sql;
};

using Form = RowStatement::Form;

// The row of a channel object found by the channel rebuild.
const RowStatement& ChannelInsert()
{
    // Built at the first call and shared by later ones, like the other statements below.
    static const RowStatement s(Form::Insert,
                                {"ID", "Type", "ParentID", "ChannelNum", "ChannelCount", "PlayStreamMode", "HostType",
                                 "TransSvrHostType", "ParentRegionID", "HttpPort", "RtspPort", "TransType",
                                 "TransSvrPort", "Performance", "PTZSpeed", "PTZPollInterval", "PTZEnableAutoPoll",
                                 "Name", "Host", "User", "Password", "TransSvrHost", "PTZPreset"});
    return s;
}

// The rows of a device added by the operator and of its channel objects.
const RowStatement& DeviceInsert()
{
    // These are ChannelInsert's columns plus Protocol and Field37. RecStreamMode, RecScheduleID,
    // the triggers, the group columns, BackgroundRecord, Field36 and Describe are left to the
    // table's defaults until DeviceUpdate writes them.
    static const RowStatement s(Form::Insert,
                                {"ID", "Type", "ParentID", "ChannelNum", "ChannelCount", "PlayStreamMode", "HostType",
                                 "Protocol", "TransSvrHostType", "ParentRegionID", "HttpPort", "RtspPort", "TransType",
                                 "TransSvrPort", "Performance", "PTZSpeed", "PTZPollInterval", "PTZEnableAutoPoll",
                                 "Field37", "Name", "Host", "User", "Password", "TransSvrHost", "PTZPreset"});
    return s;
}

// Every column of a device's row but Type, ParentID and ChannelCount.
const RowStatement& DeviceUpdate()
{
    // A change to Type, ParentID or ChannelCount made in an update callback stays in the object
    // and does not reach the table through this statement.
    static const RowStatement s(
        Form::UpdateById,
        {"ChannelNum", "HostType", "TransSvrHostType", "Protocol", "RecScheduleID", "TriggerID_md", "TriggerID_input",
         "ParentGroupID", "GroupSeq", "ParentRegionID", "HttpPort", "RtspPort", "PlayStreamMode", "RecStreamMode",
         "TransType", "TransSvrPort", "BackgroundRecord", "Performance", "PTZSpeed", "PTZPollInterval",
         "PTZEnableAutoPoll", "Field36", "Field37", "Name", "Host", "Describe", "User", "Password", "TransSvrHost",
         "PTZPreset"});
    return s;
}

// The connection columns an encoder shares with its channel rows.
const RowStatement& EncoderChannelsUpdate()
{
    // Run with the encoder itself as the object: its ID is matched against [ParentID], so one
    // statement rewrites all of its channel rows.
    static const RowStatement s(Form::UpdateByParent,
                                {"HttpPort", "RtspPort", "TransType", "TransSvrPort", "TransSvrHostType",
                                 "Performance", "Host", "User", "Password", "TransSvrHost"});
    return s;
}

constexpr const char* kDeleteRow = "DELETE FROM [Device] WHERE [ID] = ?";
// Takes the same ID twice, once for the channel rows below the device and once for its own row.
constexpr const char* kDeleteDeviceRows = "DELETE FROM [Device] WHERE ([ParentID] = ? OR [ID] = ?)";
// The ascending order is a requirement of LoadDevices, which looks for a channel's parent among
// the objects already made.
constexpr const char* kSelectAll = "SELECT * FROM [Device] ORDER BY [ID] ASC";

bool IsVideoChannel(const CIDevice& object)
{
    // This one test decides both the increments and the decrements of m_videoChannels. Counting by
    // another rule in one place would make the total drift.
    const int32_t type = object.GetType();
    return type == kDeviceChannel || type == kDeviceIpCamera;
}

std::u16string Text(int id)
{
    ITextSource* texts = GetDeviceServices().texts;
    // Without a text source the result is empty, and log entries and messages lose their
    // translated words but are still sent.
    return texts ? texts->TranslateString(id) : std::u16string();
}

std::u16string Quoted(const std::u16string& name) { return u"\"" + name + u"\""; }

// The channel objects of a device, index 0 up, ending at the first null.
std::vector<CIDevice*> Channels(const CIDevice& device)
{
    std::vector<CIDevice*> channels;
    const int32_t count = device.GetChannelCount();
    for (int32_t i = 0; i < count; ++i) {
        CIDevice* channel = device.GetChannel(i);
        // A null ends the list even when later indexes hold channels, so InsertDevice writes and
        // registers just the channels before the first gap.
        if (!channel) break;
        channels.push_back(channel);
    }
    return channels;
}

// The UTF-16 form of a column's text; ASCII, the common case at a load of
// thousands of rows, is widened without the converter.
std::u16string WideText(const std::string& utf8)
{
    // The cast matters where char is signed: the byte 0xE6 would be -26 there, pass as ASCII and
    // be widened to a wrong unit. An empty text passes the test and stays empty.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::u16string(utf8.begin(), utf8.end());
    return WideFromUtf8(utf8);
}

// One [Device] row as a record, with the load's corrections.
DeviceRecord ReadRow(const tarvo::store::Recordset& rs)
{
    auto integer = [&](const char* column) { return rs.GetField(column).AsInt32(); };
    auto text = [&](const char* column) { return WideText(tarvo::store::GetFieldText(rs.GetField(column))); };
    // A column that holds anything but 0 or 1 reads as 0, so a stray 2 or -1 means off.
    auto flag = [&](const char* column) {
        const int32_t v = integer(column);
        return v == 0 || v == 1 ? v : 0;
    };
    DeviceRecord r;
    r.ID = static_cast<uint32_t>(integer("ID"));
    r.Type = integer("Type");
    r.ParentID = static_cast<uint32_t>(integer("ParentID"));
    r.ChannelNum = tarvo::store::GetCheckedField(rs, "ChannelNum", tarvo::store::kChannelNumberRange, 0, "Device");
    r.ChannelCount = tarvo::store::GetCheckedField(rs, "ChannelCount", tarvo::store::kChannelCountRange, 0, "Device");
    r.HostType = integer("HostType");
    r.TransSvrHostType = integer("TransSvrHostType");
    r.Protocol = integer("Protocol");
    r.RecScheduleID = integer("RecScheduleID");
    r.TriggerID[0] = integer("TriggerID_md");
    r.TriggerID[1] = integer("TriggerID_input");
    r.ParentGroupID = integer("ParentGroupID");
    r.GroupSeq = integer("GroupSeq");
    r.ParentRegionID = integer("ParentRegionID");
    r.HttpPort = integer("HttpPort");
    r.RtspPort = integer("RtspPort");
    r.PlayStreamMode = integer("PlayStreamMode");
    r.RecStreamMode = integer("RecStreamMode");
    r.BackgroundRecord = integer("BackgroundRecord");
    r.TransType = integer("TransType");
    r.TransSvrPort = integer("TransSvrPort");
    r.Name = text("Name");
    r.Host = text("Host");
    r.Describe = text("Describe");
    r.User = text("User");
    r.Password = text("Password");
    r.TransSvrHost = text("TransSvrHost");
    r.Performance = integer("Performance");
    // 2000 is still accepted; 2001 becomes 0.
    if (r.Performance > 2000) r.Performance = 0;
    r.PTZSpeed = integer("PTZSpeed");
    // The range is 1 to 32, and a value outside it is replaced by 16, not moved to the nearer end:
    // 33 becomes 16, as 0 does.
    if (r.PTZSpeed < 1 || r.PTZSpeed > 32) r.PTZSpeed = 16;
    r.PTZPollInterval = integer("PTZPollInterval");
    // Too large a value also falls to the lower limit: 61 becomes 5, not 60.
    if (r.PTZPollInterval < 5 || r.PTZPollInterval > 60) r.PTZPollInterval = 5;
    // Each UTF-16 unit is one preset number, the form EncodePTZPresetText writes.
    for (char16_t unit : text("PTZPreset")) r.PTZPreset.push_back(unit);
    r.PTZEnableAutoPoll = flag("PTZEnableAutoPoll");
    r.Field36 = flag("Field36");
    r.Field37 = flag("Field37");
    // Has to follow the reading of ChannelNum above, since it overrides whatever the row held.
    if (r.Type == kDeviceIpCamera) r.ChannelNum = 1;
    return r;
}

// The object of a row's Type; null for another Type.
std::unique_ptr<CIDevice> MakeObject(const DeviceRecord& r)
{
    // For a type not listed here LoadDevices makes no object and goes on; the row itself stays in
    // the table.
    switch (r.Type) {
    case kDeviceDvs: return std::make_unique<CDVS>(r);
    case kDeviceChannel: return std::make_unique<CChannel>(r);
    case kDeviceIpCamera: return std::make_unique<CIPCamera>(r);
    case kDeviceRelayServer: return std::make_unique<CTransmitServer>(r);
    case kDeviceRecorder: return std::make_unique<CNVR>(r);
    }
    return nullptr;
}

}  // namespace

// Nothing is read here; the map stays empty until LoadDevices. The service pointers are borrowed,
// and each may be null, so they are tested before use.
DeviceMap::DeviceMap(tarvo::store::ConnectionHandle conn, Services services)
    : m_conn(std::move(conn)), m_services(services) {}

DeviceMap::~DeviceMap() { FreeDevices(); }

int DeviceMap::LoadDevices()
{
    FreeDevices();
    tarvo::store::Recordset rs;
    if (!tarvo::store::OpenRecordset(m_conn, rs, kSelectAll)) {
        ShowMessage(kTextDbFailed);
        return 0;
    }
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const DeviceRecord r = ReadRow(rs);
        // Done before any row is skipped, so the numbers of rows that get no object are taken as
        // well and NextDeviceId cannot hand out their IDs. The last digit is dropped: ID 1245
        // counts as number 124.
        if (m_highestNumber < r.ID / 10) m_highestNumber = r.ID / 10;
        if (m_devices.count(r.ID)) {
            DebugOutput("device " + std::to_string(r.ID) + " has a second row; it is skipped");
            continue;
        }
        std::unique_ptr<CIDevice> object = MakeObject(r);
        if (!object) continue;
        if (r.Type == kDeviceChannel) {
            // The parent's row comes first: its ID is lower.
            auto parent = m_devices.find(r.ParentID);
            // A channel whose parent is not in the map, or whose parent refuses it, is dropped
            // here and its object freed at once. The parent gets a plain pointer; ownership goes
            // to the map below, where the ID is known to be free from the check above.
            if (parent == m_devices.end() || parent->second->AddChannel(object.get(), -1) < 0) continue;
            object->AttachParent(parent->second.get());
        }
        if (IsVideoChannel(*object)) ++m_videoChannels;
        m_devices.emplace(r.ID, std::move(object));
    }
    rs.Close();
    return 1;
}

void DeviceMap::FreeDevices()
{
    // Channels first: a channel reads its parent's settings.
    std::erase_if(m_devices, [](const auto& entry) { return entry.second->GetType() == kDeviceChannel; });
    m_devices.clear();
    // The objects were erased without being uncounted one by one. m_highestNumber is kept on
    // purpose of the numbering: a reload in the same run does not go back to lower numbers.
    m_videoChannels = 0;
}

int DeviceMap::InsertDevice(CIDevice* device)
{
    if (!device) return 0;
    std::vector<CIDevice*> objects{device};
    for (CIDevice* channel : Channels(*device)) objects.push_back(channel);
    // All IDs are checked before the first row is written, so a clash with the map leaves the
    // table untouched.
    for (const CIDevice* object : objects)
        if (Find(object->GetID())) {
            DebugOutput("device " + std::to_string(object->GetID()) + " is in the device map already");
            return 0;
        }
    {
        // The block ends the transaction before the map is locked and the windows are told.
        TableTransaction tx(m_conn);
        DbParams params;
        for (const CIDevice* object : objects) {
            if (!DeviceInsert().Params(*object, params)) return 0;  // the transaction rolls back
            tx.Execute(DeviceInsert().Sql(), params);
        }
        // The results of the single statements are not looked at above, because a failed statement
        // fails the transaction and so shows up here.
        if (!tx.Commit()) return 0;
    }
    {
        JMutexAutoLock lock(m_lock);
        for (CIDevice* object : objects) Register(object);
    }
    const DeviceServices& ui = GetDeviceServices();
    // The tree and the list are told after registration, when the device can already be found
    // under its ID.
    if (ui.deviceTree) ui.deviceTree->AddDeviceWithChannels(device);
    if (ui.deviceList) ui.deviceList->AddDeviceWithChannels(device);
    const std::u16string operation = Text(kTextAdd);
    WriteLog(operation, operation + u" " + device->GetTypeText() + u" " + Quoted(device->GetName()));
    return 1;
}

bool DeviceMap::UpdateDevice(CIDevice* device, const std::function<void(CIDevice&)>& change)
{
    return UpdateDevices({device}, change);
}

bool DeviceMap::UpdateDevices(const std::vector<CIDevice*>& devices, const std::function<void(CIDevice&)>& change)
{
    struct Before {
        CIDevice* device;
        DeviceRecord record;
    };
    std::vector<Before> before;
    before.reserve(devices.size());
    for (CIDevice* device : devices) {
        if (!device) continue;
        before.push_back({device, {}});
        // The record is saved before the change runs, as it is the only way back if a write fails.
        // The mask is cleared in between so that its bits afterwards describe this change alone.
        // The object must carry the new values before the transaction, because WriteRows reads
        // them from it.
        device->GetDeviceRecord(before.back().record);
        device->SetChangeMask(0);
        change(*device);
    }
    bool ok = true;
    {
        // The connection's lock ends with the transaction, before the
        // windows follow the change or the operator is told.
        TableTransaction tx(m_conn);
        // Stops at the first row that fails; without a commit the rows already written are rolled
        // back.
        for (const Before& b : before)
            if (!(ok = WriteRows(tx, *b.device))) break;
        ok = ok && tx.Commit();
        // Logged inside the block because the error text belongs to the transaction.
        if (!ok)
            Log("Client: %zu device row(s) could not be written, the devices keep their values: %s", before.size(),
                tx.Error().c_str());
    }
    if (!ok) {
        for (const Before& b : before) {
            b.device->RestoreDeviceRecord(b.record);
            // Leaves no bits of the abandoned change for a later reader of the mask.
            b.device->SetChangeMask(0);
        }
        ShowMessage(kTextDbFailed);
        return false;
    }
    for (const Before& b : before) {
        // FollowChange reads the mask, so clearing it has to wait until after this call.
        FollowChange(*b.device);
        LogChange(*b.device);
        b.device->SetChangeMask(0);
    }
    return true;
}

bool DeviceMap::WriteRows(TableTransaction& tx, const CIDevice& device)
{
    DbParams params;
    bool ok = DeviceUpdate().Params(device, params) && tx.Execute(DeviceUpdate().Sql(), params);
    // A DVS's channel rows repeat its connection columns and would keep the old host or password
    // without the second statement. Devices of other types, and a DVS without channels, write
    // their own row alone.
    if (ok && device.GetType() == kDeviceDvs && device.GetChannelCount() > 0)
        ok = EncoderChannelsUpdate().Params(device, params) && tx.Execute(EncoderChannelsUpdate().Sql(), params);
    return ok;
}

void DeviceMap::FollowChange(CIDevice& object)
{
    CIDevice* device = &object;
    const DeviceServices& ui = GetDeviceServices();
    if (ui.deviceList) ui.deviceList->UpdateDeviceColumn(device, DeviceListUpdate::kAllColumns, -1);

    const uint32_t mask = device->GetChangeMask();
    const uint32_t id = device->GetID();
    if (mask & kChangeName) {
        const std::u16string name = device->GetName();
        if (ui.deviceTree) ui.deviceTree->UpdateDeviceText(device);
        if (m_services.frame) m_services.frame->SetPopupTitle(id, name);
        if (device->IsViewing() && ui.panes) ui.panes->UpdateDeviceCaption(device);
        // The group number is in the bits above the low eight and the member's place in the low
        // eight: 0x0203 is member 3 of group 2.
        const uint32_t group = m_services.frame ? m_services.frame->FindDeviceGroup(id) : kNoGroup;
        if (group != kNoGroup && ui.groupTree)
            ui.groupTree->SetMemberText(static_cast<int>(group >> 8), static_cast<int>(group & 0xFF), name);
    }

    uint32_t connection = 0;
    // A new transport type restarts in any case. Otherwise only the settings of the type in use
    // count: a mask of 0x4000 gives 0 with type 0, since 0xCD2 lacks that bit, but stays 0x4000
    // with another type and restarts the sessions.
    if (mask & kChangeTransType)
        connection = kChangeTransType;
    else
        connection = mask & (device->GetTransType() == 0 ? kDirectConnectionMask : kRelayConnectionMask);
    // A connection change restarts both live view and recording, while a stream mode change
    // restarts just the one it belongs to.
    const int restartView = connection || (mask & kChangePlayStreamMode) ? 1 : 0;
    const int restartRecord = connection || (mask & kChangeRecStreamMode) ? 1 : 0;
    if (ui.panes) {
        const int32_t count = device->GetChannelCount();
        // An object without channels is played itself; for a device with channels the restart goes
        // to each channel instead.
        if (count == 0) ui.panes->RestartDevice(device, restartView, restartRecord);
        for (int32_t i = 0; i < count; ++i)
            ui.panes->RestartDevice(device->GetChannel(i), restartView, restartRecord);
    }

    if (device->GetType() == kDeviceRecorder) {
        // Decided by the present value of Field36 and not by the mask, so every update of a
        // recorder connects or disconnects the alarm channel.
        if (device->GetField36() != 0)
            device->ConnectAlarm();
        else
            device->DisconnectAlarm();
    }
}

void DeviceMap::LogChange(const CIDevice& device)
{
    const std::u16string operation = Text(kTextChange);
    const CIDevice* parent = device.GetParent();
    // A channel is logged under its parent's name with no space before the quote, as in
    // Recorder1"Gate"; an object without a parent gets its type text and a space instead.
    WriteLog(operation, operation + u" " + (parent ? parent->GetName() : device.GetTypeText() + u" ") +
                            Quoted(device.GetName()));
}

bool DeviceMap::DeleteDevice(CIDevice* device) { return device && DeleteDevices({device}); }

// Entries must not be null, unlike in UpdateDevices, and each device may be listed once, because
// Forget gives the object away. The objects are left alone until the commit has succeeded.
bool DeviceMap::DeleteDevices(const std::vector<CIDevice*>& devices)
{
    {
        TableTransaction tx(m_conn);
        bool ok = true;
        for (const CIDevice* device : devices)
            if (!(ok = tx.Execute(kDeleteDeviceRows, {Signed(device->GetID()), Signed(device->GetID())}))) break;
        if (!(ok && tx.Commit())) {
            Log("Client: %zu device(s) are kept, their rows could not be deleted: %s", devices.size(),
                tx.Error().c_str());
            ShowMessage(kTextDbFailed);
            return false;
        }
    }
    for (CIDevice* device : devices) Forget(device);
    return true;
}

void DeviceMap::Forget(CIDevice* device)
{
    const uint32_t id = device->GetID();
    const std::u16string operation = Text(kTextDelete);
    // Composed now, while the object still exists, for the log entry at the end.
    const std::u16string detail = operation + u" " + device->GetTypeText() + u" " + Quoted(device->GetName());
    const DeviceServices& ui = GetDeviceServices();
    Withdraw(*device);
    if (device->GetType() == kDeviceRecorder && device->GetField36() != 0) device->DisconnectAlarm();
    if (m_services.frame) m_services.frame->ClosePopupPlayers(id);
    if (ui.deviceTree) ui.deviceTree->DeleteDevice(device);
    if (ui.deviceList) ui.deviceList->DeleteDeviceAndChannels(device);
    // Collected before anything is taken from the map. Unlike Channels(), this goes on past a
    // null, so channels behind a gap are removed too.
    std::vector<CIDevice*> channels;
    const int32_t count = device->GetChannelCount();
    for (int32_t i = 0; i < count; ++i)
        if (CIDevice* channel = device->GetChannel(i)) channels.push_back(channel);
    for (CIDevice* channel : channels) {
        Withdraw(*channel);
        if (m_services.frame) m_services.frame->ClosePopupPlayers(channel->GetID());
    }

    // Declared outside the lock so that the objects outlive the locked block.
    std::vector<std::unique_ptr<CIDevice>> gone;
    {
        JMutexAutoLock lock(m_lock);
        auto take = [&](CIDevice* object) {
            auto it = m_devices.find(object->GetID());
            // The pointer is compared as well as the ID, because another object may be registered
            // under the same ID; that one stays in the map. The count goes down only for an object
            // that was in the map.
            if (it != m_devices.end() && it->second.get() == object) {
                if (IsVideoChannel(*object)) --m_videoChannels;
                gone.push_back(std::move(it->second));
                m_devices.erase(it);
            } else {
                gone.emplace_back(object);  // not in the map: the caller handed it over
            }
        };
        // The channels go into the list ahead of their parent, whose settings they read.
        for (CIDevice* channel : channels) take(channel);
        take(device);
    }
    Release(std::move(gone));  // outside the lock: the objects stop their Devlink clients
    WriteLog(operation, detail);
}

// Leaves the map and the pop-up players alone; Forget closes the players itself.
void DeviceMap::Withdraw(CIDevice& object)
{
    const uint32_t id = object.GetID();
    if (m_services.frame) {
        m_services.frame->RemoveDeviceFromGroups(id);
        m_services.frame->DeleteLinkedEMapIcons(id);
    }
    if (GetDeviceServices().panes) GetDeviceServices().panes->StopDevice(&object, 1);
}

CIDevice* DeviceMap::Find(uint32_t id) const
{
    auto it = m_devices.find(id);
    return it == m_devices.end() ? nullptr : it->second.get();
}

// With 124 as the highest number the result is 1250, which is above every ID from 1240 to 1249.
// The number is used up even if no row is written for it.
uint32_t DeviceMap::NextDeviceId() { return ++m_highestNumber * 10; }

bool DeviceMap::InsertChannelRow(TableTransaction& tx, const CIDevice& channel)
{
    DbParams params;
    // A text without a UTF-8 form returns before any statement reaches the transaction, so the
    // caller has to act on the false and not rely on the commit to fail.
    if (!ChannelInsert().Params(channel, params)) return false;
    return tx.Execute(ChannelInsert().Sql(), params);
}

// Removes this one row; rows that name the ID as their parent stay.
bool DeviceMap::DeleteRow(TableTransaction& tx, uint32_t id) { return tx.Execute(kDeleteRow, {Signed(id)}); }

void DeviceMap::Register(CIDevice* object)
{
    // Ownership is taken first, so the duplicate case below deletes the object simply by
    // returning. Being declared before the lock, it is destroyed after this lock is released.
    std::unique_ptr<CIDevice> owned(object);
    const uint32_t id = object->GetID();
    JMutexAutoLock lock(m_lock);
    if (m_devices.count(id)) {
        DebugOutput("device " + std::to_string(id) + " is registered already; the second object is deleted");
        return;
    }
    if (IsVideoChannel(*object)) ++m_videoChannels;
    m_devices.emplace(id, std::move(owned));
}

// An unknown ID is ignored. The table, the windows and the object's channels are not touched here;
// they are the caller's part.
void DeviceMap::Unregister(uint32_t id)
{
    std::unique_ptr<CIDevice> object;
    {
        JMutexAutoLock lock(m_lock);
        auto it = m_devices.find(id);
        if (it == m_devices.end()) return;
        // Moved out before the erase, which would otherwise delete the object under the lock.
        object = std::move(it->second);
        m_devices.erase(it);
        if (IsVideoChannel(*object)) --m_videoChannels;
    }
    // Freed outside the lock: it stops its Devlink clients.
    std::vector<std::unique_ptr<CIDevice>> gone;
    gone.push_back(std::move(object));
    Release(std::move(gone));
}

void DeviceMap::Release(std::vector<std::unique_ptr<CIDevice>> gone)
{
    if (m_services.frame) m_services.frame->ReleaseDevices(std::move(gone));
}

void DeviceMap::WriteLog(const std::u16string& operation, const std::u16string& detail)
{
    // Without a log service the operation goes unrecorded and the caller is not told.
    if (!m_services.log) return;
    OperationLogRecord entry;
    entry.time = static_cast<int64_t>(std::time(nullptr));
    entry.user = m_services.log->LoggedInUser();
    entry.operation = operation;
    entry.detail = detail;
    m_services.log->WriteOperationLog(entry, kMailKindDevice);
}

void DeviceMap::ShowMessage(int textId)
{
    if (m_services.messages) m_services.messages->ShowMessage(Text(textId));
}

}  // namespace devicemodel
