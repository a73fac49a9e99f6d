/*
 * Brings the channel objects of a recorder or relay server into line with what the device answers.
 * A rebuild pauses the PTZ poll, asks the device through a temporary copy, then looks the device
 * up again on the GUI thread and compares the answer with the channels it holds. Changes to held
 * channels are made at once, while additions and deletions are gathered in a RowChanges and
 * carried out by Commit only after their rows are stored. Enlist and Withdraw do the bookkeeping
 * in the map, tree, list and log, and serve the single-channel calls InsertChannel and
 * DeleteChannel too.
 */
#include "devicemodel/ChannelRebuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "devicemodel/CChannel.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/CTransmitServer.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/TableText.h"
#include "devlink/devlink.h"
#include "log/Log.h"
#include "store/CommonHelpers.h"

namespace devicemodel {

using tarvo::store::DebugOutput;

namespace {

constexpr int32_t kRecorderChannels = 24;   // recorder channel numbers 1 to 24
constexpr size_t kNewTextUnits = 127;       // Name and Host of a new channel object
constexpr size_t kReportedTextUnits = 254;  // a reported name or host set on a held channel
constexpr size_t kCookieUnits = 8;
constexpr size_t kRelayHostBytes = 255;  // the host field of a relay update record
constexpr uint32_t kNoGroup = 0xFFFF;
constexpr int kHostColumn = 2;  // the device list's host column

// String table IDs.
constexpr int kTextAdd = 154;            // "添加 "
constexpr int kTextDelete = 156;         // "删除"
constexpr int kTextDbFailed = 235;       // "操作数据库失败"
constexpr int kTextNoMemory = 280;       // "系统内存不足!"
constexpr int kTextConnectFailed = 324;  // "Fail to connect the server!"
constexpr int kTextRefused = 325;        // "invalid user/password!"
constexpr int kTextNoSuchUser = 363;
constexpr int kTextLoggedIn = 364;

// RelayUpdateRecord::state: what the relay server says of a device ID.
enum RelayAction : int32_t {
    kRelayUpdate = 0,  // it knows the ID
    kRelayAdd = 1,     // a device the Client did not list
    kRelayRemove = 2,  // it does not know the ID
};

// Without a text source the result is an empty string, so callers still run and only their wording
// is lost.
std::u16string Text(int id)
{
    ITextSource* texts = GetDeviceServices().texts;
    return texts ? texts->TranslateString(id) : std::u16string();
}

std::u16string Quoted(const std::u16string& text) { return u"\"" + text + u"\""; }

std::u16string Number(int32_t n)
{
    // The characters of std::to_string are ASCII digits and perhaps a minus sign, so widening them
    // one by one to UTF-16 is exact.
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Meant for negative results only: the default branch takes every value other than -1, -2 and -3,
// and would report a success as a failed connection.
int RecorderFailureText(int32_t result)
{
    switch (result) {
    case -1: return kTextRefused;
    case -2: return kTextNoSuchUser;
    case -3: return kTextLoggedIn;
    default: return kTextConnectFailed;
    }
}

// The parent's held channel with that ChannelNum, null when none.
CIDevice* FindChannel(const CIDevice& parent, int32_t number)
{
    const int32_t held = parent.GetChannelCount();
    for (int32_t i = 0; i < held; ++i)
        if (CIDevice* channel = parent.GetChannel(i); channel && channel->GetChannelNum() == number)
            return channel;
    return nullptr;
}

// Rewrites the host column of the channel's row in the device list, when
// it has one.
void ShowHost(CIDevice& channel)
{
    // FindDevice gives -1 for a channel without a row. The host text is read back from the object,
    // so SetHost has to come before this call.
    IDeviceList* list = GetDeviceServices().deviceList;
    if (!list)
        return;
    if (const int row = list->FindDevice(&channel); row != -1)
        list->SetColumnText(row, kHostColumn, channel.GetHost());
}

}  // namespace

// What a device answered; filled on the asking thread, read on the GUI thread.
struct ChannelRebuild::Answer {
    // Holds the device's ID and type rather than a pointer, because the device may be deleted
    // between the request and the moment the answer is applied.
    uint32_t deviceId = 0;
    int32_t type = 0;
    bool asked = false;  // false when the device had left the map before it was asked
    int32_t result = 0;  // the request's result; negative on failure
    NVRChannelList recorder;
    RelayChannelReply relay;
};

// One rebuild's share in the poll pause. Its destructor gives the share back, so early returns and
// dropped GUI work release it as well. Copying is deleted because a second destructor run would
// lower m_pauses twice for one HoldPause.
class ChannelRebuild::PauseHold {
public:
    explicit PauseHold(ChannelRebuild& owner) : m_owner(owner) {}
    ~PauseHold() { m_owner.ReleasePause(); }
    PauseHold(const PauseHold&) = delete;
    PauseHold& operator=(const PauseHold&) = delete;

private:
    ChannelRebuild& m_owner;
};

ChannelRebuild::ChannelRebuild(DeviceMap& devices) : ChannelRebuild(devices, Limits{}) {}

ChannelRebuild::ChannelRebuild(DeviceMap& devices, Limits limits) : m_devices(devices), m_limits(limits) {}

IDeviceFrame& ChannelRebuild::Frame() const { return *m_devices.FrameServices().frame; }

void ChannelRebuild::BuildChannels(CIDevice* device, int errorFlag, int loginFlag)
{
    // Reads the device without the map lock, so the caller must be sure that it cannot be deleted
    // meanwhile. Other threads use BuildChannelsById.
    if (device)
        Build(device->GetID(), device->GetType(), errorFlag, loginFlag);
}

void ChannelRebuild::BuildChannelsById(uint32_t deviceId, int errorFlag, int loginFlag)
{
    int32_t type = 0;
    {
        // The lock covers only the lookup and the type. It is released before Build, which takes
        // it again in Ask and then waits for the device; holding it that long would block other
        // users of the map.
        JMutexAutoLock lock(m_devices.Lock());
        const CIDevice* device = m_devices.Find(deviceId);
        if (!device)
            return;
        type = device->GetType();
    }
    Build(deviceId, type, errorFlag, loginFlag);
}

void ChannelRebuild::Build(uint32_t id, int32_t type, int errorFlag, int loginFlag)
{
    IDeviceFrame& frame = Frame();
    const int mode = frame.PlayMode();
    if (mode == 2 || mode == 3)
        return;
    if (type != kDeviceRecorder && type != kDeviceRelayServer)
        return;
    // Taken before the device is asked, so that the poll thread stays out during both the request
    // and the changes that follow from it.
    std::shared_ptr<PauseHold> pause = HoldPause();
    if (!pause) {
        Log("BuildChannels skipped: the PTZ poll thread did not pause. device:%u", id);
        return;
    }
    std::shared_ptr<Answer> answer = Ask(id, type, loginFlag);
    const bool errors = errorFlag != 0;
    // On the GUI thread the changes are made before Build returns, and the local pause ends with
    // that return.
    if (frame.OnGuiThread()) {
        Apply(*answer, errors);
        return;
    }
    // The closure shares ownership of the answer and the pause, so both outlive this call. The
    // reset gives up the closure's share as soon as Apply is done, instead of when the closure is
    // destroyed, and it is why the lambda is mutable. The poll resumes once the last share is
    // gone.
    frame.PostToGui([this, answer, pause, errors]() mutable {
        Apply(*answer, errors);
        pause.reset();
    });
}

std::shared_ptr<ChannelRebuild::Answer> ChannelRebuild::Ask(uint32_t id, int32_t type, int loginFlag)
{
    auto answer = std::make_shared<Answer>();
    answer->deviceId = id;
    answer->type = type;
    // Cleared so that a device that is not found, or a request that fills in only part of the
    // reply, leaves zero counts and empty text rather than random bytes.
    std::memset(&answer->recorder, 0, sizeof answer->recorder);
    std::memset(&answer->relay, 0, sizeof answer->relay);

    // A copy of the device asks, so that the GUI thread may change or
    // delete the device during the round trip.
    std::unique_ptr<CIDevice> asker;
    RelayChannelRequest request{};
    {
        JMutexAutoLock lock(m_devices.Lock());
        const CIDevice* device = m_devices.Find(id);
        if (!device)
            return answer;
        DeviceRecord record;
        device->GetDeviceRecord(record);
        if (type == kDeviceRecorder) {
            asker = std::make_unique<CNVR>(record);
            // The stored cookie goes out only when no login is asked for, cut to 8 units before
            // the conversion. With another loginFlag the cookie field stays zeroed.
            if (loginFlag == 0)
                tarvo::store::WideToAnsi(answer->recorder.cookie, sizeof answer->recorder.cookie,
                                         CutWide(device->GetLoginCookie(), kCookieUnits));
        } else {
            asker = std::make_unique<CTransmitServer>(record);
            // Caps the request at kMaxChannels numbers. Empty slots are skipped, so request.count
            // can end up lower than held.
            const int32_t held = std::min(device->GetChannelCount(), CTransmitServer::kMaxChannels);
            for (int32_t i = 0; i < held; ++i)
                if (const CIDevice* channel = device->GetChannel(i))
                    request.channels[request.count++] = channel->GetChannelNum();
        }
    }
    // Set only once the copy exists. The lock has been released by now, so the round trip below
    // does not hold up the GUI thread's use of the map.
    answer->asked = true;
    answer->result = type == kDeviceRecorder ? asker->GetNVRChannels(&answer->recorder, loginFlag)
                                             : asker->UpdateServerChannel(&request, &answer->relay);
    return answer;
}

void ChannelRebuild::Apply(const Answer& answer, bool errors)
{
    // The device is looked up afresh, since it may have been deleted during the round trip. The
    // type is compared too, so that a recorder's answer is not applied to a device of another type
    // found under the same ID.
    CIDevice* device = answer.asked ? m_devices.Find(answer.deviceId) : nullptr;
    if (!device || device->GetType() != answer.type) {
        Log("BuildChannels dropped: the device is gone. device:%u", answer.deviceId);
        return;
    }
    const bool rowsDone = answer.type == kDeviceRecorder ? ApplyRecorder(*device, answer, errors)
                                                         : ApplyRelay(*device, answer, errors);
    // Only a failed Commit gives false. A refused or failed request shows its own message and
    // returns true, so the user does not get a database error on top of it.
    if (!rowsDone && errors)
        ShowMessage(kTextDbFailed);
}

// The channels one rebuild adds and deletes, in the order the device
// reported them. Their rows are written in one transaction; only when it
// commits do the objects, map, tree, list and panes follow.
struct ChannelRebuild::RowChanges {
    // Exactly one of the two members is set. The vanished pointer does not own its object, which
    // stays in the map until Commit; the added object belongs to this entry until Commit releases
    // it.
    struct Change {
        CIDevice* vanished = nullptr;     // a held channel to delete
        std::unique_ptr<CChannel> added;  // or a new channel, parent attached
    };
    std::vector<Change> changes;
    // Planned channels are not yet counted by the map or the parent, so the limit checks add this
    // number themselves.
    int32_t added = 0;

