/*
 * Keeps the [Device] table, the in-memory map and the frame's tree in step. An addition goes to
 * the table first and reaches the map and the tree only after the commit, so a refused row leaves
 * nothing behind in memory. An edit runs the other way: it changes the object under m_lock, copies
 * the values to store, and writes them once the lock is released. Probe results touch only memory
 * and the tree. SQL values are bound by position, so each value list has to match the order of its
 * statement.
 */
#include "relayhub/core/RelayDeviceList.h"

#include "devicemodel/TableTransaction.h"
#include "relayhub/core/RelayTexts.h"
#include "store/AccessDb.h"
#include "store/CheckedField.h"
#include "store/CommonHelpers.h"
#include "textids/Relayhub.h"

#include <cstdio>
#include <random>

namespace relayhub {

using tarvo::store::DbParams;

namespace {

// Seventeen columns and seventeen placeholders, filled in this order by InsertParams. A new column
// needs its name, its placeholder and its value at the same position, or later values land in the
// wrong columns.
constexpr const char* kInsertDevice =
    "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [HostType], [ParentRegionID], "
    "[HttpPort], [RtspPort], [TransType], [TransSvrPort], [TransSvrHostType], [Name], [Host], [User], [Password], "
    "[TransSvrHost]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

DbParams InsertParams(const CIDevice& d)
{
    return {d.GetID(), d.GetType(), d.GetParentID(), d.GetChannelNum(), d.GetChannelCount(), d.GetHostType(),
            d.GetDeviceRecord().ParentRegionID, d.GetHttpPort(), d.GetRtspPort(), d.GetTransType(),
            d.GetTransSvrPort(), d.GetTransSvrHostType(), d.GetName(), d.GetHost(), d.GetUser(), d.GetPassword(),
            d.GetTransSvrHost()};
}

// Type is not copied here, because LoadDevices has already used it to choose the class of the
// object whose record is being filled.
void ReadRecord(const tarvo::store::Recordset& rs, RelayDeviceRecord& r)
{
    auto i = [&](const char* name) { return rs.GetField(name).AsInt32(); };
    auto t = [&](const char* name) { return rs.GetField(name).ToText(); };
    r.ID = i("ID");
    r.ParentID = i("ParentID");
    // The channel number and count are read against named ranges, whereas the other integers are
    // taken as the row holds them.
    r.ChannelNum = tarvo::store::GetCheckedField(rs, "ChannelNum", tarvo::store::kChannelNumberRange, 0, "Device");
    r.ChannelCount = tarvo::store::GetCheckedField(rs, "ChannelCount", tarvo::store::kChannelCountRange, 0, "Device");
    r.ParentRegionID = i("ParentRegionID");
    r.HostType = i("HostType");
    r.Host = t("Host");
    r.Protocol = i("Protocol");
    r.HttpPort = i("HttpPort");
    r.RtspPort = i("RtspPort");
    r.Name = t("Name");
    r.Describe = t("Describe");
    r.User = t("User");
    r.Password = t("Password");
    r.PlayStreamMode = i("PlayStreamMode");
    r.RecStreamMode = i("RecStreamMode");
    r.BackgroundRecord = i("BackgroundRecord");
    r.RecScheduleID = i("RecScheduleID");
    // The order matters: UpdateDevice writes trigger 0 back to TriggerID_md and trigger 1 to
    // TriggerID_input.
    r.Trigger[0] = i("TriggerID_md");
    r.Trigger[1] = i("TriggerID_input");
    r.ParentGroupID = i("ParentGroupID");
    r.GroupSeq = i("GroupSeq");
    r.TransSvrHostType = i("TransSvrHostType");
    r.TransType = i("TransType");
    r.TransSvrHost = t("TransSvrHost");
    r.TransSvrPort = i("TransSvrPort");
    // A freshly loaded record carries no change bits; a leftover kChangeName would make the next
    // UpdateDevice rename the tree item for nothing.
    r.changes = 0;
}

// Collects the channels as owning pointers, so they stay alive while the caller writes rows or
// erases map entries. It stops at the first empty slot: with a count of 4 and slot 2 empty, only
// channels 0 and 1 come back. A device with a count of 0 gives an empty list.
std::vector<std::shared_ptr<CIDevice>> ChannelsOf(const CIDevice& device)
{
    std::vector<std::shared_ptr<CIDevice>> channels;
    for (int i = 0; i < device.GetChannelCount(); ++i) {
        auto channel = device.GetChannel(i);
        if (!channel)
            break;
        channels.push_back(std::move(channel));
    }
    return channels;
}

}  // namespace

RelayDeviceList::RelayDeviceList(Services services) : m_services(std::move(services)) {}

// Depends on the ascending ID order of the query. A video server gets its ID before its channels
// do, so its row comes first and its object exists when the channel rows arrive. Rows of an
// unknown type are skipped and do not raise the counter.
int RelayDeviceList::LoadDevices()
{
    tarvo::store::Recordset rs;
    if (!tarvo::store::OpenRecordset(m_services.conn, rs, "SELECT * FROM [Device] ORDER BY [ID] ASC")) {
        Message(tarvo::store::LastDatabaseError());
        return 0;
    }
    // The video server read last; channel rows that follow are attached to it.
    std::shared_ptr<CIDevice> currentDvs;
    std::lock_guard lock(m_lock);
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const int32_t type = rs.GetField("Type").AsInt32();
        std::shared_ptr<CIDevice> device;
        if (type == kTypeDvs) {
            device = std::make_shared<CDVS>();
            currentDvs = device;
        } else if (type == kTypeCamera) {
            device = std::make_shared<CIPCamera>();
        } else if (type == kTypeChannel) {
            device = std::make_shared<CChannel>();
        } else {
            continue;
        }
        ReadRecord(rs, device->GetDeviceRecord());
        if (type == kTypeDvs)
            device->GetDeviceRecord().ChannelCount = 0;  // counted again as channels attach
        // Integer division keeps new IDs above the loaded ones even when an ID is no multiple of
        // 10: 1057 gives 105, and the next ID is 106 x 10 = 1060.
        m_counter = std::max(m_counter, device->GetID() / 10);
        if (type == kTypeChannel) {
            std::shared_ptr<CIDevice> parent = currentDvs;
            // Reached while this pass has met no video server yet. The channel's ParentID is then
            // looked up among the devices already in the map, and a hit also serves the channel
            // rows after it.
            if (!parent) {
                auto it = m_devices.find(device->GetDeviceRecord().ParentID);
                if (it != m_devices.end() && it->second->GetType() == kTypeDvs)
                    parent = currentDvs = it->second;
            }
            // The parent pointer is set only if the video server accepted the channel. A channel
            // without a parent still enters the map below, and ViewOf then reports its own flag as
            // the parent's.
            if (parent && parent->AddChannel(device, -1) == 0)
                device->AttachParent(parent.get());
        }
        m_devices[device->GetID()] = device;
    }
    return 1;
}

