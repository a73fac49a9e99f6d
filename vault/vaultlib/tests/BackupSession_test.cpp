// Backup downloads fetched by a client of the documented exchange; the video
// is checked with ffprobe and the PCM with sox.

#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "media/Base64.h"
#include "media/RecordFileNames.h"
#include "net/SocketUtil.h"
#include "support/ConnectLoopback.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/tests/FakeHost.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using tarvo::testsupport::ConnectLoopback;

// Loops because recv may deliver part of the data. The 5 s limit applies to each wait, not to the
// whole read; a timeout, an error or a closed connection gives false.
bool ReadExactly(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size) {
        if (tarvo::net::WaitReadable(fd, 5000) != 1)
            return false;
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads byte by byte so that nothing behind the marker is taken from the socket. When the
// connection ends first, it returns what came so far, which is empty if there was no reply.
std::string ReadUntil(int fd, const std::string& marker)
{
    std::string text;
    char c;
    while (text.find(marker) == std::string::npos && ReadExactly(fd, &c, 1))
        text += c;
    return text;
}

// Little-endian. The top byte is widened to unsigned before the shift, as 24 bits up it could
// reach the sign bit of an int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Fourteen digits of local time, for example 20261214100000, matching the local times the
// recordings are made with.
std::string Stamp(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

// The download client of the device library's clip download.
struct Download {
    std::string okLine;
    std::string failure;  // "FAIL&END", or what ended the exchange early
    bool ended = false;   // the end marker arrived
    // The top byte of each block's head word, in order of arrival.
    std::vector<int> progress;
    int videoFrames = 0;
    std::vector<uint8_t> video, pcm;
};

// Plays the client's side in its fixed order: opener, "ok", INIT, the OK line, START, blocks,
// STOP. A step that fails closes the socket and returns early with the reason in failure.
// stopAfterBlocks 0 reads up to the end marker.
Download Fetch(uint16_t port, const std::string& user, const std::string& password, const std::string& init,
               size_t stopAfterBlocks = 0)
{
    Download d;
    const int fd = ConnectLoopback(port);
    // The + 1 counts the colon between user and password.
    const std::string opener = "vq_backup&" + devlink::EncodeLoginToken((user + ":" + password).data(), user.size() + password.size() + 1) + "&end";
    ::send(fd, opener.data(), opener.size(), MSG_NOSIGNAL);
    char ok[2];
    if (!ReadExactly(fd, ok, 2) || std::string(ok, 2) != "ok") {
        d.failure = "no ok";
        ::close(fd);
        return d;
    }
    ::send(fd, init.data(), init.size(), MSG_NOSIGNAL);
    const std::string line = ReadUntil(fd, "&END");
    if (line.rfind("OK&", 0) != 0) {
        d.failure = line;
        ::close(fd);
        return d;
    }
    d.okLine = line;
    ::send(fd, "START&END", 9, MSG_NOSIGNAL);
    for (size_t blocks = 0;; ++blocks) {
        // Tested before the next head is read, so a limit of 3 takes exactly three blocks and
        // leaves both ended and failure unset.
        if (stopAfterBlocks && blocks == stopAfterBlocks)
            break;
        uint8_t head[4];
        if (!ReadExactly(fd, head, 4)) {
            d.failure = "closed";
            break;
        }
        const uint32_t word = U32(head);
        // The low 24 bits are the length and the high 8 the progress: 0x21000900 is a block of
        // 2304 bytes at 33 percent.
        const uint32_t length = word & 0xFFFFFF;
        if (length == 0) {
            d.ended = true;
            break;
        }
        std::vector<uint8_t> block(length);
        // A block starts with a 2048-byte header. Checking the length first keeps the reads at
        // fixed offsets and the copies below inside the block.
        if (length < 2048 || !ReadExactly(fd, block.data(), length)) {
            d.failure = "short block";
            break;
        }
        d.progress.push_back(static_cast<int>(word >> 24));
        const uint32_t videoBytes = U32(block.data());
        const uint32_t pcmBytes = U32(block.data() + 4);
        EXPECT_EQ(2048 + videoBytes + pcmBytes, length);
        if (videoBytes) {
            // The header's word at offset 28 holds the video size above its low four bits, so it
            // must agree with the size in the first word.
            EXPECT_EQ(U32(block.data() + 28) >> 4, videoBytes);
            ++d.videoFrames;
        }
        d.video.insert(d.video.end(), block.begin() + 2048, block.begin() + 2048 + videoBytes);
        d.pcm.insert(d.pcm.end(), block.begin() + 2048 + videoBytes, block.end());
    }
    ::send(fd, "STOP&END", 8, MSG_NOSIGNAL);
    ::close(fd);
    return d;
}

// Gives each test its own server on a loopback port and a temporary record root. The server is
// declared after the root and the host, so it is destroyed before them.
class BackupSession : public ::testing::Test {
protected:
    vault::testing::TempRecordRoot root{"backup"};
    vault::testing::FakeHost host;
    CVaultlib server;
    uint16_t port = 0;
    std::time_t begin = 0;

    void SetUp() override
    {
        begin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
        // Device 1000 owns channel 1001: the server asks for a device by the channel id with its
        // last digit cleared.
        host.devices = {{1000, 1, "cam"}};
        server.SetClientLoginCB(&host);
        server.SetBackupCredentials("admin", "secret");
        // Both limits are set before StartService, when no session can be using them.
        server.Impl()->limits().backupEndPauseMs = 0;
        server.Impl()->limits().backupReplyTimeoutMs = 500;
        ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
        // Port 0 lets the system choose a free port, so the real number has to be asked for.
        port = server.Impl()->ListenPort();
    }
    void TearDown() override
    {
        // Sessions call the host, so they are stopped before the callback is cleared. It is
        // process-wide and must not keep pointing to a host that is gone.
        server.StopService();
        server.SetClientLoginCB(nullptr);
    }
    void Record(std::time_t at, const vault::testing::StreamShape& media)
    {
        const auto path = root.FilePath("Normal", "cam", 1, at);
        ASSERT_TRUE(vault::testing::WriteRecording(path, media));
        // Writing leaves the current time on the file; this moves it to the moment the recording
        // would have ended.
        vault::testing::SetModified(path, at + media.seconds);
    }
    std::string Init(std::time_t from, std::time_t to, int channel = 1001) const
    {
        return "INIT&" + std::to_string(channel) + "&0&" + Stamp(from) + "&" + Stamp(to) + "&END";
    }
    // Video frames that ffprobe decodes, and seconds of PCM with its RMS level.
    static int ProbeFrames(const std::vector<uint8_t>& video)
    {
        const auto file = vault::testing::WorkDir() / "backup.h264";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(video.data()), static_cast<std::streamsize>(video.size()));
        const auto out = vault::testing::WorkDir() / "backup.probe";
        EXPECT_EQ(vault::testing::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                       "stream=nb_read_frames,width", "-of", "csv=p=0", file.string()},
                                      out),
                  0);
        // ffprobe prints the width first, so the frame count follows the comma: "320,25" gives 25.
        return std::atoi(vault::testing::ReadText(out).substr(vault::testing::ReadText(out).find(',') + 1).c_str());
    }
    static std::string SoxStat(const std::vector<uint8_t>& pcm)
    {
        const auto file = vault::testing::WorkDir() / "backup.raw";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
        const auto out = vault::testing::WorkDir() / "backup.sox";
        // Raw PCM has no header, so the rate, sample format and channel count must be given here.
        vault::testing::Run({"sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", file.string(), "-n",
                             "stat"},
                            out, true);
        return vault::testing::ReadText(out);
    }
};

