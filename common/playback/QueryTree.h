#pragma once
// What the record query dialog lists, without its window: the device tree
// built from the Client's [Device] rows (recorders twice, as the recorder
// and as its local recordings, encoders and relay servers with their
// channels, IP cameras), the channel preselected by the command line's
// "-Soft-ID=%d&CHANNEL=%d", the record file server's channel tree, and
// what a preset block asks of the address and port.

#include <cstdint>
#include <string>
#include <vector>

#include "devicemodel/DeviceRecord.h"
#include "store/Recordset.h"

struct ChannelList;

namespace playback {

// The device and channel preselected by the command line; 0 for none.
struct SoftPreset {
    int deviceId = 0;
    int channel = 0;
    friend bool operator==(const SoftPreset&, const SoftPreset&) = default;
};
SoftPreset ParseSoftPreset(const std::string& commandLine);

struct QueryTreeItem {
    std::string text;
    bool checkable = false;
    int parent = -1;  // index of the parent item, -1 at the top
    int channel = 0;  // a channel item's number (or server channel code)
    int record = -1;  // a device item's index in QueryTree::records
    bool checked = false;
    friend bool operator==(const QueryTreeItem&, const QueryTreeItem&) = default;
};

struct QueryTree {
    std::vector<devicemodel::DeviceRecord> records;
    std::vector<QueryTreeItem> items;  // parents before their children
    int show = -1;                     // the preselected device's item
};

// The rows of "SELECT * FROM [Device] ORDER BY [ID] ASC", each with the
// columns its type needs.
std::vector<devicemodel::DeviceRecord> ReadDeviceRows(const tarvo::store::Recordset& rs);

// The device tree; `recorderSuffix` and `localSuffix` follow a recorder's
// name on its two items (strings 67 and 68).
QueryTree BuildDeviceTree(const std::vector<devicemodel::DeviceRecord>& rows, SoftPreset preset,
                          const std::string& recorderSuffix, const std::string& localSuffix);

// The server tree from a channel list: a kind-1 entry with code c holds
// four channels c + 1 .. c + 4, any other entry is a channel itself.
QueryTree BuildServerTree(const ChannelList& list);

// A text field of a preset block: UTF-16 of at most 256 units (512 bytes),
// ending at its first NUL or at the field's end.
std::string PresetText(const std::uint8_t* field);

// The address and port a preset block applies: the mapped address when it
// has one, else the recorder address; `apply` false when the block is only
// to be stored.
struct PresetAddress {
    std::string address;
    int port = 0;
    bool apply = false;
};
PresetAddress ReadPresetAddress(const std::uint8_t* block);

}  // namespace playback
