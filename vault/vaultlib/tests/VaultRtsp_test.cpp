// RTSP replay of record files, played by ffprobe/ffmpeg, GStreamer's
// rtspsrc and a scripted client.

#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "media/RecordFileNames.h"
#include "media/RecordFileReader.h"
#include "net/SocketUtil.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/tests/FakeHost.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace {

using namespace std::chrono_literals;
using vault::testing::FakeHost;

using tarvo::testsupport::ConnectLoopback;
using tarvo::testsupport::kPeerWaitMs;

int CountLines(const std::string& text, const std::string& prefix)
{
    int n = 0;
    size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        ++n;
        at += prefix.size();
    }
    return n;
}

// A scripted RTSP client over one connection: requests and replies, and the
// interleaved packets that arrive between them.
class RtspClient {
public:
    explicit RtspClient(uint16_t port) : m_fd(ConnectLoopback(port)) {}
    // From another loopback address (host byte order), as another host.
    RtspClient(uint16_t port, uint32_t from) : m_fd(ConnectLoopback(port, from)) {}
    ~RtspClient() { ::close(m_fd); }
    int fd() const { return m_fd; }
    // Sends the request (optionally in pieces) and gives the reply with body.
    std::string Request(const std::string& text, size_t piece = 0)
    {
        if (piece == 0)
            piece = text.size();
        for (size_t at = 0; at < text.size(); at += piece) {
            ::send(m_fd, text.data() + at, std::min(piece, text.size() - at), MSG_NOSIGNAL);
            if (piece < text.size())
                std::this_thread::sleep_for(5ms);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            DropPackets();
            const size_t end = m_buf.find("\r\n\r\n");
            if (!m_buf.empty() && m_buf[0] != '$' && end != std::string::npos) {
                size_t length = end + 4;
                std::smatch m;
                const std::string head = m_buf.substr(0, end);
                if (std::regex_search(head, m, std::regex("Content-Length: (\\d+)")))
                    length += std::stoul(m[1]);
                if (m_buf.size() >= length) {
                    std::string reply = m_buf.substr(0, length);
                    m_buf.erase(0, length);
                    return reply;
                }
            }
            if (!Fill(100))
                break;
        }
        return {};
    }
    // Reads for `ms` and gives the number of RTP packets per channel.
    std::map<int, int> Packets(int ms)
    {
        std::map<int, int> before = counts;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            Fill(20);
            DropPackets();
        }
        std::map<int, int> delta;
        for (auto& [ch, n] : counts)
            delta[ch] = n - before[ch];
        return delta;
    }
    // Reads until at least as many more RTP packets as `wanted` per channel
    // arrived; false when the server sent too few within a peer's wait.
    bool Receives(const std::map<int, int>& wanted)
    {
        const std::map<int, int> before = counts;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            bool all = true;
            for (const auto& [ch, n] : wanted)
                all = all && counts[ch] - (before.count(ch) ? before.at(ch) : 0) >= n;
            if (all)
                return true;
            if (!Fill(20))
                return false;
            DropPackets();
        }
        return false;
    }
    // Reads until no packet came for `quietMs`: what the server had under
    // way when it was told to stop. False when packets still come after a
    // peer's wait.
    bool Drains(int quietMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Packets(quietMs)[0] == 0)
                return true;
        }
        return false;
    }
    std::map<int, int> counts;  // RTP packets per channel
    std::map<int, std::set<int>> payloadTypes;

private:
    bool Fill(int ms)
    {
        if (tarvo::net::WaitReadable(m_fd, ms) != 1)
            return true;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        m_buf.append(buf, static_cast<size_t>(n));
        return true;
    }
    void DropPackets()
    {
        while (m_buf.size() >= 4 && m_buf[0] == '$') {
            const size_t len = static_cast<unsigned char>(m_buf[2]) << 8 | static_cast<unsigned char>(m_buf[3]);
            if (m_buf.size() < 4 + len)
                return;
            const int ch = static_cast<unsigned char>(m_buf[1]);
            if (ch % 2 == 0 && len >= 12) {
                ++counts[ch];
                payloadTypes[ch].insert(static_cast<unsigned char>(m_buf[5]) & 0x7F);
            }
            m_buf.erase(0, 4 + len);
        }
    }
    int m_fd;
    std::string m_buf;
};

