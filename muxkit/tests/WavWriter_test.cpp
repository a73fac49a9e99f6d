/*
 * Writes small WAV files in several formats, checks the header fields at their fixed offsets and
 * reads the samples back. The header is inspected only after WAV_close, when its size fields must
 * match the data written.
 */
#include "muxkit/WavWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "muxkit/tests/FileBytes.h"

namespace {

struct Case {
    int channels, rate, bits;
    int data_bytes;
    uint32_t bytes_per_second, block_align;
};

TEST(WavWriter, HeaderFieldsAndSizesPatchedAtClose)
{
    // The byte rate is rate times block_align, as 44100 * 4 = 176400. Sizes 0, 441 and 3 cover
    // empty and odd data, which gets no pad byte.
    const Case cases[] = {
        {1, 8000, 16, 1000, 16000, 2},
        {1, 8000, 16, 0, 16000, 2},
        {2, 44100, 16, 441, 176400, 4},
        {1, 8000, 8, 3, 8000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_bytes);
        char name[] = "/tmp/muxkit_wav_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        FILE* file = std::fopen(name, "wb+");
        ASSERT_EQ(WAV_Init(file, c.channels, c.rate, c.bits), 0);
        const std::vector<char> data(size_t(c.data_bytes), 7);
        EXPECT_EQ(WAV_write(file, data.data(), c.data_bytes), c.data_bytes);
        EXPECT_EQ(WAV_close(file), 0);

        FileBytes b(name);
        ASSERT_EQ(b.bytes.size(), 44u + size_t(c.data_bytes));
        EXPECT_EQ(b.Text(0, 4), "RIFF");
        // The RIFF size leaves out the first 8 bytes, so 1000 data bytes give 1036.
        EXPECT_EQ(b.Le32(4), 36u + uint32_t(c.data_bytes));
        // The length 14 is passed because the literal holds zero bytes that would otherwise end
        // the string early.
        EXPECT_EQ(b.Text(8, 16), std::string("WAVEfmt \x10\0\0\0\x01\0", 14) + char(c.channels) + '\0');
        EXPECT_EQ(b.Le32(24), uint32_t(c.rate));
        EXPECT_EQ(b.Le32(28), c.bytes_per_second);
        EXPECT_EQ(b.Le16(32), c.block_align);
        EXPECT_EQ(b.Le16(34), uint32_t(c.bits));
        EXPECT_EQ(b.Text(36, 4), "data");
        EXPECT_EQ(b.Le32(40), uint32_t(c.data_bytes));

        file = std::fopen(name, "rb");
        std::fseek(file, 44, SEEK_SET);
        // Ten spare bytes show that the read stops where the data ends.
        std::vector<char> back(size_t(c.data_bytes) + 10);
        EXPECT_EQ(WAV_read(file, back.data(), int(back.size())), c.data_bytes);
        std::fclose(file);
        unlink(name);
    }
}

}  // namespace