bool RelayDeviceList::FitsEntryLimit(size_t adding) const
{
    std::lock_guard lock(m_lock);
    // The limit itself is allowed: 195 entries plus a video server with 4 channels make 200 and
    // fit, while 196 plus the same five do not.
    return m_devices.size() + adding <= kMaxEntries;
}

// Builds the complete object, channels included, before handing it to AddDevice, which stores and
// publishes it as a whole. Nothing is visible to other threads until then.
int RelayDeviceList::AddSearchedDevice(int type, const std::string& address, int port, int channels,
                                       const std::string& name, int flag)
{
    if (type != kTypeDvs && type != kTypeCamera)
        return 0;
    // A count outside 0 to 4 becomes 1, so a video server reported with 8 channels gets one. A
    // camera gets none, whatever was reported.
    const int channelCount = type == kTypeDvs ? (channels >= 0 && channels <= 4 ? channels : 1) : 0;
    if (!FitsEntryLimit(1 + size_t(channelCount))) {
        Message(RelayText(textids::relayhub::kAtMost200Devices));
        return 0;
    }
    {
        // Addresses are compared as parsed numbers, not as text. The port plays no part, so a
        // second device at the same address is refused even on another port. Channels and devices
        // with another host type are passed over.
        const uint32_t wanted = tarvo::store::ParseDottedQuad(address);
        std::lock_guard lock(m_lock);
        for (const auto& [id, d] : m_devices)
            if (d->GetType() != kTypeChannel && d->GetHostType() == 1 &&
                tarvo::store::ParseDottedQuad(d->GetHost()) == wanted)
                return 0;
    }
    std::shared_ptr<CIDevice> device;
    if (type == kTypeDvs)
        device = std::make_shared<CDVS>();
    else
        device = std::make_shared<CIPCamera>();
    const std::string deviceName = flag == 1 ? address + "_" + name : name;
    device->SetHostType(1);
    device->SetProtocol(1);
    device->SetRtspPort(port);
    device->SetHttpPort(port);
    device->SetHost(address);
    // The device must draw its ID before its channels do. With the counter at 100, a video server
    // with two channels gets 1010, 1020 and 1030, which is the order LoadDevices needs to attach
    // them again.
    device->SetID(NextDeviceId());
    device->SetName(deviceName);
    device->SetUser(m_services.defaultUser);
    device->SetPassword(m_services.defaultPassword);
    device->SetPlayStreamMode(1);
    for (int i = 0; i < channelCount; ++i) {
        auto channel = std::make_shared<CChannel>();
        // Names count from 1 and channel numbers from 0, so the channel named "Channel 1" has
        // number 0.
        channel->SetName(deviceName + " Channel " + std::to_string(i + 1));
        channel->SetChannelNum(i);
        channel->SetID(NextDeviceId());
        channel->AttachParent(device.get());
        channel->SetPlayStreamMode(1);
        device->AddChannel(channel, i);
    }
    return AddDevice(device);
}

