/*
 * Checks DecodeCopyData at the edges of its input: payload sizes around each limit, ids next to
 * the known ones, and null data.
 */
#include "playback/CopyData.h"

#include <gtest/gtest.h>

#include <vector>

namespace playback {
namespace {

TEST(CopyData, PresetBlocksAreCutOrFilledTo2068Bytes)
{
    // The sizes sit on both sides of the 2068-byte limit, with an empty payload and one far too
    // long added.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{2067}, size_t{2068}, size_t{2069}, size_t{70000}}) {
        std::vector<uint8_t> payload(size);
        for (size_t i = 0; i < size; ++i)
            payload[i] = static_cast<uint8_t>(i * 7 + 1);
        // For size 0 the vector's data() may be null, so this case can also take the null path.
        const CopyDataCommand c = DecodeCopyData(kCopyDataPreset, payload.data(), payload.size());
        ASSERT_EQ(c.kind, CopyDataCommand::kPreset) << size;
        // Every byte of the block is compared: the payload's up to `size`, zero after it.
        for (size_t i = 0; i < kPresetBlockSize; ++i)
            ASSERT_EQ(c.preset[i], i < size ? payload[i] : 0) << size << " byte " << i;
    }
}

TEST(CopyData, ClientIdentifierReplacesTheLowBytesOfAllOnes)
{
    const struct {
        std::vector<uint8_t> payload;
        uint32_t id;
    } cases[] = {
        {{}, 0xFFFFFFFFu},
        {{0x07}, 0xFFFFFF07u},
        {{0x07, 0x00}, 0xFFFF0007u},
        {{0x01, 0x02, 0x03}, 0xFF030201u},
        {{0x01, 0x02, 0x03, 0x04}, 0x04030201u},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x04030201u},
    };
    for (const auto& c : cases) {
        const CopyDataCommand d = DecodeCopyData(kCopyDataClientId, c.payload.data(), c.payload.size());
        EXPECT_EQ(d.kind, CopyDataCommand::kClientId);
        EXPECT_EQ(d.clientId, c.id) << c.payload.size();
    }
}

TEST(CopyData, OtherIdentifiersAndMissingDataAreHarmless)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // The last id has 34357 in its low 32 bits, so it would pass as a preset if the id were ever
    // narrowed to 32 bits.
    for (const uint64_t id : {uint64_t{0}, uint64_t{34356}, uint64_t{34359}, (uint64_t{1} << 32) | 34357u})
        EXPECT_EQ(DecodeCopyData(id, bytes, sizeof bytes).kind, CopyDataCommand::kIgnored) << id;
    // A size of 4 with null data shows that the pointer, not the size, decides.
    EXPECT_EQ(DecodeCopyData(kCopyDataClientId, nullptr, 4).clientId, 0xFFFFFFFFu) << "no data reads as empty";
    EXPECT_EQ(DecodeCopyData(kCopyDataPreset, nullptr, 2068).preset, PresetBlock{});
}

}  // namespace
}  // namespace playback
