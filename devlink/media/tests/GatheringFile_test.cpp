// A gathering file holds exactly what a buffered C library stream writes
// for the same calls, whether the bytes are lent or copied, across its
// flushes and seeks; a failed write fails the call as the library's would.

#include "media/GatheringFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace devlink {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Load(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The calls a writer makes: writes of `size` bytes at `from` in a source
// buffer (lent or not), seeks, and flushes of the gathered bytes.
struct Call {
    enum Kind { kWrite, kLentWrite, kSeekStart, kSeekEnd, kFlush } kind;
    std::size_t from = 0, size = 0;
};

TEST(GatheringFileTest, HoldsWhatABufferedStreamWrites)
{
    const fs::path dir = fs::temp_directory_path() / ("gathering_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Bytes source(3 * GatheringFile::kFlushBytes);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    constexpr std::size_t kBig = GatheringFile::kFlushBytes;
    const struct {
        const char* name;
        std::vector<Call> calls;
    } cases[] = {
        {"copied only", {{Call::kWrite, 0, 8}, {Call::kWrite, 8, 20000}, {Call::kWrite, 3, 1}}},
        {"lent and copied in turns",
         {{Call::kWrite, 0, 8}, {Call::kLentWrite, 100, 20000}, {Call::kWrite, 5, 1}, {Call::kWrite, 9, 8},
          {Call::kLentWrite, 30000, 17}}},
        {"across the flush size",
         {{Call::kLentWrite, 0, kBig - 5}, {Call::kWrite, 0, 8}, {Call::kLentWrite, 7, 3000}, {Call::kWrite, 1, 9}}},
        {"larger than the flush size", {{Call::kWrite, 0, 3}, {Call::kLentWrite, 1, 2 * kBig + 11}, {Call::kWrite, 2, 2 * kBig}}},
        {"header rewritten at the start",
         {{Call::kWrite, 0, 64}, {Call::kLentWrite, 64, 50000}, {Call::kSeekStart}, {Call::kWrite, 500, 64},
          {Call::kSeekEnd}, {Call::kWrite, 9, 100}}},
        {"flushed in between", {{Call::kLentWrite, 0, 100}, {Call::kFlush}, {Call::kWrite, 7, 10}, {Call::kFlush}, {Call::kFlush}}},
        {"nothing written", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path plainPath = dir / "plain", gatheredPath = dir / "gathered";
        std::FILE* plain = std::fopen(plainPath.c_str(), "wb");
        ASSERT_NE(plain, nullptr);
        GatheringFile gathering;
        std::FILE* gathered = gathering.Open(gatheredPath.string());
        ASSERT_NE(gathered, nullptr);
        ASSERT_EQ(gathering.Stream(), gathered);
        // Bytes lent stay as they are until the flush that writes them: the
        // copied writes come from a buffer overwritten after each call.
        Bytes scratch;
        for (const Call& call : c.calls) {
            switch (call.kind) {
            case Call::kWrite:
            case Call::kLentWrite: {
                const std::uint8_t* data = source.data() + call.from;
                if (call.kind == Call::kLentWrite) {
                    gathering.Lend({data, call.size});
                } else {
                    scratch.assign(data, data + call.size);
                    data = scratch.data();
                }
                ASSERT_EQ(std::fwrite(data, 1, call.size, plain), call.size);
                ASSERT_EQ(std::fwrite(data, 1, call.size, gathered), call.size);
                gathering.Lend({});
                std::fill(scratch.begin(), scratch.end(), 0xEE);
                break;
            }
            case Call::kSeekStart:
            case Call::kSeekEnd:
                for (std::FILE* f : {plain, gathered})
                    ASSERT_EQ(std::fseek(f, 0, call.kind == Call::kSeekStart ? SEEK_SET : SEEK_END), 0);
                break;
            case Call::kFlush:
                ASSERT_TRUE(gathering.Flush());
                break;
            }
        }
        ASSERT_EQ(std::fclose(plain), 0);
        ASSERT_TRUE(gathering.Close());
        EXPECT_EQ(gathering.Stream(), nullptr);
        EXPECT_TRUE(Load(gatheredPath) == Load(plainPath));
    }
    fs::remove_all(dir);
}

TEST(GatheringFileTest, AFailedWriteFailsTheCallThatWritesAndTheClose)
{
    GatheringFile full;
    std::FILE* stream = full.Open("/dev/full");
    ASSERT_NE(stream, nullptr);
    const Bytes bytes(GatheringFile::kFlushBytes / 2, 1);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());  // gathered
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), 0u);            // written: no room
    EXPECT_TRUE(std::ferror(stream));
    EXPECT_EQ(std::fwrite(bytes.data(), 1, 1, stream), 1u);
    EXPECT_FALSE(full.Close());
    EXPECT_EQ(full.Open("/nonexistent-folder/clip.avi"), nullptr);
}

}  // namespace
}  // namespace devlink