// The first address becomes the camera's host and the second its TransSvrHost. The random suffix
// helps to tell apart cameras that share a host address.
int RelayDeviceList::OnRelayedCamera(uint32_t address1, uint32_t address2)
{
    static std::mt19937 random{std::random_device{}()};
    const std::string host = tarvo::store::FormatDottedQuad(address1);
    char name[64];
    // At most 23 characters: 15 for the dotted address, then a hyphen, four hex digits, a hyphen
    // and two more. The masks keep the two hex parts to that width.
    std::snprintf(name, sizeof name, "%s-%04X-%02X", host.c_str(), unsigned(random() & 0xFFFF),
                  unsigned(random() & 0xFF));
    auto camera = std::make_shared<CIPCamera>();
    camera->SetName(name);
    camera->SetHostType(1);
    camera->SetProtocol(1);
    camera->SetRtspPort(554);
    camera->SetHttpPort(554);
    camera->SetHost(host);
    camera->SetID(NextDeviceId());
    camera->SetTransSvrHost(tarvo::store::FormatDottedQuad(address2));
    camera->SetTransType(1);
    camera->SetUser(m_services.defaultUser);
    camera->SetPassword(m_services.defaultPassword);
    camera->SetPlayStreamMode(1);
    return AddDevice(camera);
}

int RelayDeviceList::AddDevice(std::shared_ptr<CIDevice> device)
{
    if (!device)
        return 0;
    // Taken once, so the rows inserted and the map entries made below cover the same channels.
    const auto channels = ChannelsOf(*device);
    {
        // The results of the single statements are not looked at; Commit gives the verdict for all
        // rows. The block ends the transaction before the map lock is taken, so readers do not
        // wait for the database.
        devicemodel::TableTransaction tx(m_services.conn);
        tx.Execute(kInsertDevice, InsertParams(*device));
        for (const auto& channel : channels)
            tx.Execute(kInsertDevice, InsertParams(*channel));
        if (!tx.Commit())
            return 0;
    }
    {
        std::lock_guard lock(m_lock);
        m_devices[device->GetID()] = device;
        // Channels get map entries of their own, which is why Find and SetOnline reach them by ID
        // and why they count toward the limit.
        for (const auto& channel : channels)
            m_devices[channel->GetID()] = channel;
    }
    if (m_services.tree)
        m_services.tree->AddDeviceItem(*device);
    // The text for kAdd brings its own trailing space, so the type follows it directly.
    Log(154, RelayText(textids::relayhub::kAdd) + device->GetTypeText() + " " + device->GetName());
    return 1;
}

