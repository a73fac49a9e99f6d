// A file written behind its stream ends byte for byte as one written through
// a plain stdio stream with the same calls, holds after Flush all that was
// written, and reports a failed write at a later write, Flush and Close.

#include "media/WriteBehindFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

class WriteBehindFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    void TearDown() override { fs::remove_all(dir); }

    const fs::path dir = fs::temp_directory_path() / ("write_behind_" + std::to_string(::getpid()));
    static constexpr std::size_t kPiece = WriteBehindFile::kPiece;
    // More than all pieces together: a long write waits for the writer.
    Bytes source = Bytes((WriteBehindFile::kPieces + 2) * kPiece);
};

// What a writer does: writes of `size` bytes from `from` in the source,
// seeks, and flushes (after which the file must hold what was written).
struct Call {
    enum Kind { kWrite,
                kSeekStart,
                kSeekTo,
                kSeekEnd,
                kFlush } kind;
    std::size_t from = 0, size = 0;
};

TEST_F(WriteBehindFileTest, EndsAsAPlainStreamWithTheSameCalls)
{
    const std::size_t all = source.size();
    const struct {
        const char* name;
        std::vector<Call> calls;
    } cases[] = {
        {"small writes", {{Call::kWrite, 0, 8}, {Call::kWrite, 8, 20000}, {Call::kWrite, 3, 1}}},
        {"across pieces", {{Call::kWrite, 0, kPiece - 5}, {Call::kWrite, 9, 8}, {Call::kWrite, 7, 3 * kPiece}}},
        {"more than all pieces at once", {{Call::kWrite, 1, 3}, {Call::kWrite, 0, all}, {Call::kWrite, 5, 2}}},
        {"header rewritten at the start",
         {{Call::kWrite, 0, 64}, {Call::kWrite, 64, 2 * kPiece + 100}, {Call::kSeekStart}, {Call::kWrite, 500, 64}, {Call::kSeekEnd}, {Call::kWrite, 9, 100}}},
        {"rewritten across pieces and past the end",
         {{Call::kWrite, 0, kPiece + 10}, {Call::kSeekTo, 0, kPiece - 3}, {Call::kWrite, 40, 50}, {Call::kSeekTo, 0, 3 * kPiece}, {Call::kWrite, 1, 10}}},
        {"flushed in between",
         {{Call::kWrite, 0, 100}, {Call::kFlush}, {Call::kWrite, 7, kPiece}, {Call::kFlush}, {Call::kFlush}, {Call::kSeekStart}, {Call::kWrite, 3, 5}, {Call::kFlush}}},
        {"nothing written", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path plainPath = dir / "plain", behindPath = dir / "behind";
        std::FILE* plain = std::fopen(plainPath.c_str(), "wb");
        ASSERT_NE(plain, nullptr);
        WriteBehindFile behind;
        std::FILE* stream = behind.Open(behindPath.string());
        ASSERT_NE(stream, nullptr);
        for (const Call& call : c.calls) {
            switch (call.kind) {
            case Call::kWrite:
                ASSERT_EQ(std::fwrite(source.data() + call.from, 1, call.size, plain), call.size);
                ASSERT_EQ(std::fwrite(source.data() + call.from, 1, call.size, stream), call.size);
                break;
            case Call::kSeekStart:
            case Call::kSeekTo:
            case Call::kSeekEnd:
                for (std::FILE* f : {plain, stream})
                    ASSERT_EQ(std::fseek(f, long(call.size), call.kind == Call::kSeekEnd ? SEEK_END : SEEK_SET), 0);
                break;
            case Call::kFlush:
                ASSERT_EQ(std::fflush(plain), 0);
                ASSERT_TRUE(behind.Flush());
                EXPECT_TRUE(Load(behindPath) == Load(plainPath));
                break;
            }
            EXPECT_EQ(std::ftell(stream), std::ftell(plain));
        }
        ASSERT_EQ(std::fclose(plain), 0);
        ASSERT_TRUE(behind.Close());
        EXPECT_TRUE(behind.Close());  // nothing open
        EXPECT_TRUE(Load(behindPath) == Load(plainPath));
    }
}

// A file left open is written out and its writer thread ended by the
// destructor, also with every piece waiting to be written.
TEST_F(WriteBehindFileTest, TheDestructorWritesWhatIsLeft)
{
    const fs::path path = dir / "left";
    {
        WriteBehindFile behind;
        std::FILE* stream = behind.Open((dir / "first").string());
        ASSERT_NE(stream, nullptr);
        // Opening another closes the first.
        stream = behind.Open(path.string());
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(std::fwrite(source.data(), 1, source.size(), stream), source.size());
    }
    EXPECT_TRUE(Load(path) == source);
    EXPECT_TRUE(fs::exists(dir / "first"));
}

TEST_F(WriteBehindFileTest, AFailedWriteFailsLaterWritesFlushAndClose)
{
    WriteBehindFile full;
    std::FILE* stream = full.Open("/dev/full");
    ASSERT_NE(stream, nullptr);
    // Gathered: no write yet.
    EXPECT_EQ(std::fwrite(source.data(), 1, kPiece / 2, stream), kPiece / 2);
    EXPECT_FALSE(full.Flush());
    EXPECT_EQ(std::fwrite(source.data(), 1, 2 * kPiece, stream), 0u);
    EXPECT_TRUE(std::ferror(stream));
    EXPECT_FALSE(full.Close());

    EXPECT_EQ(full.Open((dir / "no-such-folder" / "clip.avi").string()), nullptr);
    EXPECT_TRUE(full.Close());
}

}  // namespace
}  // namespace devlink