// Gives the number after the first colon behind the key, or -1 when the key is missing, which
// fails the range checks of the callers.
double StatValue(const std::string& stat, const std::string& key)
{
    const size_t at = stat.find(key);
    return at == std::string::npos ? -1 : std::atof(stat.c_str() + stat.find(':', at) + 1);
}

TEST_F(BackupSession, WindowInsideOneFile)
{
    Record(begin, {3, 25, 320, 240, false, 2});
    const Download d = Fetch(port, "admin", "secret", Init(begin + 1, begin + 2));
    // The reply gives the two frame dimensions in the reverse order of the recording's shape.
    EXPECT_EQ(d.okLine, "OK&240&320&8000&25&16&3&0&END");
    ASSERT_TRUE(d.ended) << d.failure;
    EXPECT_EQ(d.videoFrames, 25) << "from the key frame at 1 s to the one at 2 s";
    EXPECT_EQ(ProbeFrames(d.video), 25);
    const std::string stat = SoxStat(d.pcm);
    EXPECT_NEAR(StatValue(stat, "Length (seconds)"), 1.0, 0.1) << stat;
    EXPECT_GT(StatValue(stat, "RMS     amplitude"), 0.05) << "the sine is there: " << stat;
    EXPECT_EQ(d.progress.front(), 0);
    EXPECT_LE(d.progress.back(), 99);
    // Events are added on the server's connection threads, hence the host's lock.
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.events, std::vector<int32_t>{3});
}