std::string Req(const std::string& method, const std::string& url, int cseq, const std::string& extra = {})
{
    return method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra + "\r\n";
}

class VaultRtsp : public ::testing::Test {
protected:
    static constexpr int kSeconds = 3;
    static constexpr int kFps = 25;
    vault::testing::TempRecordRoot root{"rtsp"};
    FakeHost host;
    CVaultlib server;
    uint16_t port = 0;
    std::time_t begin = 0;
    int recordId = 0;

    void SetUp() override
    {
        begin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
        recordId = 10 * 3600 * 100 + 10;
        host.devices = {{1000, 1, "cam"}};
        server.SetClientLoginCB(&host);
        ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
        port = server.Impl()->ListenPort();
    }
    void TearDown() override
    {
        server.StopService();
        server.SetClientLoginCB(nullptr);
    }
    void Record(const vault::testing::StreamShape& media, uint32_t startMs = 1000)
    {
        const auto path = root.FilePath("Normal", "cam", 1, begin);
        ASSERT_TRUE(vault::testing::WriteRecording(path, media, true, startMs));
        vault::testing::SetModified(path, begin + media.seconds);
    }
    std::string Url(int startSecond = 0) const
    {
        std::tm tm{};
        const std::time_t t = begin + startSecond;
        localtime_r(&t, &tm);
        char stime[32];
        std::strftime(stime, sizeof stime, "%Y%m%d%H%M%S", &tm);
        return "rtsp://127.0.0.1:" + std::to_string(port) + "/replay/1001?stime=" + stime +
               "?rid=" + std::to_string(recordId);
    }
    // ffprobe's per-packet lines of the replay.
    std::string Probe(const std::string& url, const std::string& transport)
    {
        const auto out = vault::testing::WorkDir() / "probe.out";
        EXPECT_EQ(vault::testing::Run({"timeout", "20", "ffprobe", "-v", "error", "-rtsp_transport", transport, "-i", url,
                                       "-show_entries", "frame=media_type,pts_time", "-of", "csv=p=0"},
                                      out),
                  0);
        return vault::testing::ReadText(out);
    }
};

// Over TCP every frame arrives. Over UDP a player that falls behind on a
// loaded machine loses datagrams in its socket buffer, so a few frames may
// be missing, never added; the first ones too, which shortens the span the
// player sees.
constexpr int kUdpFramesLost = 8;

void ExpectFrameCount(int frames, int sent, const std::string& transport)
{
    if (transport == "tcp") {
        EXPECT_EQ(frames, sent) << transport;
    } else {
        EXPECT_GE(frames, sent - kUdpFramesLost) << transport;
        EXPECT_LE(frames, sent) << transport;
    }
}

TEST_F(VaultRtsp, FfprobeDecodesEveryFrameOverTcpAndUdp)
{
    Record({kSeconds, kFps, 320, 240, false, 2});
    for (const char* transport : {"tcp", "udp"}) {
        const std::string frames = Probe(Url(), transport);
        ExpectFrameCount(CountLines(frames, "video,"), kSeconds * kFps, transport);
        EXPECT_GE(CountLines(frames, "audio,"), kSeconds * 25 - 2) << transport;
    }
}

struct GstResult {
    int frames = -1, spanMs = -1, wallMs = -1, errors = -1, eos = -1;
};

GstResult PlayWithGstreamer(const std::string& url, const char* protocol, const char* rate = "1",
                            const char* seek = "-1")
{
    const auto out = vault::testing::WorkDir() / "gst.out";
    const int rc = vault::testing::Run({"/usr/bin/python3", TARVO_TEST_DIR "/tests/gst_replay.py", url, protocol, rate, seek},
                                       out);
    GstResult r;
    const std::string text = vault::testing::ReadText(out);
    std::sscanf(text.c_str(), "frames=%d span_ms=%d wall_ms=%d errors=%d eos=%d", &r.frames, &r.spanMs, &r.wallMs,
                &r.errors, &r.eos);
    EXPECT_EQ(rc, 0) << text;
    return r;
}

