/*
 * Tests how a file path is taken out of the player's shared mapping, first from plain bytes and
 * then from a live mapping. MappingBytes builds the byte block for both halves: the table test
 * hands it straight to PathFromPlayerMapping, while the fixture copies it into shared memory for
 * ReadPlayerMapping to find by name. Decoding alone rejects relative or malformed paths; the live
 * read also requires a regular file on disk. The process id in the folder and mapping names keeps
 * parallel runs apart.
 */
#include "playback/PlayerMapping.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ipc/SharedMapping.h"

namespace playback {
namespace {

namespace fs = std::filesystem;

// The mapping's bytes: 8 bytes not read, then the UTF-16LE units.
std::vector<uint8_t> MappingBytes(const std::u16string& path, size_t size = kPlayerMappingSize)
{
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), "HEADER!!", std::min<size_t>(8, size));
    // A unit is written only if both its bytes fit. Size 14 leaves 6 bytes, so "/ab" fits without
    // a terminator; size 9 leaves one byte, so nothing is written.
    for (size_t i = 0; i < path.size() && 8 + 2 * i + 1 < size; ++i) {
        bytes[8 + 2 * i] = static_cast<uint8_t>(path[i]);
        bytes[8 + 2 * i + 1] = static_cast<uint8_t>(path[i] >> 8);
    }
    return bytes;
}

TEST(PlayerMapping, PathsInTheMappingsBytes)
{
    // The last case offers 296 units in 600 bytes, yet only 260 come back, the number that fits in
    // 528 bytes after the 8 skipped ones.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::optional<std::string> path;
    } cases[] = {
        {"an absolute path", MappingBytes(u"/srv/rec/a.h264"), "/srv/rec/a.h264"},
        {"UTF-16 beyond ASCII", MappingBytes(u"/srv/录像/a.h264"), "/srv/录像/a.h264"},
        {"too short to hold a path", MappingBytes(u"/a", 9), std::nullopt},
        {"a mapping shorter than 528 bytes", MappingBytes(u"/ab", 14), "/ab"},
        {"empty", MappingBytes(u""), std::nullopt},
        {"relative", MappingBytes(u"rec/a.h264"), std::nullopt},
        {"a lone surrogate", MappingBytes(std::u16string(u"/a") + char16_t(0xD800) + u"b"), std::nullopt},
        {"a control character", MappingBytes(u"/a\nb.h264"), std::nullopt},
        {"no terminator: 260 units", MappingBytes(u"/" + std::u16string(400, u'a'), 600),
         "/" + std::string(259, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathFromPlayerMapping(c.bytes), c.path) << c.what;
}

class PlayerMappingFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("rewind3_mapping_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "a.h264") << "record";
    }
    void TearDown() override { fs::remove_all(dir); }
    void Publish(const std::u16string& path)
    {
        ASSERT_TRUE(mapping.create(name, kPlayerMappingSize));
        const auto bytes = MappingBytes(path);
        // The full block is copied, so a shorter path leaves no tail of the one published before.
        std::memcpy(mapping.data(), bytes.data(), bytes.size());
    }
    static std::u16string Wide(const fs::path& p)
    {
        const std::string s = p.string();
        return std::u16string(s.begin(), s.end());  // ASCII temporary paths
    }

    fs::path dir;
    std::string name = "VQPLAYER-test-" + std::to_string(::getpid());
    ipc::SharedMapping mapping;
};

TEST_F(PlayerMappingFile, OnlyAnExistingRegularFileOfThisUsersMapping)
{
    EXPECT_EQ(ReadPlayerMapping(name), std::nullopt) << "no mapping changes nothing";

    Publish(Wide(dir / "a.h264"));
    EXPECT_EQ(ReadPlayerMapping(name), (dir / "a.h264").string());

    // These names keep the .h264 ending, so only the kind of file, or its absence, can be the
    // reason for the refusal.
    ASSERT_EQ(::mkfifo((dir / "pipe.h264").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.h264");
    for (const char* file : {"pipe.h264", "folder.h264", "missing.h264"}) {
        Publish(Wide(dir / file));
        EXPECT_EQ(ReadPlayerMapping(name), std::nullopt) << file;
    }

    // Giving an object to another user needs root, so other users skip this part. The path itself
    // is one accepted above, which leaves the owner as the only difference.
    if (::geteuid() == 0) {
        // A mapping of that name that another user owns is not read.
        Publish(Wide(dir / "a.h264"));
        const std::string object = "/dev/shm" + ipc::SharedMapping::objectName(name);
        ASSERT_EQ(::chown(object.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ReadPlayerMapping(name), std::nullopt);
    }
}

}  // namespace
}  // namespace playback