TEST_F(BackupSession, ThreeFilesAcrossMidnightInOrder)
{
    const std::time_t late = devlink::LocalTime(2026, 12, 14, 23, 59, 58);
    Record(late, {2, 25, 320, 240, false, 2});
    Record(late + 2, {2, 25, 320, 240, false, 2});  // 00:00:00 of the 15th
    Record(late + 4, {2, 25, 320, 240, false, 2});
    const Download d = Fetch(port, "admin", "secret", Init(late - 60, late + 60));
    ASSERT_TRUE(d.ended) << d.failure;
    // Three files of 2 s at 25 frames a second make 150 frames.
    EXPECT_EQ(d.videoFrames, 150);
    EXPECT_EQ(ProbeFrames(d.video), 150);
    ASSERT_FALSE(d.progress.empty());
    EXPECT_EQ(d.progress.front(), 0);
    EXPECT_TRUE(std::is_sorted(d.progress.begin(), d.progress.end()));
    // With two of three equal files done, progress is 66 percent rounded down, so the last block
    // must show at least that.
    EXPECT_GE(d.progress.back(), 66);
    EXPECT_LE(d.progress.back(), 99);
    EXPECT_NEAR(StatValue(SoxStat(d.pcm), "Length (seconds)"), 6.0, 0.2);
}

TEST_F(BackupSession, AnotherFrameSizeEndsTheDownload)
{
    Record(begin, {1, 25, 320, 240, false, 2});
    Record(begin + 1, {1, 25, 160, 120, false, 2});
    const Download d = Fetch(port, "admin", "secret", Init(begin, begin + 10));
    ASSERT_TRUE(d.ended) << d.failure;
    // The second file's 25 smaller frames are left out, yet the exchange still finishes with the
    // end marker.
    EXPECT_EQ(d.videoFrames, 25);
}

TEST_F(BackupSession, RefusalsAndFailures)
{
    Record(begin, {1, 25, 160, 120, false, 2});
    EXPECT_EQ(Fetch(port, "admin", "wrong", Init(begin, begin + 1)).failure, "no ok");
    EXPECT_EQ(Fetch(port, "", "", Init(begin, begin + 1)).failure, "no ok");
    struct Case {
        std::string init;
        std::string reply;
    } cases[] = {
        {"INIT&1001&0&20261214100000&202612141000&END", "FAIL&END"},  // 13 numbers
        {"INIT&1001&0&20261214100000&END", "FAIL&END"},
        {Init(begin + 3600, begin + 3700), "FAIL&END"},  // nothing recorded
        {Init(begin, begin + 1, 2001), ""},              // unknown device: no reply
        {Init(begin, begin + 1, 0), ""},
    };
    // Fetch keeps whatever came instead of an OK line, so an empty expected reply means that
    // nothing was sent.
    for (const auto& c : cases)
        EXPECT_EQ(Fetch(port, "admin", "secret", c.init).failure, c.reply) << c.init;
}

TEST_F(BackupSession, ClientThatLeavesStopsTheDownload)
{
    Record(begin, {3, 25, 320, 240, false, 2});
    const size_t before = host.LeaveCount();
    const Download d = Fetch(port, "admin", "secret", Init(begin, begin + 3), 3);
    EXPECT_FALSE(d.ended);
    // The server notices the closed socket on its own thread, so this polls for up to 2 s.
    for (int i = 0; i < 200 && host.LeaveCount() == before; ++i)
        std::this_thread::sleep_for(10ms);
    std::lock_guard lock(host.mutex);
    // Reads the vector directly, since LeaveCount would lock the mutex already held here.
    ASSERT_EQ(host.leaves.size(), before + 1);
    EXPECT_EQ(host.leaves.back(), 3);
}

}  // namespace