TEST_F(VaultRtsp, GstreamerPlaysOverTcpAndUdp)
{
    Record({kSeconds, kFps, 320, 240, false, 2});
    for (const char* protocol : {"tcp", "udp"}) {
        const GstResult r = PlayWithGstreamer(Url(), protocol);
        ExpectFrameCount(r.frames, kSeconds * kFps, protocol);
        EXPECT_NEAR(r.spanMs, (kSeconds * kFps - 1) * 40, std::string(protocol) == "tcp" ? 60 : 40 * kUdpFramesLost + 40)
            << protocol;
        EXPECT_EQ(r.errors, 0) << protocol;
        EXPECT_EQ(r.eos, 1) << protocol << ": the end of the recording ends the stream";
    }
}

TEST_F(VaultRtsp, StartTimeAndScaleAndHighFrameRates)
{
    Record({kSeconds, 50, 320, 240, false, 255});
    // The URL's start time: one second in, from the key frame there.
    const std::string fromOne = Probe(Url(1), "tcp");
    EXPECT_EQ(CountLines(fromOne, "video,"), (kSeconds - 1) * 50);

    // 50 frames per second go out at their pace, and twice as fast at Scale 2.
    const GstResult normal = PlayWithGstreamer(Url(), "tcp");
    EXPECT_EQ(normal.frames, kSeconds * 50);
    // Paced, not sent in a burst: the last picture comes no sooner than the
    // recording's span after the start. A loaded machine only delays it, so
    // the upper limit is for a pace far too slow.
    EXPECT_GT(normal.wallMs, kSeconds * 1000 - 300);
    EXPECT_LT(normal.wallMs, 3 * kSeconds * 1000);
    const GstResult fast = PlayWithGstreamer(Url(), "tcp", "2");
    EXPECT_EQ(fast.errors, 0);
    EXPECT_LT(fast.wallMs, normal.wallMs * 3 / 4) << "Scale 2 through an rtspsrc seek";
}

TEST_F(VaultRtsp, H265AndAacAreAnnouncedAndDecoded)
{
    Record({2, kFps, 320, 240, true, 8});
    RtspClient c(port);
    const std::string sdp = c.Request(Req("DESCRIBE", Url(), 1));
    EXPECT_NE(sdp.find("m=video 0 RTP/AVP 96\r\na=control:track1\r\na=rtpmap:96 H265/90000\r\n"), std::string::npos)
        << sdp;
    EXPECT_NE(sdp.find("sprop-vps="), std::string::npos);
    EXPECT_NE(sdp.find("a=rtpmap:108 mpeg4-generic/16000\r\n"), std::string::npos);
    const std::string frames = Probe(Url(), "tcp");
    EXPECT_EQ(CountLines(frames, "video,"), 2 * kFps);
    EXPECT_GE(CountLines(frames, "audio,"), 2 * 16000 / 1024 - 3);
}

