// The record query dialog's lists without a window: the command line's
// preselection, the device tree, the server tree and preset blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "devicemodel/TableText.h"
#include "devlink/recorder.h"
#include "playback/QueryTree.h"

using namespace playback;

namespace {

// Sets only the fields these tests vary. A parent of 0 stands for a row without a server above it.
devicemodel::DeviceRecord Row(int type, uint32_t id, const char* name, uint32_t parent = 0)
{
    devicemodel::DeviceRecord r;
    r.Type = type;
    r.ID = id;
    r.Name = devicemodel::WideFromUtf8(name);
    r.ParentID = parent;
    return r;
}

// Returns positions rather than texts, in tree order, so that a comparison with an expected list
// also checks the order.
std::vector<int> Checked(const QueryTree& tree)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < tree.items.size(); ++i)
        if (tree.items[i].checked)
            out.push_back(static_cast<int>(i));
    return out;
}

}  // namespace

TEST(QueryTree, SoftPreset)
{
    // A preset counts only when both numbers are there: "-Soft-ID=7" without a channel gives the
    // same default as a line with no preset at all.
    const std::vector<std::pair<std::string, SoftPreset>> cases{
        {"\"/opt/rewind3\" \"-Soft-ID=7&CHANNEL=3\"", {7, 3}},
        {"\"/opt/rewind3\" \"-Soft-ID=12&CHANNEL=24\"", {12, 24}},
        {"\"/opt/rewind3\" \"-Soft\"", {}},
        {"\"/opt/rewind3\" \"-Soft-ID=7\"", {}},
        {"\"/opt/rewind3\" \"x.h264\"", {}},
    };
    for (const auto& [line, preset] : cases)
        EXPECT_EQ(ParseSoftPreset(line), preset) << line;
}

TEST(QueryTree, PreselectionByDeviceKind)
{
    struct Case {
        int type;
        std::vector<std::string> checkedTexts;
        std::string shown;
    };
    // The same preset, device 7 and channel 3, acts differently by type. Types 5 and 1 get their
    // channel item checked and the device item shown, type 5 under the first of its two suffixes.
    // Type 3 has no channel to pick, so the device item itself is both checked and shown.
    const std::vector<Case> cases{
        {5, {"Channel 3"}, "Rec(PLQ_Local)"},
        {1, {"Channel 3"}, "Dev"},
        {3, {"Cam"}, "Cam"},
    };
    for (const Case& c : cases) {
        const char* name = c.type == 5 ? "Rec" : c.type == 1 ? "Dev"
                                                             : "Cam";
        const QueryTree tree = BuildDeviceTree({Row(c.type, 7, name), Row(1, 8, "Other")}, {7, 3}, "(PLQ_Local)",
                                               "(Tarvo_Local)");
        // Comparing the whole list of checked texts also proves that the other device, and the
        // second item of a type 5 device, stay unchecked.
        std::vector<std::string> texts;
        for (const int i : Checked(tree))
            texts.push_back(tree.items[static_cast<std::size_t>(i)].text);
        EXPECT_EQ(texts, c.checkedTexts) << c.type;
        // A show of -1 means no item to show; it must stop the test here, before the cast turns it
        // into a huge index.
        ASSERT_GE(tree.show, 0);
        EXPECT_EQ(tree.items[static_cast<std::size_t>(tree.show)].text, c.shown);
    }
    const QueryTree recorder = BuildDeviceTree({Row(5, 7, "Rec")}, {}, "(PLQ_Local)", "(Tarvo_Local)");
    // One device item plus 24 channels makes 25, twice 50. The first group takes positions 0 to
    // 24, so the second device item sits at 25. The assertion also guards the indexing below.
    ASSERT_EQ(recorder.items.size(), 50u) << "two items of 24 channels each";
    EXPECT_EQ(recorder.items[25].text, "Rec(Tarvo_Local)");
    // An item's record is an index into the tree's own records, not into the rows passed in: the
    // only row had type 5, but the second item refers to a record of type 1.
    EXPECT_EQ(recorder.records[static_cast<std::size_t>(recorder.items[25].record)].Type, 1);
    EXPECT_EQ(recorder.show, -1);
}

