// Clip download through the C interface: against the real record file
// server (Vaultlib serving recordings made by the recording code from
// ffmpeg streams), and against a scripted server for the broken exchanges.
// Every AVI clip is checked with ffprobe and decoded with ffmpeg.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <thread>

#include "devlink/devlink.h"
#include "media/RecordFileNames.h"
#include "media/tests/ClipEvents.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/tests/FakeHost.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace {

namespace fs = std::filesystem;

// Starts clip downloads through the C interface and checks the event that ends them and, for a
// good download, the AVI it leaves. OnClip puts the events into this shared object and the test
// thread waits on it, so it has to be emptied between downloads or an old ending could be taken
// for the new one. The fixture runs a real record server on loopback with a single recording.
// Where the reply itself must be malformed, ScriptedServer takes its place and sends bytes laid
// out by Block and PutU32.
devlink::testing::ClipEvents g_clips;

void OnClip(intptr_t, int kind, int value, intptr_t user)
{
    // Each download started here passes 5 as its user value, so any other number means the value
    // was not carried through to the callback.
    EXPECT_EQ(user, 5);
    g_clips.Add(kind, value);
}

// Formats in local time, the counterpart of the LocalTime call in SetUp: begin gives
// "20261214100000" in whatever zone the machine uses.
std::string Stamp(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

// Returns what ffprobe printed without its trailing newlines, so that a single value compares
// equal to a plain literal. Each call reuses the same output file, so the calls must not overlap.
std::string Probe(const std::vector<std::string>& args)
{
    const fs::path out = vault::testing::WorkDir() / "clip_download.probe";
    std::vector<std::string> all = {"ffprobe", "-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(vault::testing::Run(all, out), 0);
    std::string text = vault::testing::ReadText(out);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class ClipDownload : public ::testing::Test {
protected:
    vault::testing::TempRecordRoot root{"clip_download"};
    vault::testing::FakeHost host;
    // Declared after host and root, so it is destroyed before the login callback object and the
    // folder it serves.
    CVaultlib server;
    int port = 0;
    std::time_t begin = 0;

    void SetUp() override
    {
        DURED_SetClipCallback(&OnClip);
        {
            std::lock_guard lock(g_clips.lock);
            g_clips.kinds.clear();
            g_clips.progress.clear();
        }
        begin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
        host.devices = {{1000, 1, "cam"}};
        server.SetClientLoginCB(&host);
        server.SetBackupCredentials("admin", "secret");
        // Set before StartService, so the service runs without this pause from its first
        // connection.
        server.Impl()->limits().backupEndPauseMs = 0;
        // Port 0 lets the system pick a free port; the real one is read back on the next line.
        ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
        port = server.Impl()->ListenPort();
        const fs::path path = root.FilePath("Normal", "cam", 1, begin);
        ASSERT_TRUE(vault::testing::WriteRecording(path, {3, 25, 320, 240, false, 2}));
        // Writing leaves the time of the test run on the file. This sets it to the recording's own
        // end, three seconds after begin.
        vault::testing::SetModified(path, begin + 3);
    }
    // Runs after a failed SetUp too, and after a test that has already stopped the server itself.
    // The service stops before its callback is taken away, so no login can arrive in between.
    void TearDown() override
    {
        server.StopService();
        server.SetClientLoginCB(nullptr);
    }
    std::string Out(const std::string& name) const { return (root.Drive() / "clips" / name).string(); }
};

TEST_F(ClipDownload, WindowOfARecordingBecomesAnAvi)
{
    const std::string out = Out("window.avi");
    const intptr_t clip = DURED_ClientNVRReplayStartClip("127.0.0.1", port, 1001, "admin", "secret", 0,
                                                         Stamp(begin + 1).c_str(), Stamp(begin + 2).c_str(),
                                                         out.c_str(), 5, 0);
    ASSERT_NE(clip, 0);
    ASSERT_EQ(g_clips.WaitForEnd(), CLIP_DONE);
    DURED_ClientReplayStopClip(clip);

    // With errors as the only log level and no entries requested, a sound file gives no output at
    // all.
    EXPECT_EQ(Probe({out}), "");
    // From the key frame at 1 s to the one at 2 s, at 25 fps.
    EXPECT_EQ(Probe({"-count_frames", "-select_streams", "v", "-show_entries", "stream=nb_read_frames", "-of",
                     "csv=p=0", out}),
              "25");
    EXPECT_EQ(Probe({"-select_streams", "v", "-show_entries", "stream=duration", "-of", "csv=p=0", out}),
              "1.000000");
    EXPECT_EQ(Probe({"-select_streams", "a", "-show_entries", "stream=sample_rate", "-of", "csv=p=0", out}), "8000");
    const fs::path pcm = vault::testing::WorkDir() / "clip_download.raw";
    // Mapping 0:a makes ffmpeg fail when the clip has no audio stream, and -y replaces a file left
    // by an earlier run.
    ASSERT_EQ(vault::testing::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", out, "-map", "0:a", "-f", "s16le",
                                   pcm.string()}),
              0);
    // Two bytes a sample at 8000 samples a second: 16000 bytes are 1.0 s, and the tolerance allows
    // 1600 bytes either way.
    EXPECT_NEAR(double(fs::file_size(pcm)) / 2 / 8000, 1.0, 0.1);
}

TEST_F(ClipDownload, RefusedLoginAndClosedPort)
{
    const std::string out = Out("refused.avi");
    intptr_t clip = DURED_ClientNVRReplayStartClip("127.0.0.1", port, 1001, "admin", "wrong", 0,
                                                   Stamp(begin).c_str(), Stamp(begin + 3).c_str(), out.c_str(), 5, 0);
    // A wrong password still yields a handle, because the login happens later; the refusal shows
    // only as the ending event.
    ASSERT_NE(clip, 0);
    EXPECT_EQ(g_clips.WaitForEnd(), CLIP_BAD_SOURCE);
    DURED_ClientReplayStopClip(clip);

    {
        std::lock_guard lock(g_clips.lock);
        g_clips.kinds.clear();
    }
    // Once the server has stopped, nothing listens on this port, so the connection itself fails
    // rather than the login.
    const int closed = port;
    server.StopService();
    clip = DURED_ClientNVRReplayStartClip("127.0.0.1", closed, 1001, "admin", "secret", 0, Stamp(begin).c_str(),
                                          Stamp(begin + 3).c_str(), out.c_str(), 5, 0);
    ASSERT_NE(clip, 0);
    EXPECT_EQ(g_clips.WaitForEnd(), CLIP_CONNECT_FAILED);
    DURED_ClientReplayStopClip(clip);

    // A host of 128 characters and a start time of 20 digits are refused in the call itself: it
    // returns 0, and there is no clip to stop.
    const std::string longHost(128, 'h');
    EXPECT_EQ(DURED_ClientNVRReplayStartClip(longHost.c_str(), closed, 1, "a", "b", 0, "1", "2", out.c_str(), 5, 0),
              0);
    EXPECT_EQ(DURED_ClientNVRReplayStartClip("127.0.0.1", closed, 1, "a", "b", 0, "12345678901234567890", "2",
                                             out.c_str(), 5, 0),
              0);
}

// One scripted exchange: the server's lines, then `blocks` as they stand,
// then it closes.
class ScriptedServer {
public:
    // Binds to a port chosen by the system and listens before the thread starts, so a client may
    // connect as soon as the constructor returns, even if accept has not been reached.
    explicit ScriptedServer(std::vector<uint8_t> blocks) : m_blocks(std::move(blocks))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t n = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Shutting down the listening socket wakes an accept that no client ever answered. The
    // descriptor is closed only after the join, while the thread can no longer use it. With a
    // client connected, the join lasts until that client closes, so the clip must be stopped
    // first.
    ~ScriptedServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    static bool ReadUntil(int fd, const std::string& marker)
    {
        std::string text;
        char c;
        while (text.find(marker) == std::string::npos) {
            // One byte at a time, so nothing behind the marker is swallowed and the next call
            // starts exactly at the following message. A closed or failed connection returns
            // false.
            if (::recv(fd, &c, 1, 0) != 1)
                return false;
            text += c;
        }
        return true;
    }
    void Serve()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        const std::string ok = "OK&240&320&8000&25&16&3&0&END";
        // Each step runs only if the one before succeeded; the blocks go out after the START
        // request. The markers differ in case, "&end" for the first message and "&END" for the
        // second. MSG_NOSIGNAL turns a client that has gone into a failed send instead of a signal
        // that ends the test program.
        if (ReadUntil(fd, "&end") && ::send(fd, "ok", 2, MSG_NOSIGNAL) == 2 && ReadUntil(fd, "&END") &&
            ::send(fd, ok.data(), ok.size(), MSG_NOSIGNAL) == ssize_t(ok.size()) && ReadUntil(fd, "START&END"))
            ::send(fd, m_blocks.data(), m_blocks.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char drain[64];
        // Closing with unread input can reset the connection and cost the client data still on its
        // way. Only the sending side is shut first, then input is discarded until the client
        // closes.
        while (::recv(fd, drain, sizeof drain, 0) > 0) {
        }
        ::close(fd);
    }

    std::vector<uint8_t> m_blocks;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Writes the lowest byte first, whatever the machine's byte order; the caller makes sure that four
// bytes exist from `at` on.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A block header and block of one frame entry {time, offset, length} over
// `video` bytes of video.
std::vector<uint8_t> Block(uint32_t video, uint32_t offset, uint32_t length, uint32_t percent)
{
    std::vector<uint8_t> b(4 + 2048 + video, 0);
    // The percentage is the top byte and the size of what follows the low 24 bits. For 100 video
    // bytes at 1 percent that is 2148, or 0x01000864, sent as 64 08 00 01.
    PutU32(b, 0, percent << 24 | uint32_t(2048 + video));
    PutU32(b, 4, video);
    PutU32(b, 4 + 16, 40000);
    PutU32(b, 4 + 24, offset);
    // The length sits above four low bits, left zero here: 100 is stored as 1600.
    PutU32(b, 4 + 28, length << 4);
    return b;
}

TEST_F(ClipDownload, BrokenExchangesEndWithBadSourceAndAnEmptyOneIsDone)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int kind;
    };
    // A header of zero announces no block and ends the download; sent alone, it is a complete but
    // empty one.
    const std::vector<uint8_t> end = {0, 0, 0, 0};
    const std::vector<uint8_t> whole = Block(100, 0, 100, 1);
    // The header still promises 2148 bytes but only 2138 follow before the connection closes.
    const std::vector<uint8_t> shortBlock(whole.begin(), whole.end() - 10);
    std::vector<uint8_t> countsOutside = Block(100, 0, 100, 1);
    PutU32(countsOutside, 4 + 4, 5000);  // audio bytes beyond the block
    // In the third case the entry covers bytes 50 to 150 of a video area of 100. The second case
    // is a valid block that lacks only the end marker.
    const Case cases[] = {
        {"empty download", end, CLIP_DONE},
        {"closed before the end marker", Block(100, 0, 100, 1), CLIP_BAD_SOURCE},
        {"entry outside the video area", Block(100, 50, 100, 1), CLIP_BAD_SOURCE},
        {"entry of length 0", Block(100, 0, 0, 1), CLIP_BAD_SOURCE},
        {"counts outside the block", countsOutside, CLIP_BAD_SOURCE},
        {"short block", shortBlock, CLIP_BAD_SOURCE},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(g_clips.lock);
            g_clips.kinds.clear();
        }
        // Serves a single connection, so every case needs its own.
        ScriptedServer scripted(c.bytes);
        const std::string out = Out("scripted.avi");
        const intptr_t clip = DURED_ClientNVRReplayStartClip("127.0.0.1", scripted.port(), 1, "a", "b", 0,
                                                             "20261214100000", "20261214100003", out.c_str(), 5, 0);
        ASSERT_NE(clip, 0) << c.name;
        EXPECT_EQ(g_clips.WaitForEnd(), c.kind) << c.name;
        DURED_ClientReplayStopClip(clip);
        std::lock_guard lock(g_clips.lock);
        // Counted after the stop, so a second ending reported while stopping would show as well.
        EXPECT_EQ(g_clips.kinds.size(), 1u) << c.name;
    }
}

}  // namespace
