// The record queries of the playback view's hub: the local record scan and
// the record file server and recorder queries through Devlink.

#include "rewind3/PlayerViewHub.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "devicemodel/TableText.h"
#include "devlink/recorder.h"
#include "rewind3/RecordListConversion.h"
#include "store/CommonHelpers.h"

namespace rewind3 {

namespace {

// Fields of the ANSI texts that the queries send; a longer text is sent empty.
constexpr int kHostField = 127;
constexpr int kUserField = 31;
constexpr int kPasswordField = 63;

std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

// The device name the scan matches for a selection entry: every device when
// the entry has no name, the relay server's name for a relay channel.
std::string ScanName(const devicemodel::DeviceRecord& record, const std::u16string& parentName)
{
    if (record.Name.empty())
        return {};
    return Utf8(record.ParentID != 0 ? parentName : record.Name);
}

// The limit of 127 is applied to the wide text before conversion, so the UTF-8 label can be longer
// than 127 bytes.
std::string RowLabel(const std::u16string& name) { return Utf8(devicemodel::CutWide(name, 127)); }

// The list starts as zero bytes so that its count is 0 until a query fills it. RunRecordRequest
// relies on this when it returns without calling Devlink.
std::unique_ptr<RecordList> ZeroedRecordList()
{
    auto list = std::make_unique<RecordList>();
    std::memset(list.get(), 0, sizeof(RecordList));
    return list;
}

std::vector<int> ChannelsOfRows(const std::vector<BarRow>& rows)
{
    std::vector<int> channels;
    for (const BarRow& row : rows)
        channels.push_back(row.channel);
    return channels;
}

playback::PlayerMessage NoRecordsIf(bool none) { return none ? playback::PlayerMessage{playback::kStringNoRecords, {}} : playback::PlayerMessage{}; }

}  // namespace

// Groups the scan entries by channel, then sorts and caps each group. With `keyed` false the items
// carry channel 0, because the BarRow they go into holds the channel; LoadRecordItems gets keyed
// items and needs the number in them.
std::vector<RecordItem> PlayerViewHub::ItemsOf(const std::vector<ScanEntry>& list, bool keyed)
{
    // Channels in the order they were found; each channel's items by start.
    std::vector<int32_t> channels;
    // Once four channels are listed, a further one is not added, and the loop below then passes
    // over its entries.
    for (const ScanEntry& e : list)
        if (std::find(channels.begin(), channels.end(), e.channel) == channels.end() && channels.size() < kRowCount)
            channels.push_back(e.channel);
    std::vector<RecordItem> items;
    for (const int32_t channel : channels) {
        std::vector<RecordItem> mine;
        // A scan entry's end is one past its last second, while RecordItem.end is inclusive: an
        // entry from 100 to 200 becomes an item from 100 to 199.
        for (const ScanEntry& e : list)
            if (e.channel == channel)
                mine.push_back({keyed ? e.channel : 0, e.start, e.end - 1, e.type, 0, e.path});
        // Entries with the same start keep the order in which the scan found them.
        std::stable_sort(mine.begin(), mine.end(),
                         [](const RecordItem& a, const RecordItem& b) { return a.start < b.start; });
        // The cut comes after the sort, so beyond 1440 items it is the latest ones of the day that
        // are lost.
        if (mine.size() > kRowItemCapacity)
            mine.resize(kRowItemCapacity);
        items.insert(items.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
    }
    return items;
}

// Common start of the queries. It stops playback before the date, mode and device change, so that
// the replay of the previous query does not run on under the new state. A null `device` clears the
// remembered one, which the queries over several devices or a record server use.
void PlayerViewHub::BeginQuery(const QueryDateTime& date, int mode, const devicemodel::DeviceRecord* device)
{
    OnPlayerCommand(PLAYCMD_STOP, 0);
    m_queryDate = date;
    m_queryMode = mode;
    if (device)
        m_queriedDevice = *device;
    else
        m_queriedDevice.reset();
}

// Gives each found channel a pane, using the date that BeginQuery stored, so BeginQuery has to run
// first. An empty list returns early and leaves the layout, date and channels of the panes as they
// were.
void PlayerViewHub::ShowChannels(const std::vector<int>& channels)
{
    if (channels.empty())
        return;
    m_video.SetLayout(static_cast<int>(channels.size()));
    m_video.SetPlayDate(m_queryDate);
    m_video.SetPaneChannels(channels);
}

QueryOutcome PlayerViewHub::QueryLocalDvs(const devicemodel::DeviceRecord& device, const std::vector<int>& channels,
                                          const QueryDateTime& date)
{
    BeginQuery(date, kQueryLocal, &device);
    const std::string name = ScanName(device, {});
    // The time is read once, so every channel is scanned against the same moment.
    const std::time_t now = m_now();
    std::vector<ScanEntry> list;
    std::vector<int> found;
    for (const int channel : channels) {
        // The channels share one list, so its growth over a call is what shows that this channel
        // has recordings. The panes then get just those channels, at most four.
        const size_t before = list.size();
        ScanRecordDrives(name, channel, date, now, list);
        if (list.size() > before && found.size() < kRowCount)
            found.push_back(channel);
    }
    const std::vector<RecordItem> items = ItemsOf(list, true);
    ShowChannels(found);
    m_bars.LoadRecordItems(items);
    return {1, NoRecordsIf(items.empty())};
}

// Scans the channels of one relay. The recordings are looked up under the relay's name with the
// channel's own number, while the row is labelled with the channel's name.
QueryOutcome PlayerViewHub::QueryLocalRelay(const devicemodel::DeviceRecord& relay,
                                            const std::vector<devicemodel::DeviceRecord>& channels,
                                            const QueryDateTime& date)
{
    BeginQuery(date, kQueryLocal, nullptr);
    m_bars.ResetRows();
    const std::time_t now = m_now();
    std::vector<BarRow> rows;
    for (const devicemodel::DeviceRecord& channel : channels) {
        std::vector<ScanEntry> list;
        ScanRecordDrives(ScanName(channel, relay.Name), channel.ChannelNum, date, now, list);
        if (list.empty())
            continue;
        // Tested after the scan has found something, so channels without recordings do not use up
        // a row. With four rows filled, the loop goes on until the next channel that has
        // recordings and ends there.
        if (rows.size() == kRowCount)
            break;
        rows.push_back({channel.ChannelNum, RowLabel(channel.Name), ItemsOf(list, false)});
    }
    ShowChannels(ChannelsOfRows(rows));
    m_bars.LoadRows(rows);
    return {1, NoRecordsIf(rows.empty())};
}

// Gives each device with recordings a row of its own. Each device is scanned on channel 1, so that
// number cannot tell the rows apart and the device's place in the list is used instead.
QueryOutcome PlayerViewHub::QueryLocalDevices(const std::vector<devicemodel::DeviceRecord>& devices,
                                              const QueryDateTime& date)
{
    BeginQuery(date, kQueryLocal, nullptr);
    m_bars.ResetRows();
    const std::time_t now = m_now();
    std::vector<BarRow> rows;
    for (size_t i = 0; i < devices.size(); ++i) {
        std::vector<ScanEntry> list;
        ScanRecordDrives(ScanName(devices[i], {}), 1, date, now, list);
        if (list.empty())
            continue;
        if (rows.size() == kRowCount)
            break;
        // The row's channel is the 1-based position in `devices`, not the row index: if the second
        // of three devices has no recordings, the rows are channels 1 and 3.
        rows.push_back({static_cast<int32_t>(i + 1), RowLabel(devices[i].Name), ItemsOf(list, false)});
    }
    ShowChannels(ChannelsOfRows(rows));
    m_bars.LoadRows(rows);
    return {1, NoRecordsIf(rows.empty())};
}

// The blocking middle step between a Begin and a Finish call of the hub. It works from the request
// alone and touches no hub state, and the reply owns the list that Finish reads.
RecordReply RunRecordRequest(const RecordRequest& request)
{
    auto list = ZeroedRecordList();
    int result = 0;
    // Without channels no call is made; the result 0 and the zeroed list then lead Finish to
    // report that there are no records.
    if (!request.channels.empty()) {
        const int count = static_cast<int>(request.channels.size());
        // Any mode other than kQueryRecorder goes to the record file server, which is given no
        // user, password or TLS setting.
        result = request.mode == kQueryRecorder
                     ? DURED_ClientNVRRecordQuery(request.host.c_str(), request.port, request.user.c_str(),
                                                  request.password.c_str(), count, request.channels.data(),
                                                  request.date.c_str(), request.time.c_str(), list.get(), request.tls,
                                                  1)
                     : DURED_ClientVaulthostRecordQuery(request.host.c_str(), request.port, count,
                                                        request.channels.data(), request.date.c_str(),
                                                        request.time.c_str(), list.get());
    }
    return {result, std::move(list)};
}

RecordRequest PlayerViewHub::BeginRecordServerQuery(const std::string& address, uint16_t port,
                                                    const std::vector<devicemodel::DeviceRecord>& channels,
                                                    const QueryDateTime& date)
{
    BeginQuery(date, kQueryRecordServer, nullptr);
    // The hub keeps the address as it was given; the request below carries the ANSI form of it.
    m_serverAddress = address;
    m_serverPort = port;
    m_bars.ResetRows();
    RecordRequest request;
    request.mode = kQueryRecordServer;
    request.host = tarvo::store::Utf8ToAnsi(address).value_or("");
    // The one added is for the terminating zero: a host of 126 bytes is sent, one of 127 is
    // cleared. An address that cannot be converted also ends up empty.
    if (request.host.size() + 1 > static_cast<size_t>(kHostField))
        request.host.clear();
    request.port = port;
    for (const devicemodel::DeviceRecord& r : channels)
        request.channels.push_back(r.ChannelNum);
    request.date = date.DateText();
    request.time = date.TimeText();
    return request;
}

QueryOutcome PlayerViewHub::FinishRecordServerQuery(const RecordReply& reply,
                                                    const std::vector<devicemodel::DeviceRecord>& channels,
                                                    const QueryDateTime& date)
{
    // A negative result is an error code. No rows are loaded then, so the bars stay as the
    // ResetRows of BeginRecordServerQuery left them.
    if (reply.result < 0)
        return {0, {QueryErrorString(reply.result), {}}};
    const std::vector<BarRow> rows = ServerRecordsToRows(*reply.list, reply.list->count, date, channels);
    ShowChannels(ChannelsOfRows(rows));
    m_bars.LoadRows(rows);
    return {1, NoRecordsIf(reply.result == 0)};
}

RecordRequest PlayerViewHub::BeginRecorderQuery(const devicemodel::DeviceRecord& recorder, const std::vector<int>& channels,
                                                const QueryDateTime& date)
{
    BeginQuery(date, kQueryRecorder, &recorder);
    // The texts are converted into fixed fields first, which bounds their length, and then copied
    // into the request, so the request does not refer to these arrays after the return.
    char host[kHostField], user[kUserField], password[kPasswordField];
    tarvo::store::WideToAnsi(host, kHostField, recorder.Host);
    tarvo::store::WideToAnsi(user, kUserField, recorder.User);
    tarvo::store::WideToAnsi(password, kPasswordField, recorder.Password);
    RecordRequest request;
    request.mode = kQueryRecorder;
    request.host = host;
    request.port = recorder.HttpPort;
    request.user = user;
    request.password = password;
    request.tls = recorder.Field37;
    request.channels = channels;
    request.date = date.DateText();
    request.time = date.TimeText();
    return request;
}

QueryOutcome PlayerViewHub::FinishRecorderQuery(const RecordReply& reply, const QueryDateTime& date)
{
    if (reply.result < 0)
        return {0, {QueryErrorString(reply.result), {}}};
    const std::vector<RecordItem> items = RecorderRecordsToItems(*reply.list, reply.list->count, date);
    m_bars.LoadRecordItems(items);
    std::vector<int> found;
    // The items come sorted by channel, so comparing with the last number is enough to list each
    // channel once: 2, 2, 5 gives 2 and 5.
    for (const RecordItem& item : items)
        if (found.empty() || found.back() != item.channel)
            found.push_back(item.channel);
    ShowChannels(found);
    return {1, NoRecordsIf(reply.result == 0)};
}

}  // namespace rewind3
