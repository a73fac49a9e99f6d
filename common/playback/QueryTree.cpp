/*
 * Turns device rows, a server's channel list, a command line and a raw preset block into plain
 * values for a query dialog. The rows from ReadDeviceRows and the preset from ParseSoftPreset meet
 * in BuildDeviceTree; BuildServerTree makes the same kind of tree from a ChannelList but leaves
 * its records empty. A tree is a flat vector whose items name their parent and record by index, so
 * items may be appended, but inserting, removing or sorting them would break those links.
 */
#include "playback/QueryTree.h"

#include <algorithm>
#include <cstring>

#include "devicemodel/TableText.h"
#include "devlink/recorder.h"

namespace playback {

namespace {

std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

// The decimal number at the start of `text`, 0 for none.
int LeadingNumber(const std::string& text)
{
    int value = 0;
    for (const char c : text) {
        // The limit is tested before the multiplication, so the largest result is 100000000 * 10 +
        // 9 = 1000000009, which still fits an int; further digits are ignored.
        if (c < '0' || c > '9' || value > 100000000)
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::uint32_t U32At(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Appends `count` numbered channels below `parent`. Their record stays -1, so the device is found
// through the parent item. The preset ticks a channel only if its device matches and its number is
// within 1 to `count`; otherwise `show` keeps its value. Device 0 stands for no preset.
void AddChannels(QueryTree& tree, int parent, int count, int firstCode, SoftPreset preset, int deviceId)
{
    for (int n = 1; n <= count; ++n) {
        QueryTreeItem child{"Channel " + std::to_string(n), true, parent, firstCode + n, -1, false};
        if (deviceId != 0 && deviceId == preset.deviceId && n == preset.channel) {
            child.checked = true;
            tree.show = parent;
        }
        tree.items.push_back(std::move(child));
    }
}

}  // namespace

SoftPreset ParseSoftPreset(const std::string& commandLine)
{
    const std::size_t soft = commandLine.find("Soft");
    if (soft == std::string::npos || soft + 5 > commandLine.size())
        return {};
    // Skips "Soft" and the one character after it. "-Soft-ID=12&CHANNEL=3" leaves
    // "ID=12&CHANNEL=3", from which 12 is read after the first '=' and 3 after the first '='
    // behind the '&'. Without a second '=' the device is kept with channel 0.
    const std::string rest = commandLine.substr(soft + 5);
    const std::size_t eq = rest.find('=');
    const std::size_t amp = rest.find('&');
    if (rest.empty() || eq == std::string::npos || amp == std::string::npos || amp < eq)
        return {};
    const std::string after = rest.substr(amp + 1);
    const std::size_t eq2 = after.find('=');
    SoftPreset preset;
    preset.deviceId = LeadingNumber(rest.substr(eq + 1));
    preset.channel = eq2 == std::string::npos ? 0 : LeadingNumber(after.substr(eq2 + 1));
    return preset;
}

std::vector<devicemodel::DeviceRecord> ReadDeviceRows(const tarvo::store::Recordset& rs)
{
    std::vector<devicemodel::DeviceRecord> rows;
    // Moving through the rows changes the recordset's position, which the const argument does not
    // allow, hence the copy.
    auto copy = rs;
    for (copy.MoveFirst(); !copy.IsEOF(); copy.MoveNext()) {
        const auto i = [&](const char* name) { return copy.GetField(name).AsInt32(); };
        const auto t = [&](const char* name) { return devicemodel::WideFromUtf8(copy.GetField(name).ToText()); };
        devicemodel::DeviceRecord r;
        r.Type = i("Type");
        r.ID = static_cast<uint32_t>(i("ID"));
        switch (r.Type) {
        case devicemodel::kDeviceRecorder: {
            r.Host = t("Host");
            r.Name = t("Name");
            r.HttpPort = i("HttpPort");
            const int https = i("Field37");
            r.Field37 = https == 0 || https == 1 ? https : 0;
            r.RtspPort = i("RtspPort");
            r.User = t("User");
            r.Password = t("Password");
            break;
        }
        case devicemodel::kDeviceChannel:
            r.Name = t("Name");
            r.ParentID = static_cast<uint32_t>(i("ParentID"));
            r.ChannelNum = i("ChannelNum");
            break;
        case devicemodel::kDeviceDvs:
        case 3:
        case 4:
            r.Name = t("Name");
            break;
        // A row of any other type is still returned, with just its type and ID filled in.
        default:
            break;
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

QueryTree BuildDeviceTree(const std::vector<devicemodel::DeviceRecord>& rows, SoftPreset preset,
                          const std::string& recorderSuffix, const std::string& localSuffix)
{
    QueryTree tree;
    std::vector<std::pair<uint32_t, int>> relayItems;  // relay server ID, its item
    for (const devicemodel::DeviceRecord& row : rows) {
        if (row.Type == devicemodel::kDeviceChannel) {
            const auto relay = std::find_if(relayItems.begin(), relayItems.end(),
                                            [&](const auto& r) { return r.first == row.ParentID; });
            // Only relay servers already passed are known here, so a server's row has to come
            // before its channel rows. A channel with any other parent gets neither an item nor a
            // record.
            if (relay == relayItems.end())
                continue;
            tree.records.push_back(row);
            tree.items.push_back({Utf8(row.Name), true, relay->second, 0,
                                  static_cast<int>(tree.records.size()) - 1, false});
            continue;
        }
        tree.records.push_back(row);
        const int record = static_cast<int>(tree.records.size()) - 1;
        // Kept as an index, not a reference, because the push_back calls below may move the items.
        const int item = static_cast<int>(tree.items.size());
        const bool camera = row.Type == 3;
        tree.items.push_back({Utf8(row.Name), camera, -1, 0, record, false});
        switch (row.Type) {
        case devicemodel::kDeviceRecorder: {
            tree.items[static_cast<std::size_t>(item)].text = Utf8(row.Name) + recorderSuffix;
            AddChannels(tree, item, 24, 0, preset, static_cast<int>(row.ID));
            // The second item needs a record of its own, equal to the recorder's except for the
            // type. A recorder in the first row thus takes records 0 and 1, item 0 with channels 1
            // to 24, and item 25 with channels 26 to 49.
            devicemodel::DeviceRecord local = row;
            local.Type = devicemodel::kDeviceDvs;
            tree.records.push_back(std::move(local));
            const int localItem = static_cast<int>(tree.items.size());
            tree.items.push_back({Utf8(row.Name) + localSuffix, false, -1, 0,
                                  static_cast<int>(tree.records.size()) - 1, false});
            // The empty preset keeps the local copy unticked; both items share one device ID, so
            // passing the real preset would tick the channel twice and move `show` here.
            AddChannels(tree, localItem, 24, 0, SoftPreset{}, 0);
            break;
        }
        case devicemodel::kDeviceDvs:
            AddChannels(tree, item, 4, 0, preset, static_cast<int>(row.ID));
            break;
        case 4:
            relayItems.emplace_back(row.ID, item);
            break;
        case 3:
            // A camera has no channel items, so it is ticked itself and the preset's channel
            // number plays no part.
            if (row.ID != 0 && static_cast<int>(row.ID) == preset.deviceId) {
                tree.items[static_cast<std::size_t>(item)].checked = true;
                tree.show = item;
            }
            break;
        default:
            break;
        }
    }
    return tree;
}

QueryTree BuildServerTree(const ChannelList& list)
{
    QueryTree tree;
    const int count = std::min<int>(list.count, VAULT_CHANNEL_CAPACITY);
    for (int e = 0; e < count; ++e) {
        const VaultChannelEntry& entry = list.entries[e];
        // The length is bounded by the array, so a name that fills it without a terminating zero
        // is read correctly.
        const std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
        const int item = static_cast<int>(tree.items.size());
        if (entry.type == 1) {
            tree.items.push_back({name, false, -1, entry.channel, -1, false});
            // An entry with code 8 gets children 9 to 12 and cannot be ticked itself.
            AddChannels(tree, item, 4, entry.channel, SoftPreset{}, 0);
        } else {
            tree.items.push_back({name, true, -1, entry.channel, -1, false});
        }
    }
    return tree;
}

std::string PresetText(const std::uint8_t* field)
{
    std::u16string text;
    for (int unit = 0; unit < 256; ++unit) {
        const auto c = static_cast<char16_t>(field[2 * unit] | field[2 * unit + 1] << 8);
        if (c == 0)
            break;
        text += c;
    }
    return Utf8(text);
}

// The block must have at least 2060 readable bytes: the two 512-byte texts at 1028 and 1540 end at
// 2052, where the port and then the apply flag follow, four bytes each.
PresetAddress ReadPresetAddress(const std::uint8_t* block)
{
    PresetAddress out;
    const std::string recorder = PresetText(block + 1028);
    const std::string mapped = PresetText(block + 1540);
    out.address = mapped.empty() ? recorder : mapped;
    out.port = static_cast<int>(U32At(block + 2052));
    out.apply = U32At(block + 2056) != 0;
    return out;
}

}  // namespace playback