int RelayDeviceList::UpdateDevice(int32_t id, const std::function<void(CIDevice&)>& change)
{
    std::shared_ptr<CIDevice> device;
    DbParams row, channelRows;
    bool hasChannels = false;
    std::string label;
    {
        std::lock_guard lock(m_lock);
        auto it = m_devices.find(id);
        if (it == m_devices.end())
            return 0;
        device = it->second;
        // Runs with m_lock held, and the mutex is not recursive: the callback must not call a
        // method of this list that locks, such as IsNameFree or Find.
        change(*device);
        const CIDevice& d = *device;
        // Copied under the lock so that the write further down needs no lock. The order is that of
        // the placeholders in the first UPDATE, with the ID last for its WHERE clause.
        row = {d.GetHostType(), d.GetHttpPort(), d.GetRtspPort(), d.GetChannelNum(), d.GetName(),
               d.GetHost(), d.GetUser(), d.GetPassword(), d.GetProtocol(), d.GetDescribe(),
               d.GetPlayStreamMode(), d.GetRecStreamMode(), d.GetRecScheduleID(), d.GetTrigger(0),
               d.GetTrigger(1), d.GetTransType(), d.GetTransSvrHostType(), d.GetTransSvrHost(),
               d.GetTransSvrPort(), d.GetID()};
        // A device without a first channel has no dependent rows, and the second UPDATE is left
        // out.
        hasChannels = d.GetChannelCount() > 0 && d.GetChannel(0);
        // The connection settings a video server shares with its channels, in the order of the
        // second UPDATE, which differs from the first. The closing ID is matched against ParentID
        // here.
        channelRows = {d.GetHttpPort(), d.GetRtspPort(), d.GetTransType(), d.GetTransSvrPort(),
                       d.GetTransSvrHostType(), d.GetHostType(), d.GetHost(), d.GetUser(), d.GetPassword(),
                       d.GetTransSvrHost(), d.GetID()};
        label = RelayText(textids::relayhub::kChange) + d.GetTypeText() + " " + d.GetName();
    }
    if ((device->GetDeviceRecord().changes & kChangeName) && m_services.tree)
        m_services.tree->RenameDeviceItem(*device);
    bool stored;
    {
        devicemodel::TableTransaction tx(m_services.conn);
        tx.Execute("UPDATE [Device] SET [HostType] = ?, [HttpPort] = ?, [RtspPort] = ?, [ChannelNum] = ?, "
                   "[Name] = ?, [Host] = ?, [User] = ?, [Password] = ?, [Protocol] = ?, [Describe] = ?, "
                   "[PlayStreamMode] = ?, [RecStreamMode] = ?, [RecScheduleID] = ?, [TriggerID_md] = ?, "
                   "[TriggerID_input] = ?, [TransType] = ?, [TransSvrHostType] = ?, [TransSvrHost] = ?, "
                   "[TransSvrPort] = ? WHERE [ID] = ?",
                   row);
        if (hasChannels)
            tx.Execute("UPDATE [Device] SET [HttpPort] = ?, [RtspPort] = ?, [TransType] = ?, [TransSvrPort] = ?, "
                       "[TransSvrHostType] = ?, [HostType] = ?, [Host] = ?, [User] = ?, [Password] = ?, "
                       "[TransSvrHost] = ? WHERE [ParentID] = ?",
                       channelRows);
        stored = tx.Commit();
    }
    Log(155, label);
    return stored ? 1 : 0;
}

int RelayDeviceList::DeleteDevice(int32_t id, bool removeFromTree)
{
    std::string label;
    {
        std::lock_guard lock(m_lock);
        auto it = m_devices.find(id);
        if (it == m_devices.end())
            return 0;
        // The name is saved now because the object may be gone from the map by the time the log
        // entry is written.
        label = it->second->GetTypeText() + " " + it->second->GetName();
    }
    if (removeFromTree && m_services.tree)
        m_services.tree->DeleteDeviceItem(id);
    // The same ID is bound twice, so one statement removes the device's row and the rows of its
    // channels.
    if (!tarvo::store::ExecuteSql(m_services.conn, "DELETE FROM [Device] WHERE([ParentID] = ? OR [ID] = ?) ",
                                  {id, id}))
        return 0;
    {
        std::lock_guard lock(m_lock);
        // Looked up again, since the lock was released during the database call and the earlier
        // iterator can no longer be relied on.
        auto it = m_devices.find(id);
        if (it != m_devices.end()) {
            // Channels go first, while the device can still list them. Erasing other keys of a
            // std::map leaves this iterator valid.
            for (const auto& channel : ChannelsOf(*it->second))
                m_devices.erase(channel->GetID());
            m_devices.erase(it);
        }
        // Forgets that the tree was told, so a device later held under this ID is announced at its
        // first probe.
        m_stateShown.erase(id);
    }
    Log(156, RelayText(textids::relayhub::kDelete) + " " + label);
    return 1;
}