TEST_F(VaultRtsp, ScriptedClientKeepAlivePausePlayAndTeardown)
{
    Record({kSeconds, kFps, 320, 240, false, 1});
    RtspClient c(port);
    const std::string url = Url();
    const std::string options = c.Request(Req("OPTIONS", url, 1));
    EXPECT_NE(options.find("Public:OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER\r\n"),
              std::string::npos)
        << options;
    // DESCRIBE sent in pieces, as a slow client or a split segment does.
    const std::string sdp = c.Request(Req("DESCRIBE", url, 2, "Accept: application/sdp\r\n"), 9);
    ASSERT_NE(sdp.find("RTSP/1.0 200 OK\r\nCSeq: 2\r\n"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("Server: KestroVanel Rtsp Server V200R001 320*240*25*0\r\n"), std::string::npos);
    EXPECT_NE(sdp.find("a=rtpmap:96 H264/90000\r\n"), std::string::npos);
    EXPECT_NE(sdp.find("a=rtpmap:8 PCMA/8000\r\n"), std::string::npos);
    EXPECT_EQ(sdp.find("Z00AH9oBQBbsBagQEBGBAADb"), std::string::npos) << "parameter sets come from the file";
    EXPECT_NE(sdp.find("sprop-parameter-sets="), std::string::npos);

    EXPECT_NE(c.Request(Req("SETUP", url + "/track1", 3, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
                  .find("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"),
              std::string::npos);
    EXPECT_NE(c.Request(Req("SETUP", url + "/track2", 4, "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"))
                  .find("interleaved=2-3"),
              std::string::npos);
    const std::string play = c.Request(Req("PLAY", url, 5, "Session: 1\r\n"));
    EXPECT_NE(play.find("RTSP/1.0 200 OK\r\nCSeq: 5\r\n"), std::string::npos) << play;
    EXPECT_TRUE(c.Receives({{0, 6}, {2, 4}})) << c.counts[0] << " video and " << c.counts[2] << " audio packets";
    EXPECT_EQ(c.payloadTypes[2], std::set<int>{8}) << "audio goes out with the announced payload type";

    // Keep-alives do not end the replay.
    EXPECT_NE(c.Request(Req("OPTIONS", url, 6)).find("CSeq: 6"), std::string::npos);
    EXPECT_NE(c.Request(Req("GET_PARAMETER", url, 7, "Session: 1\r\n")).find("CSeq: 7\r\nSession: "),
              std::string::npos);
    EXPECT_TRUE(c.Receives({{0, 4}})) << "still streaming after the keep-alives";

    EXPECT_NE(c.Request(Req("PAUSE", url, 8)).find("CSeq: 8"), std::string::npos);
    EXPECT_TRUE(c.Drains(300)) << "paused";
    EXPECT_NE(c.Request(Req("PLAY", url, 9)).find("CSeq: 9"), std::string::npos);
    EXPECT_TRUE(c.Receives({{0, 4}})) << "resumed";
    EXPECT_NE(c.Request(Req("TEARDOWN", url, 10)).find("CSeq: 10"), std::string::npos);
    EXPECT_TRUE(c.Drains(300)) << "torn down";

    // A seek beyond the recording fails with 457 and the connection goes
    // on, also for positions that no 32-bit count of milliseconds holds.
    int cseq = 20;
    for (const char* npt : {"60.000", "1e10", "4294967.296", "1e400"}) {
        const std::string bad = c.Request(Req("PLAY", url, ++cseq, std::string("Range: npt=") + npt + "-\r\n"));
        EXPECT_EQ(bad.substr(0, bad.find("\r\n")), "RTSP/1.0 457 Invalid Range") << npt << ": " << bad;
    }
    EXPECT_NE(c.Request(Req("PLAY", url, 14)).find("CSeq: 14"), std::string::npos);
    EXPECT_TRUE(c.Receives({{0, 4}})) << "a PLAY after TEARDOWN starts again";
    EXPECT_NE(c.Request(Req("SET_PARAMETER", url, 12) + Req("OPTIONS", url, 13)).find("CSeq: 13"),
              std::string::npos)
        << "an unknown method gets no reply";
}

// A recording without trailer whose audio frame at 1.2 s is longer than
// 1024 bytes, or whose header there is marked neither video nor audio: the
// index rebuilt at opening steps over it (the damaged header by finding the
// next run of sound frames), so the replay goes on from the key frame at 2 s
// to the end.
TEST_F(VaultRtsp, DamagedFrameOfAFileWithoutTrailerIsSkippedToTheNextKeyFrame)
{
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    const struct {
        const char* what;
        bool oversized;  // else: the frame's kind bits made 3
        int frames;      // video frames replayed
    } cases[] = {
        {"oversized audio frame", true, 30 + 25},
        {"header of kind 3", false, 30 + 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(vault::testing::WriteRecording(path, {kSeconds, kFps, 320, 240, false, 1}, false));
        vault::testing::SetModified(path, begin + kSeconds);
        // The audio frame at 1.2 s, found by reading the file in order.
        uint64_t at = 0, end = 0;
        {
            devlink::RecordFileReader reader;
            ASSERT_EQ(reader.Open(path.string()), devlink::RecordFileReader::OpenResult::kOk);
            devlink::RecordFrameHeader h;
            std::vector<uint8_t> payload;
            for (uint64_t position = reader.Position();
                 reader.ReadFrame(h, payload) == devlink::RecordFileReader::ReadResult::kFrame;
                 position = reader.Position()) {
                if (h.IsAudio() && h.timeStamp == 1000 + 1200) {
                    at = position;
                    end = reader.Position();
                    break;
                }
            }
        }
        ASSERT_GT(at, 0u);
        vault::testing::Bytes bytes = vault::testing::ReadFile(path);
        devlink::RecordFrameHeader damaged = devlink::RecordFrameHeader::Decode(bytes.data() + at);
        vault::testing::Bytes replacement;
        if (c.oversized) {
            damaged.length = 1100;
            const auto head = damaged.Encode();
            replacement.assign(head.begin(), head.end());
            replacement.resize(head.size() + 1100, 0x55);
        } else {
            replacement.assign(bytes.begin() + long(at), bytes.begin() + long(end));
            replacement[0] |= 3;
        }
        bytes.erase(bytes.begin() + long(at), bytes.begin() + long(end));
        bytes.insert(bytes.begin() + long(at), replacement.begin(), replacement.end());
        tarvo::testsupport::WriteFile(path, bytes.data(), bytes.size());
        vault::testing::SetModified(path, begin + kSeconds);

        EXPECT_EQ(CountLines(Probe(Url(), "tcp"), "video,"), c.frames);
    }
}

// A damaged index whose last time lies below the first (49 days long, read
// as it stands): a seek holds to what the file holds, so positions past it
// fail with 457 however the milliseconds would wrap, and one within it plays.
TEST_F(VaultRtsp, SeekInAFileWhoseIndexRunsBackwardsStaysWithinTheFile)
{
    Record({kSeconds, kFps, 320, 240, false, 255});
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    vault::testing::Bytes bytes = vault::testing::ReadFile(path);
    // The trailer ends with the entry count and "ENDINDEX"; the last entry is before them.
    const size_t last = bytes.size() - devlink::recordfile::kIndexEnd.size() - 4 - devlink::RecordIndexEntry::kSize;
    devlink::RecordIndexEntry entry = devlink::RecordIndexEntry::Decode(bytes.data() + last);
    entry.timeStamp = 500;  // the first is at 1000
    const auto encoded = entry.Encode();
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + long(last));
    tarvo::testsupport::WriteFile(path, bytes.data(), bytes.size());
    vault::testing::SetModified(path, begin + kSeconds);

    RtspClient c(port);
    const std::string url = Url();
    ASSERT_NE(c.Request(Req("DESCRIBE", url, 1)).find("200 OK"), std::string::npos);
    ASSERT_NE(c.Request(Req("SETUP", url + "/track1", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
                  .find("200 OK"),
              std::string::npos);
    int cseq = 3;
    for (const char* npt : {"4294966.5", "4294967", "4294967.5", "1e10"}) {
        const std::string bad = c.Request(Req("PLAY", url, cseq++, std::string("Range: npt=") + npt + "-\r\n"));
        EXPECT_EQ(bad.substr(0, bad.find("\r\n")), "RTSP/1.0 457 Invalid Range") << npt << ": " << bad;
    }
    const std::string within = c.Request(Req("PLAY", url, cseq++, "Range: npt=0.5-\r\n"));
    EXPECT_EQ(within.substr(0, within.find("\r\n")), "RTSP/1.0 200 OK") << within;
    EXPECT_TRUE(c.Receives({{0, 4}}));
}

// A recorder whose clock starts with the recording stamps its first key
// frame 0: a seek to its very start, or just after it, plays from there.
TEST_F(VaultRtsp, SeekToTheStartOfARecordStampedFromZeroPlays)
{
    Record({kSeconds, kFps, 320, 240, false, 255}, 0);
    RtspClient c(port);
    const std::string url = Url();
    ASSERT_NE(c.Request(Req("DESCRIBE", url, 1)).find("200 OK"), std::string::npos);
    ASSERT_NE(c.Request(Req("SETUP", url + "/track1", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
                  .find("200 OK"),
              std::string::npos);
    int cseq = 3;
    for (const char* npt : {"0.0001", "0.0009", "0.05", "0.0", "1.5"}) {
        const std::string play = c.Request(Req("PLAY", url, cseq++, std::string("Range: npt=") + npt + "-\r\n"));
        EXPECT_EQ(play.substr(0, play.find("\r\n")), "RTSP/1.0 200 OK") << npt << ": " << play;
        EXPECT_TRUE(c.Receives({{0, 4}})) << npt;
    }
}

TEST_F(VaultRtsp, UnknownStreamsGet404)
{
    Record({1, kFps, 160, 120, false, 255});
    const std::string past = Url(3600);
    const std::string wrongDevice = "rtsp://127.0.0.1:" + std::to_string(port) + "/replay/2001?stime=20261214100000 RTSP";
    for (const std::string& url : {past, wrongDevice}) {
        RtspClient c(port);
        const std::string reply = c.Request(Req("DESCRIBE", url, 1));
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "RTSP/1.0 404 Stream Not Found") << url;
        char byte;
        EXPECT_EQ(tarvo::net::WaitReadable(c.fd(), kPeerWaitMs), 1);
        EXPECT_EQ(::recv(c.fd(), &byte, 1, 0), 0) << "connection ends after a 404";
    }
}

// A request's body goes with it: a body that reads like a request is never
// answered as one, and a length that cannot be known, or that passes what
// one request may hold, is refused and ends the connection.
TEST_F(VaultRtsp, RequestsAreReadWholeAndUnknowableLengthsRefused)
{
    const std::string url = "rtsp://127.0.0.1/replay/1001";
    {
        RtspClient c(port);
        const std::string inner = Req("OPTIONS", url, 9);
        const std::string withBody =
            Req("OPTIONS", url, 1, "Content-Length: " + std::to_string(inner.size()) + "\r\n") + inner;
        std::string reply = c.Request(withBody + Req("OPTIONS", url, 2));
        EXPECT_EQ(reply.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << reply;
        EXPECT_NE(reply.find("CSeq: 1\r\n"), std::string::npos) << reply;
        reply = c.Request("");
        EXPECT_NE(reply.find("CSeq: 2\r\n"), std::string::npos) << "the next answer is the next request's: " << reply;
    }
    const struct {
        const char* headers;
        const char* answer;
    } refused[] = {
        {"Content-Length: 5\r\nContent-Length: 5\r\n", "RTSP/1.0 400 Bad Request"},
        {"Content-Length: 5\r\ncontent-length: 7\r\n", "RTSP/1.0 400 Bad Request"},
        {"Content-Length: x1\r\n", "RTSP/1.0 400 Bad Request"},
        {"Content-Length: 18446744073709551616\r\n", "RTSP/1.0 413 Request Entity Too Large"},
        {"Content-Length: 5000\r\n", "RTSP/1.0 413 Request Entity Too Large"},
    };
    for (const auto& r : refused) {
        RtspClient c(port);
        const std::string reply = c.Request(Req("DESCRIBE", Url(), 3, r.headers) + "body!");
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), r.answer) << r.headers;
        EXPECT_NE(reply.find("\r\nCSeq: 3\r\n"), std::string::npos) << reply;
        char byte;
        EXPECT_EQ(tarvo::net::WaitReadable(c.fd(), kPeerWaitMs), 1);
        EXPECT_EQ(::recv(c.fd(), &byte, 1, 0), 0) << "the connection ends: " << r.headers;
    }
}

// True when the server ends the connection (closed or reset) within a
// peer's wait, with nothing sent before.
bool EndedWithoutAnswer(int fd)
{
    if (tarvo::net::WaitReadable(fd, kPeerWaitMs) != 1)
        return false;
    char byte;
    return ::recv(fd, &byte, 1, 0) <= 0;
}

// One host opens connection after connection, each with one request
// (OPTIONS, or DESCRIBE and SETUP) and then silent: it holds no more than
// its limit per address; once the server is full a new client from any
// address takes the place of the session idle longest, whatever that one
// sent; and a replay set up but never played ends after its limit.
TEST_F(VaultRtsp, OneHostCannotShutOutTheOthers)
{
    Record({kSeconds, kFps, 160, 120, false, 255});
    server.StopService();
    server.Impl()->limits().maxSessions = 8;
    server.SetAddressLimit(5);
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    port = server.Impl()->ListenPort();
    const std::string url = Url();

    constexpr uint32_t kHostile = 0x7F000002, kOther = 0x7F000003;
    std::vector<std::unique_ptr<RtspClient>> hostile;
    for (int i = 0; i < 5; ++i) {
        hostile.push_back(std::make_unique<RtspClient>(port, kHostile));
        ASSERT_NE(hostile.back()->Request(Req("OPTIONS", url, 1)).find("RTSP/1.0 200 OK"), std::string::npos) << i;
    }
    RtspClient overLimit(port, kHostile);
    ::send(overLimit.fd(), Req("OPTIONS", url, 1).data(), Req("OPTIONS", url, 1).size(), MSG_NOSIGNAL);
    EXPECT_TRUE(EndedWithoutAnswer(overLimit.fd())) << "the sixth of one address is refused";
    EXPECT_EQ(server.Impl()->AddressSessions(kHostile), 5);

    // Another host sets up replays and stays silent too: three fill the
    // server, the fourth takes the place of the hostile one idle longest.
    std::vector<std::unique_ptr<RtspClient>> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(std::make_unique<RtspClient>(port, kOther));
        RtspClient& c = *others.back();
        ASSERT_NE(c.Request(Req("DESCRIBE", url, 1, "Accept: application/sdp\r\n")).find("200 OK"), std::string::npos);
        ASSERT_NE(c.Request(Req("SETUP", url + "/track1", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
                      .find("200 OK"),
                  std::string::npos)
            << i;
    }
    EXPECT_TRUE(EndedWithoutAnswer(hostile[0]->fd())) << "idle longest";
    for (size_t i = 1; i < hostile.size(); ++i)
        EXPECT_EQ(tarvo::net::WaitReadable(hostile[i]->fd(), 0), 0) << i;

    // A player from a third address plays while the server is full: it
    // takes the place of the next one idle longest and streams.
    RtspClient player(port);
    ASSERT_NE(player.Request(Req("DESCRIBE", url, 1, "Accept: application/sdp\r\n")).find("200 OK"), std::string::npos);
    ASSERT_NE(player.Request(Req("SETUP", url + "/track1", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"))
                  .find("200 OK"),
              std::string::npos);
    ASSERT_NE(player.Request(Req("PLAY", url, 3, "Session: 1\r\n")).find("200 OK"), std::string::npos);
    EXPECT_TRUE(player.Receives({{0, 10}}));
    EXPECT_TRUE(EndedWithoutAnswer(hostile[1]->fd()));
}

TEST_F(VaultRtsp, ASessionThatNeverPlaysEndsAfterItsLimit)
{
    Record({kSeconds, kFps, 160, 120, false, 255});
    server.StopService();
    server.Impl()->limits().unplayedTimeoutMs = 1000;
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    port = server.Impl()->ListenPort();
    const std::string url = Url();
    const std::string describe = Req("DESCRIBE", url, 1, "Accept: application/sdp\r\n");
    const std::string setup = Req("SETUP", url + "/track1", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");

    // The player sends its requests at once: it plays well within the limit.
    RtspClient player(port);
    ASSERT_NE(player.Request(describe + setup + Req("PLAY", url, 3, "Session: 1\r\n")).find("200 OK"),
              std::string::npos);
    ASSERT_NE(player.Request("").find("CSeq: 2"), std::string::npos);
    ASSERT_NE(player.Request("").find("CSeq: 3"), std::string::npos);
    RtspClient asked(port), setUp(port);
    ASSERT_NE(asked.Request(Req("OPTIONS", url, 1)).find("200 OK"), std::string::npos);
    ASSERT_NE(setUp.Request(describe + setup).find("200 OK"), std::string::npos);
    ASSERT_NE(setUp.Request("").find("CSeq: 2"), std::string::npos);
    EXPECT_TRUE(EndedWithoutAnswer(asked.fd()));
    EXPECT_TRUE(EndedWithoutAnswer(setUp.fd()));
    // The one that plays goes on past that limit, to the end of the file.
    EXPECT_TRUE(player.Receives({{0, kSeconds * kFps * 2 / 3}}));
    EXPECT_TRUE(player.Drains(300));
    EXPECT_EQ(tarvo::net::WaitReadable(player.fd(), 0), 0) << "the played replay stays open";
}

}  // namespace