TEST(QueryTree, RelayChannelsGoUnderTheirServer)
{
    // Rows 60 and 80 name type 4 servers as parents and are placed under them. Row 70 names a type
    // 1 device and must not show up as a child with a record.
    const QueryTree tree = BuildDeviceTree({Row(4, 40, "RelayA"), Row(1, 45, "Enc"), Row(4, 50, "RelayB"),
                                            Row(2, 60, "a-1", 40), Row(2, 70, "enc-1", 45), Row(2, 80, "b-1", 50)},
                                           {}, "", "");
    std::vector<std::pair<std::string, std::string>> placed;
    // Keeps only items that have both a parent and a record of their own, which drops the
    // top-level items.
    for (const QueryTreeItem& item : tree.items)
        if (item.parent >= 0 && item.record >= 0)
            placed.emplace_back(item.text, tree.items[static_cast<std::size_t>(item.parent)].text);
    EXPECT_EQ(placed, (std::vector<std::pair<std::string, std::string>>{{"a-1", "RelayA"}, {"b-1", "RelayB"}}));
}

// A server's list that claims more entries than the list holds (255 of
// 200), with names that fill their field without a NUL: the tree takes the
// 200 entries and names of 127 characters.
TEST(QueryTree, ServerListBeyondItsCapacity)
{
    auto list = std::make_unique<ChannelList>();
    list->count = 255;
    for (int e = 0; e < VAULT_CHANNEL_CAPACITY; ++e) {
        list->entries[e].type = 0;
        list->entries[e].channel = e + 1;
        std::memset(list->entries[e].name, 'n', sizeof list->entries[e].name);
    }
    const QueryTree tree = BuildServerTree(*list);
    ASSERT_EQ(tree.items.size(), static_cast<std::size_t>(VAULT_CHANNEL_CAPACITY));
    // A type 0 entry keeps its channel number unchanged, so the last one taken, at index 199,
    // carries 200.
    EXPECT_EQ(tree.items.back().channel, VAULT_CHANNEL_CAPACITY);
    EXPECT_EQ(tree.items.front().text, std::string(127, 'n'));
}

TEST(QueryTree, ServerTreeAndPresets)
{
    ChannelList list{};
    list.count = 2;
    // A type 1 entry becomes a group of four channels counted from its number plus one, so 8 gives
    // 9 to 12. The type 0 entry below gives its own 20.
    list.entries[0].type = 1;
    list.entries[0].channel = 8;
    std::strcpy(list.entries[0].name, "Four");
    list.entries[1].type = 0;
    list.entries[1].channel = 20;
    std::strcpy(list.entries[1].name, "One");
    const QueryTree tree = BuildServerTree(list);
    std::vector<int> codes;
    for (const QueryTreeItem& item : tree.items)
        if (item.checkable)
            codes.push_back(item.channel);
    EXPECT_EQ(codes, (std::vector<int>{9, 10, 11, 12, 20}));
    // The group's heading comes first and can't be checked itself; only its channels can.
    EXPECT_FALSE(tree.items[0].checkable);

    // Layout used here: one address at byte 1028, a second at 1540, the port at 2052 and the apply
    // flag at 2056. An address field is 256 units, or 512 bytes, so each ends exactly where the
    // next field starts.
    std::vector<std::uint8_t> block(2068, 0);
    // Writes low byte first and adds no terminator; the zeros the block was filled with end the
    // text.
    const auto put = [&](std::size_t at, const std::u16string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            block[at + 2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
            block[at + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
        }
    };
    put(1028, u"10.0.0.5");
    // The port is stored low byte first: 0x88 then 0x13 reads as 0x1388.
    block[2052] = 0x88;
    block[2053] = 0x13;  // 5000
    block[2056] = 1;
    EXPECT_EQ(ReadPresetAddress(block.data()).address, "10.0.0.5");
    EXPECT_EQ(ReadPresetAddress(block.data()).port, 5000);
    EXPECT_TRUE(ReadPresetAddress(block.data()).apply);
    // The address at 1028 is still filled in, so this shows which field wins when both hold text.
    put(1540, u"vault.example");
    EXPECT_EQ(ReadPresetAddress(block.data()).address, "vault.example") << "the mapped address wins";
    // A field without NUL reads its 256 units and no further.
    put(1540, std::u16string(256, u'x'));
    // The 256 units run up to byte 2051. Reading one unit more would take the port bytes 0x88 0x13
    // as a character and lengthen the text.
    EXPECT_EQ(ReadPresetAddress(block.data()).address, std::string(256, 'x'));
}