    // Keeps a channel from being planned for deletion twice. The second Withdraw would work on an
    // object that the first one had already freed.
    bool Vanishing(const CIDevice* channel) const
    {
        return std::any_of(changes.begin(), changes.end(),
                           [channel](const Change& c) { return c.vanished == channel; });
    }
    // Finds an addition planned earlier in the same answer, which a search of the parent's
    // channels would miss because the object joins that list only in Commit.
    bool Adding(int32_t channelNum) const
    {
        return std::any_of(changes.begin(), changes.end(), [channelNum](const Change& c) {
            return c.added && c.added->GetChannelNum() == channelNum;
        });
    }
};

// Sorts both sides by channel number and walks the numbers 1 to 24. A number on both sides may get
// a new host, one that is only held is deleted, and one that is only listed is added. With 1, 2
// and 4 listed and 1 and 3 held, channel 1 is compared, 2 and 4 are added and 3 is deleted.
bool ChannelRebuild::ApplyRecorder(CIDevice& recorder, const Answer& answer, bool errors)
{
    if (answer.result < 0) {
        if (errors)
            ShowMessage(RecorderFailureText(answer.result));
        return true;
    }
    const NVRChannelList& list = answer.recorder;
    // Stored so that a later request with loginFlag 0 can send it from Ask.
    recorder.SetLoginCookie(DeviceText(list.cookie, sizeof list.cookie).c_str());

    // By channel number: the first entry that lists it, the object that holds it.
    std::array<const NVRChannelEntry*, kRecorderChannels + 1> listed{};
    // The count comes from the device, so it is limited to the array's capacity before it bounds
    // the loop. A negative count becomes 0, and all held channels numbered 1 to 24 are then
    // planned for deletion.
    const int32_t count = std::clamp(list.count, 0, int32_t(NVR_CHANNEL_CAPACITY));
    for (int32_t i = 0; i < count; ++i) {
        const NVRChannelEntry& entry = list.entries[i];
        // The array has 25 places so that a channel number can serve directly as index; place 0
        // stays empty. Entries numbered 0 or 25 are ignored, and so is a repeated number.
        if (entry.channel >= 1 && entry.channel <= kRecorderChannels && !listed[size_t(entry.channel)])
            listed[size_t(entry.channel)] = &entry;
    }
    std::array<CIDevice*, kRecorderChannels + 1> held{};
    const int32_t heldCount = recorder.GetChannelCount();
    for (int32_t i = 0; i < heldCount; ++i) {
        CIDevice* channel = recorder.GetChannel(i);
        // An empty slot counts as number 0 and is skipped. A held channel numbered outside 1 to 24
        // never reaches the array, so this rebuild neither changes nor deletes it.
        const int32_t number = channel ? channel->GetChannelNum() : 0;
        if (number >= 1 && number <= kRecorderChannels)
            held[size_t(number)] = channel;
    }

    RowChanges rows;
    for (size_t n = 1; n <= size_t(kRecorderChannels); ++n) {
        if (listed[n] && held[n]) {
            // The address is cut before the comparison, so the text compared is exactly the text
            // that SetHost would get.
            const std::u16string host =
                CutWide(DeviceText(listed[n]->address, sizeof listed[n]->address), kReportedTextUnits);
            if (host != held[n]->GetHost()) {
                held[n]->SetHost(host.c_str());
                ShowHost(*held[n]);
            }
        } else if (held[n]) {
            // Only planned here. Deleting at once would take the object away before its row is
            // known to be gone.
            rows.changes.push_back({held[n], nullptr});
        } else if (listed[n]) {
            DeviceRecord r;
            r.Name = u"Channel " + Number(int32_t(n));
            // New channels get a shorter limit than held ones. Of a 200-unit address, 127 units go
            // into the new record, while a later rebuild that finds the channel held passes all
            // 200 to SetHost.
            r.Host = CutWide(DeviceText(listed[n]->address, sizeof listed[n]->address), kNewTextUnits);
            r.ChannelNum = int32_t(n);
            r.Protocol = recorder.GetProtocol();
            r.PlayStreamMode = 1;
            r.RecStreamMode = 0;
            // When memory runs out, the changes planned so far are still committed. The walk stops
            // here, so higher channel numbers wait for another rebuild.
            if (!PlanNewChannel(recorder, std::move(r), rows)) {
                if (errors)
                    ShowMessage(kTextNoMemory);
                return Commit(recorder, rows);
            }
        }
    }
    // Set before Commit and independent of it, so the new port stays even when the rows cannot be
    // written.
    if (list.rtspPort != recorder.GetRtspPort())
        recorder.SetRtspPort(list.rtspPort);
    return Commit(recorder, rows);
}

bool ChannelRebuild::ApplyRelay(CIDevice& server, const Answer& answer, bool errors)
{
    if (answer.result < 0) {
        if (errors)
            ShowMessage(answer.result == -1 ? kTextRefused : kTextConnectFailed);
        // A failed request takes the server and its channels offline but keeps the objects. If the
        // server is already marked offline the walk is skipped, so repeated failures do not redraw
        // the icons each time.
        if (server.GetOnlineState() != 0) {
            server.SetOnlineState(0);
            IDeviceTree* tree = GetDeviceServices().deviceTree;
            const int32_t held = server.GetChannelCount();
            for (int32_t i = 0; i < held; ++i) {
                CIDevice* channel = server.GetChannel(i);
                if (!channel || channel->GetOnlineState() == 0)
                    continue;
                channel->SetOnlineState(0);
                if (tree)
                    tree->RefreshDeviceIcon(channel);
            }
        }
        return true;
    }
    if (server.GetOnlineState() != 1)
        server.SetOnlineState(1);

    RowChanges rows;
    const RelayChannelReply& reply = answer.relay;
    // Limits the reported count to the record array, as in ApplyRecorder. A count of 0 means no
    // differences, and the held channels are then left as they are.
    const int32_t count = std::clamp(reply.count, 0, int32_t(RELAY_RECORD_CAPACITY));
    for (int32_t i = 0; i < count; ++i) {
        const RelayUpdateRecord& record = reply.records.update[i];
        // The cast keeps the low byte and reads it as signed: 0xFF becomes -1, which is neither of
        // the two states that UpdateRelayChannel redraws an icon for.
        const int32_t online = static_cast<int8_t>(record.flag);
        const std::u16string name = DeviceText(record.name, sizeof record.name);
        const std::u16string host = DeviceText(record.address, kRelayHostBytes);
        CIDevice* channel = FindChannel(server, record.deviceId);
        switch (record.state) {
        // Both limits count the additions already planned. With a limit of 100 and 98 channels in
        // the map, two additions pass and a third is dropped, since 98 + 2 reaches 100. Deletions
        // planned from the same answer are not subtracted, so the room they make counts only from
        // the next rebuild on.
        case kRelayAdd: {
            // An ID held already comes from a request sent before an earlier
            // answer was applied.
            if (channel || rows.Adding(record.deviceId) ||
                m_devices.VideoChannelCount() + rows.added >= m_limits.maxVideoChannels ||
                server.GetChannelCount() + rows.added >= CTransmitServer::kMaxChannels)
                break;
            DeviceRecord r;
            r.Name = CutWide(name, kNewTextUnits);
            r.Host = CutWide(host, kNewTextUnits);
            r.ChannelNum = record.deviceId;
            r.OnlineState = online;
            r.PlayStreamMode = 1;
            r.RecStreamMode = 0;
            if (!PlanNewChannel(server, std::move(r), rows)) {
                if (errors)
                    ShowMessage(kTextNoMemory);
                return Commit(server, rows);
            }
            break;
        }
        case kRelayRemove:
            if (channel && !rows.Vanishing(channel))
                rows.changes.push_back({channel, nullptr});
            break;
        case kRelayUpdate:
            // Applied immediately, outside the row transaction. A channel already planned for
            // deletion is still a live object at this point, so updating it does no harm.
            if (channel)
                UpdateRelayChannel(*channel, CutWide(name, kReportedTextUnits), CutWide(host, kReportedTextUnits),
                                   online);
            break;
        default:
            break;
        }
    }
    return Commit(server, rows);
}

// Compares name, host and online state one by one and touches the displays only for a value that
// differs, so an answer that repeats known values causes no redrawing.
void ChannelRebuild::UpdateRelayChannel(CIDevice& channel, const std::u16string& name, const std::u16string& host,
                                        int32_t online)
{
    const DeviceServices& ui = GetDeviceServices();
    IDeviceFrame& frame = Frame();
    const uint32_t id = channel.GetID();
    if (name != channel.GetName()) {
        channel.SetName(name.c_str());
        if (ui.deviceTree)
            ui.deviceTree->UpdateDeviceText(&channel);
        frame.SetPopupTitle(id, name);
        if (ui.panes && channel.IsViewing())
            ui.panes->UpdateDeviceCaption(&channel);
        // The result packs two numbers: 0x0203 stands for member 3 of group 2. kNoGroup has to be
        // tested first, as it would otherwise split into 255 and 255.
        const uint32_t group = frame.FindDeviceGroup(id);
        if (group != kNoGroup && ui.groupTree)
            ui.groupTree->SetMemberText(int(group >> 8), int(group & 0xFF), name);
    }
    if (host != channel.GetHost()) {
        channel.SetHost(host.c_str());
        ShowHost(channel);
    }
    if (online != channel.GetOnlineState()) {
        channel.SetOnlineState(online);
        // Other values are stored on the channel, but its icon stays as it was.
        if ((online == 0 || online == 1) && ui.deviceTree)
            ui.deviceTree->RefreshDeviceIcon(&channel);
    }
}

bool ChannelRebuild::PlanNewChannel(CIDevice& parent, DeviceRecord record, RowChanges& rows)
{
    // Replaces whatever ID the record carried. Several channels can be planned before the first is
    // registered, so NextDeviceId must give a different ID on each call without relying on the
    // map's entries.
    record.ID = m_devices.NextDeviceId();
    std::unique_ptr<CChannel> channel;
    try {
        channel = std::make_unique<CChannel>(record);
    } catch (const std::bad_alloc&) {
        DebugOutput("channel " + std::to_string(record.ID) + " could not be created");
        return false;
    }
    // Needed before Commit: Enlist reads the parent's name for the log through GetParent, and it
    // runs before the parent's AddChannel.
    channel->AttachParent(&parent);
    rows.changes.push_back({nullptr, std::move(channel)});
    ++rows.added;
    return true;
}

bool ChannelRebuild::Commit(CIDevice& parent, RowChanges& rows)
{
    if (rows.changes.empty())
        return true;
    // All rows share this transaction, and its Commit result alone decides whether the objects
    // follow. On failure the new objects are freed along with the RowChanges of the caller, and
    // the vanished channels remain in use.
    TableTransaction tx(m_devices.Connection());
    for (const RowChanges::Change& c : rows.changes) {
        if (c.vanished)
            m_devices.DeleteRow(tx, c.vanished->GetID());
        else
            m_devices.InsertChannelRow(tx, *c.added);
    }
    if (!tx.Commit()) {
        DebugOutput("the channels of device " + std::to_string(parent.GetID()) +
                    " are kept: their rows could not be changed. " + tx.Error());
        return false;
    }
    for (RowChanges::Change& c : rows.changes) {
        if (c.vanished) {
            // Has to come before Withdraw, which frees the channel.
            StopViewAndRecord(*c.vanished);
            Withdraw(&parent, *c.vanished);
        } else {
            // Ownership passes to the map when Enlist registers the object; from then on the plan
            // must not free it. The parent's list only points to it.
            CIDevice* channel = c.added.release();
            Enlist(*channel);
            // The count is read anew for each addition, because earlier entries in this loop may
            // have shortened or lengthened the list. The channel thus goes after the last one
            // held.
            parent.AddChannel(channel, parent.GetChannelCount());
        }
    }
    return true;
}

int ChannelRebuild::InsertChannel(CIDevice* channel)
{
    if (!channel)
        return 0;
    const uint32_t id = channel->GetID();
    // A second channel under a known ID is turned away before the table is touched. As with the
    // other 0 results, the channel still belongs to the caller.
    if (m_devices.Find(id)) {
        DebugOutput("channel " + std::to_string(id) + " is not added: its ID is in the device map");
        return 0;
    }
    TableTransaction tx(m_devices.Connection());
    // The row is committed before anything is registered, so a failure leaves nothing to undo in
    // the map, tree or list.
    if (!m_devices.InsertChannelRow(tx, *channel) || !tx.Commit()) {
        DebugOutput("channel " + std::to_string(id) + " is not added: its row could not be written. " + tx.Error());
        return 0;
    }
    Enlist(*channel);
    return 1;
}

void ChannelRebuild::Enlist(CIDevice& channel)
{
    m_devices.Register(&channel);
    const DeviceServices& ui = GetDeviceServices();
    if (ui.deviceTree)
        ui.deviceTree->AddDevice(&channel);
    if (ui.deviceList)
        ui.deviceList->AddDevice(&channel);
    // A channel without a parent is logged with an empty parent name.
    const CIDevice* parent = channel.GetParent();
    const std::u16string operation = Text(kTextAdd);
    m_devices.WriteLog(operation, operation + u" " + (parent ? parent->GetName() : std::u16string()) + u" " +
                                      Quoted(channel.GetName()));
}

bool ChannelRebuild::DeleteChannel(CIDevice* parent, CIDevice* channel)
{
    if (!channel)
        return false;
    TableTransaction tx(m_devices.Connection());
    // The row goes first: while it cannot be deleted, the object stays as it is and the channel
    // remains usable.
    if (!m_devices.DeleteRow(tx, channel->GetID()) || !tx.Commit()) {
        DebugOutput("channel " + std::to_string(channel->GetID()) + " is kept: its row could not be deleted. " +
                    tx.Error());
        return false;
    }
    // A null parent is replaced by the channel's own. After this call the caller's channel pointer
    // is dangling.
    Withdraw(parent ? parent : channel->GetParent(), *channel);
    return true;
}

void ChannelRebuild::StopViewAndRecord(CIDevice& channel)
{
    IVideoPaneSet* panes = GetDeviceServices().panes;
    if (!panes)
        return;
    // Viewing and recording are tested separately because a channel can be doing both.
    if (channel.IsViewing())
        panes->StopDevice(&channel, 1);
    if (channel.IsRecording())
        panes->RecordDevice(&channel, 0, 0, 0);
}

void ChannelRebuild::Withdraw(CIDevice* parent, CIDevice& channel)
{
    const uint32_t id = channel.GetID();
    // The ID and the log text are copied while the object exists, since the log entry is written
    // after Unregister has freed it.
    const std::u16string detail = (parent ? parent->GetName() : std::u16string()) + u" " + Quoted(channel.GetName());
    if (parent) {
        const int32_t held = parent->GetChannelCount();
        for (int32_t i = 0; i < held; ++i)
            if (parent->GetChannel(i) == &channel) {
                // Removing an entry makes held and the index out of date, so the loop must end
                // here.
                parent->RemoveChannel(i);
                break;
            }
    }
    const DeviceServices& ui = GetDeviceServices();
    IDeviceFrame& frame = Frame();
    // The displays, groups and players let go of the channel while it is still valid. Moving
    // Unregister ahead of these steps would hand them a freed object.
    if (ui.deviceTree)
        ui.deviceTree->DeleteDevice(&channel);
    if (ui.deviceList)
        ui.deviceList->DeleteDevice(&channel);
    frame.RemoveDeviceFromGroups(id);
    frame.DeleteLinkedEMapIcons(id);
    if (ui.panes)
        ui.panes->StopDevice(&channel, 0);
    frame.ClosePopupPlayers(id);
    m_devices.Unregister(id);  // frees the object
    const std::u16string operation = Text(kTextDelete);
    m_devices.WriteLog(operation, operation + u" " + detail);
}

void ChannelRebuild::ShowMessage(int textId)
{
    // Without a message service the failure passes silently.
    if (IMessageBox* messages = m_devices.FrameServices().messages)
        messages->ShowMessage(Text(textId));
}

std::shared_ptr<ChannelRebuild::PauseHold> ChannelRebuild::HoldPause()
{
    std::lock_guard lock(m_pauseLock);
    // Only the first holder asks the poll thread to pause; later ones just raise the count. Two
    // overlapping rebuilds take it through 0, 1, 2, 1, 0, with one pause and one resume. The lock
    // is held during the wait, so a second rebuild cannot proceed before the outcome is known.
    // After a failure the count is still 0 and the next caller tries again.
    if (m_pauses == 0 && !Frame().PausePtzPoll(m_limits.pollPause))
        return nullptr;
    ++m_pauses;
    return std::make_shared<PauseHold>(*this);
}

void ChannelRebuild::ReleasePause()
{
    // The resume happens under the same lock as the count, so a new rebuild cannot obtain its
    // pause between the two and then have it cancelled.
    std::lock_guard lock(m_pauseLock);
    if (--m_pauses == 0)
        Frame().ResumePtzPoll();
}

}  // namespace devicemodel