int RelayDeviceList::IsNameFree(const std::string& name) const
{
    std::lock_guard lock(m_lock);
    for (const auto& [id, d] : m_devices)
        if (d->GetType() != kTypeChannel && d->GetName() == name)
            return 0;
    return 1;
}

// Passing the device's own ID lets an edit keep its current address. The host is compared as text,
// and both host and port must match for a conflict.
int RelayDeviceList::IsAddressFree(const std::string& host, int rtspPort, int32_t ownId) const
{
    std::lock_guard lock(m_lock);
    for (const auto& [id, d] : m_devices)
        if (d->GetType() != kTypeChannel && id != ownId && d->GetHost() == host && d->GetRtspPort() == rtspPort)
            return 0;
    return 1;
}

int32_t RelayDeviceList::NextDeviceId()
{
    std::lock_guard lock(m_lock);
    // An ID counts as used once it is handed out; if the device is then not stored, the number is
    // skipped for this run.
    return ++m_counter * 10;
}

int32_t RelayDeviceList::DeviceCounter() const
{
    std::lock_guard lock(m_lock);
    return m_counter;
}

size_t RelayDeviceList::Count() const
{
    std::lock_guard lock(m_lock);
    return m_devices.size();
}

// Takes no lock itself, so callers must hold m_lock; it follows the raw parent pointer, which must
// not vanish meanwhile.
RelayDeviceView RelayDeviceList::ViewOf(const CIDevice& d) const
{
    RelayDeviceView view;
    view.id = d.GetID();
    view.type = d.GetType();
    view.channelNum = d.GetChannelNum();
    view.name = d.GetName();
    view.host = d.GetHost();
    view.rtspPort = d.GetRtspPort();
    view.online = d.online.load();
    const CIDevice* parent = d.GetParent();
    view.parentOnline = parent ? parent->online.load() : view.online;
    return view;
}

std::vector<RelayDeviceView> RelayDeviceList::Views() const
{
    std::lock_guard lock(m_lock);
    std::vector<RelayDeviceView> views;
    views.reserve(m_devices.size());
    for (const auto& [id, d] : m_devices)
        views.push_back(ViewOf(*d));
    return views;
}

std::optional<RelayDeviceView> RelayDeviceList::NextAfter(int32_t afterId) const
{
    std::lock_guard lock(m_lock);
    // Searching by key rather than keeping an iterator lets a caller walk the map without holding
    // the lock between steps. With 1010 and 1020 present, 1010 leads to 1020, even if 1010 has
    // been deleted since.
    auto it = m_devices.upper_bound(afterId);
    if (it == m_devices.end())
        return std::nullopt;
    return ViewOf(*it->second);
}

std::optional<RelayDeviceView> RelayDeviceList::Find(int32_t id) const
{
    std::lock_guard lock(m_lock);
    auto it = m_devices.find(id);
    if (it == m_devices.end())
        return std::nullopt;
    return ViewOf(*it->second);
}

void RelayDeviceList::SetOnline(int32_t id, int online)
{
    {
        std::lock_guard lock(m_lock);
        auto it = m_devices.find(id);
        if (it == m_devices.end())
            return;
        // For a new device whose flag is 0, a first probe of 0 is passed on, a second 0 is not,
        // and a following 1 is. The tree is called after the lock is released.
        const int before = it->second->online.exchange(online);
        // The tree shows a device's state from its first probe on; a probe
        // that finds the device as it was has nothing to tell it.
        if (!m_stateShown.insert(id).second && before == online)
            return;
    }
    if (m_services.tree)
        m_services.tree->SetDeviceState(id, online);
}

// The lock is held for the whole call, so `fn` must be brief and must not call back into a locking
// method of this list.
void RelayDeviceList::WithDevices(
    const std::function<void(const std::map<int32_t, std::shared_ptr<CIDevice>>&)>& fn) const
{
    std::lock_guard lock(m_lock);
    fn(m_devices);
}

void RelayDeviceList::Log(int operationId, const std::string& detail)
{
    if (m_services.log)
        m_services.log->Record(RelayText(operationId), detail);
}

void RelayDeviceList::Message(const std::string& text)
{
    if (m_services.showMessage)
        m_services.showMessage(text);
}

}  // namespace relayhub
