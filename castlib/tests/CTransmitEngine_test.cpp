// The relay end to end: the GStreamer RTSP server behind a test camera as
// the device, real players (ffprobe, GStreamer's rtspsrc) as viewers.

#include "castlib/AddressConnections.h"
#include "castlib/CTransmitEngine.h"
#include "castlib/tests/TestDevice.h"
#include "castlib/tests/TestHost.h"
#include "rtspserver/RtspTestServer.h"
#include "support/CaptureProgram.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include "castlib/NetUtil.h"
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace castlib {
namespace {

using tarvo::testsupport::CaptureProgram;
using tarvo::testsupport::ConnectLoopback;
using tarvo::testsupport::PeerProcess;
using tarvo::testsupport::ProgramOutput;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::ReadText;
using tarvo::testsupport::Redirect;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;
using testing::Notification;

CTransmitEngine::Timing ShortTiming()
{
    CTransmitEngine::Timing t;
    t.pendingLifeMs = 1000;
    t.source.noViewerMs = 1000;
    t.source.startSpacingMs = 300;
    t.source.startAttempts = 2;
    t.viewer.requestWaitMs = 2000;
    t.viewer.sendTimeoutMs = 1500;
    t.talk.answerTimeoutMs = 1000;
    return t;
}

std::string Recv(int fd, int timeout_ms, size_t want = 1)
{
    std::string text;
    char buf[65536];
    while (text.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1)
            break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
    }
    return text;
}

// True when the peer closes fd within the time; what arrives before is read
// and dropped.
bool Closed(int fd, int timeout_ms)
{
    uint64_t deadline = TickMs() + uint64_t(timeout_ms);
    char buf[65536];
    for (uint64_t now = TickMs(); now < deadline; now = TickMs()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(deadline - now)) != 1)
            return false;
        if (recv(fd, buf, sizeof buf, 0) <= 0)
            return true;
    }
    return false;
}

// A scripted RTSP viewer on a raw socket.
struct RawViewer {
    int fd = -1;
    std::string buffer;
    // from: the address it connects from (host byte order), as another host would.
    explicit RawViewer(uint16_t port, uint32_t from = INADDR_LOOPBACK) : fd(ConnectLoopback(port, from)) {}
    ~RawViewer()
    {
        if (fd >= 0)
            close(fd);
    }
    // Sends a request and returns the whole answer (header and body); empty
    // when none came within the time.
    std::string Ask(const std::string& request, int timeout_ms = tarvo::testsupport::kPeerWaitMs)
    {
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        uint64_t deadline = TickMs() + uint64_t(timeout_ms);
        for (;;) {
            size_t head = buffer.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t length = 0;
                size_t cl = buffer.find("Content-Length: ");
                if (cl != std::string::npos && cl < head)
                    length = strtoul(buffer.c_str() + cl + 16, nullptr, 10);
                if (buffer.size() >= head + 4 + length) {
                    std::string answer = buffer.substr(0, head + 4 + length);
                    buffer.erase(0, head + 4 + length);
                    return answer;
                }
            }
            uint64_t now = TickMs();
            if (now >= deadline)
                return {};
            std::string more = Recv(fd, int(deadline - now));
            if (more.empty())
                return {};
            buffer += more;
        }
    }
    // OPTIONS, DESCRIBE, SETUP and PLAY of source id; the session text.
    std::string Play(int sourceId)
    {
        std::string url = "rtsp://127.0.0.1/" + std::to_string(sourceId);
        if (Ask("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n").find("200 OK") ==
            std::string::npos)
            return {};
        std::string setup = Ask("SETUP " + url + "/trackID=0 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
        size_t at = setup.find("Session: ");
        if (at == std::string::npos)
            return {};
        Ask("PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + setup.substr(at + 9, 8) + "\r\n\r\n");
        return setup.substr(at + 9, 8);
    }
};

class RelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_gst = new rtspserver::RtspTestServer();
        ASSERT_TRUE(s_gst->Start());
    }
    static void TearDownTestSuite()
    {
        delete s_gst;
        s_gst = nullptr;
    }

    void SetUp() override { StartRelay({}); }

    void StartRelay(testing::TestDevice::Options options, const CTransmitEngine::Timing& timing = ShortTiming())
    {
        engine.reset();
        device = std::make_unique<testing::TestDevice>(
            s_gst->Port(),
            std::map<int, std::string>{{1, "/h264"}, {2, "/h264-inband"}, {3, "/h264-small"}, {4, "/h265"}, {5, "/h264-alaw"}},
            options);
        for (int ch = 1; ch <= 5; ++ch)
            host.AddSource(ch * 10, {device->Port(), ch});
        engine = std::make_unique<CTransmitEngine>(timing);
        TransmitServerParam param{};
        strcpy(param.address, "127.0.0.1");
        ASSERT_EQ(engine->Run(param), 0);
    }

    std::string Url(int sourceId) const
    {
        return "rtsp://127.0.0.1:" + std::to_string(engine->Port()) + "/" + std::to_string(sourceId);
    }

    // Frames ffprobe decodes in about two seconds of the stream, with its codec.
    std::pair<std::string, int> Probe(int sourceId)
    {
        const ProgramOutput run =
            CaptureProgram({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-count_frames", "-read_intervals",
                            "%+2", "-select_streams", "v:0", "-show_entries", "stream=codec_name,nb_read_frames", "-of",
                            "default=nw=1", Url(sourceId)});
        const std::string& text = run.out;
        if (run.status != 0)
            return {"", -1};
        std::string codec;
        int frames = 0;
        size_t at = text.find("codec_name=");
        if (at != std::string::npos)
            codec = text.substr(at + 11, text.find('\n', at) - at - 11);
        at = text.find("nb_read_frames=");
        if (at != std::string::npos)
            frames = atoi(text.c_str() + at + 15);
        return {codec, frames};
    }

    // Answers the relay's 1536 and 1526 as a host does.
    void AnswerHost()
    {
        for (const auto& n : host.Notifications()) {
            if (n.message == WM_CLIENT_ENDED && handled.insert(n.wParam).second) {
                if (n.lParam != -1)
                    engine->Sources()->DetachViewer(int(n.lParam), engine->Clients()->Find(n.wParam).get());
                engine->Clients()->StopClient(n.wParam);
            }
        }
    }

    static rtspserver::RtspTestServer* s_gst;
    testing::TestHost host;
    std::unique_ptr<testing::TestDevice> device;
    std::unique_ptr<CTransmitEngine> engine;
    std::set<uintptr_t> handled;
};

rtspserver::RtspTestServer* RelayTest::s_gst = nullptr;

TEST_F(RelayTest, FfprobeDecodesEveryPacketisationOfTheRelayedStream)
{
    struct Case {
        int sourceId;
        const char* codec;
    } cases[] = {{10, "h264"}, {20, "h264"}, {30, "h264"}, {40, "hevc"}, {50, "h264"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceId);
        auto [codec, frames] = Probe(c.sourceId);
        EXPECT_EQ(codec, c.codec);
        EXPECT_GT(frames, 20);
    }
    EXPECT_EQ(device->Pulls(), 5);
}


TEST_F(RelayTest, ManyRealViewersShareOnePull)
{
    std::vector<std::thread> viewers;
    std::atomic<int> decoded{0};
    for (int i = 0; i < 3; ++i)
        viewers.emplace_back([&] {
            if (Probe(10).second > 20)
                ++decoded;
        });
    viewers.emplace_back([&] {
        int rc = RunProgram({"timeout", "20", "gst-launch-1.0", "-q", "rtspsrc", "location=" + Url(10),
                             "protocols=tcp", "!", "rtph264depay", "!", "h264parse", "!", "avdec_h264", "!",
                             "identity", "eos-after=40", "!", "fakesink"});
        if (rc == 0)
            ++decoded;
    });
    for (auto& t : viewers)
        t.join();
    EXPECT_EQ(decoded.load(), 4);
    EXPECT_EQ(device->Pulls(), 1);
    EXPECT_EQ(device->Logins(), 1);
    EXPECT_EQ(host.Count(WM_SOURCE_OPENED), 1);
    EXPECT_EQ(host.Count(WM_CLIENT_STARTED), 4);
}

TEST_F(RelayTest, SourceEndsAfterItsLastViewerLeaves)
{
    EXPECT_GT(Probe(10).second, 20);
    // The source ends even before the host has released the viewer.
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_SOURCE_CLOSED) == 1; }, 8000));
    AnswerHost();
    for (const auto& n : host.Notifications())
        if (n.message == WM_SOURCE_CLOSED) {
            EXPECT_EQ(n.wParam, 10u);
            EXPECT_EQ(n.lParam, SOURCE_RTSP_TCP::kEndNoViewer);
        }
    EXPECT_EQ(host.Count(WM_CLIENT_ENDED), 1);
    EXPECT_EQ(engine->Sources()->StopSource(10), 0);
    EXPECT_EQ(engine->Sources()->Count(), 0);
    // A new viewer pulls the stream again.
    EXPECT_GT(Probe(10).second, 20);
    EXPECT_EQ(device->Pulls(), 2);
}

TEST_F(RelayTest, LimitEvictsTheOldestAndStoppingASourceCutsItsViewers)
{
    // One viewer after the other, each announced before the next comes, so
    // that the announcements are in the order the viewers came.
    std::vector<std::unique_ptr<RawViewer>> viewers;
    for (int i = 0; i < 3; ++i) {
        viewers.push_back(std::make_unique<RawViewer>(engine->Port()));
        ASSERT_EQ(viewers.back()->Play(10).size(), 8u);
        // Each viewer's session reports its start on its own thread, after
        // its answer: the next viewer comes once it has, so that the
        // reports come in the order the viewers did.
        ASSERT_TRUE(WaitFor([&] { return host.Count(WM_CLIENT_STARTED) == i + 1; },
                            tarvo::testsupport::kPeerWaitMs));
    }
    std::vector<uintptr_t> handles;
    for (const auto& n : host.Notifications())
        if (n.message == WM_CLIENT_STARTED) {
            EXPECT_EQ(n.lParam, 10);
            handles.push_back(n.wParam);
        }
    EXPECT_EQ(engine->Sources()->SetLimit(10, 1), 0);
    int count = 0;
    EXPECT_EQ(engine->Sources()->GetClientCount(10, count), 0);
    EXPECT_EQ(count, 1);
    std::vector<Notification> ended;
    for (const auto& n : host.Notifications())
        if (n.message == WM_CLIENT_ENDED)
            ended.push_back(n);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].wParam, handles[0]);
    EXPECT_EQ(ended[1].wParam, handles[1]);
    EXPECT_EQ(ended[0].lParam, -1);
    // The source is full for a fourth viewer.
    RawViewer fourth(engine->Port());
    EXPECT_NE(fourth.Ask("DESCRIBE rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n")
                  .find("404"),
              std::string::npos);

    TransmitPeerInfo info = engine->Clients()->Find(handles[2])->GetPeerInfo();
    EXPECT_EQ(info.address, 0x7F000001u);
    EXPECT_EQ(info.sourceId, 10);
    // Stopping the source ends its last viewer, which announces itself.
    auto endedCount = [&](uintptr_t handle) {
        int n = 0;
        for (const auto& e : host.Notifications())
            n += e.message == WM_CLIENT_ENDED && e.wParam == handle;
        return n;
    };
    EXPECT_EQ(engine->Sources()->StopSource(10), 0);
    EXPECT_TRUE(WaitFor([&] { return endedCount(handles[2]) == 1; }, kPeerWaitMs));
    EXPECT_TRUE(Closed(viewers[2]->fd, kPeerWaitMs));
    // A host's own stop of a session posts nothing.
    int before = host.Count(WM_CLIENT_ENDED);
    EXPECT_TRUE(engine->Clients()->StopClient(handles[2]));
    EXPECT_EQ(host.Count(WM_CLIENT_ENDED), before);
    EXPECT_EQ(host.Count(WM_SOURCE_CLOSED), 0);
}

// The host hears of a source (1524) only after it plays, so the limit it
// sets then comes too late: each source starts with the engine's limit, and
// viewers that come together cannot pass it either.
TEST_F(RelayTest, ViewerLimitHoldsFromTheFirstViewer)
{
    engine->SetDefaultViewerLimit(2);
    // Four viewers at once on a source that is not open yet: two stream.
    std::vector<std::unique_ptr<RawViewer>> together;
    for (int i = 0; i < 4; ++i)
        together.push_back(std::make_unique<RawViewer>(engine->Port()));
    std::atomic<int> ready{0};
    std::vector<std::string> sessions(together.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < together.size(); ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < int(together.size()))
                std::this_thread::yield();
            sessions[i] = together[i]->Play(10);
        });
    for (auto& t : threads)
        t.join();
    int streaming = 0;
    for (size_t i = 0; i < together.size(); ++i)
        streaming += sessions[i].size() == 8 && !Closed(together[i]->fd, 1000);
    EXPECT_EQ(streaming, 2);
    int count = 0;
    EXPECT_EQ(engine->Sources()->GetClientCount(10, count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(host.Count(WM_CLIENT_STARTED), 2);
    // A real player is refused while the source is full, and served once a
    // place is free.
    EXPECT_LE(Probe(10).second, 0);
    const auto leaving = std::find_if(sessions.begin(), sessions.end(), [](const auto& s) { return s.size() == 8; });
    together[size_t(leaving - sessions.begin())].reset();
    ASSERT_TRUE(WaitFor(
        [&] {
            AnswerHost();
            return engine->Sources()->GetClientCount(10, count) == 0 && count == 1;
        },
        tarvo::testsupport::kPeerWaitMs));
    EXPECT_GT(Probe(10).second, 20);

    // One after another within the first second of another source.
    RawViewer first(engine->Port()), second(engine->Port()), third(engine->Port());
    EXPECT_EQ(first.Play(20).size(), 8u);
    EXPECT_EQ(second.Play(20).size(), 8u);
    const std::string refused = third.Play(20);
    EXPECT_TRUE(refused.empty() || Closed(third.fd, tarvo::testsupport::kPeerWaitMs)) << refused;
    EXPECT_EQ(engine->Sources()->GetClientCount(20, count), 0);
    EXPECT_EQ(count, 2);
    // The places went to the two told first that they play.
    EXPECT_FALSE(Closed(first.fd, 1000));
    EXPECT_FALSE(Closed(second.fd, 1000));
}

// ffprobe asks OPTIONS with its Session every two seconds while it reads
// (its keep-alive), and the plain "ffprobe -i" ends with TEARDOWN once it
// has probed the stream. Two that read on past their keep-alives hold a
// source limited to two viewers, a third is refused meanwhile, and each of
// the two is announced ended once, when it has gone.
TEST_F(RelayTest, FfprobeViewersKeepTheirPlacesThroughTheirKeepAlives)
{
    engine->SetDefaultViewerLimit(2);
    // Each prints the time stamp of every packet it reads, for longer than the test runs.
    std::vector<std::unique_ptr<PeerProcess>> readers;
    for (int i = 0; i < 2; ++i)
        readers.push_back(std::make_unique<PeerProcess>(std::vector<std::string>{
            "ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-read_intervals", "%+120", "-select_streams", "v:0",
            "-show_entries", "packet=pts_time", "-of", "csv=p=0", Url(10)}));
    // Five seconds of the stream each: at least four since its PLAY (it
    // starts at the newest key picture), past two keep-alives.
    for (auto& reader : readers) {
        double first = -1, last = -1;
        while (last - first < 5) {
            const auto line = reader->NextLine();
            ASSERT_TRUE(line) << reader->Output();
            last = atof(line->c_str());
            if (first < 0)
                first = last;
        }
    }
    std::vector<uintptr_t> reading;
    for (const auto& n : host.Notifications())
        if (n.message == WM_CLIENT_STARTED)
            reading.push_back(n.wParam);
    ASSERT_EQ(reading.size(), 2u);
    EXPECT_EQ(host.Count(WM_CLIENT_ENDED), 0);
    int count = 0;
    EXPECT_EQ(engine->Sources()->GetClientCount(10, count), 0);
    EXPECT_EQ(count, 2);

    EXPECT_LE(Probe(10).second, 0) << "a third viewer is refused";
    for (auto& reader : readers)
        EXPECT_FALSE(reader->Ended()) << reader->Output();
    EXPECT_EQ(engine->Sources()->GetClientCount(10, count), 0);
    EXPECT_EQ(count, 2);
    const auto endedOf = [&](uintptr_t handle) {
        std::vector<intptr_t> sources;
        for (const auto& n : host.Notifications())
            if (n.message == WM_CLIENT_ENDED && n.wParam == handle)
                sources.push_back(n.lParam);
        return sources;
    };
    for (uintptr_t handle : reading)
        EXPECT_TRUE(endedOf(handle).empty());
    AnswerHost();  // the third's session, ended after its 404

    for (auto& reader : readers)
        reader->Stop();
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_SOURCE_CLOSED) == 1; }, tarvo::testsupport::kPeerWaitMs));
    for (uintptr_t handle : reading)
        EXPECT_EQ(endedOf(handle), std::vector<intptr_t>{10});
}

TEST_F(RelayTest, SilentCrowdDoesNotStarveANewViewer)
{
    // A crowd of silent connections delays no new one. The crowd is dropped
    // only after longer than the test waits for the answer: the new viewer
    // is answered while every silent connection is still there.
    CTransmitEngine::Timing timing = ShortTiming();
    timing.viewer.requestWaitMs = 10 * tarvo::testsupport::kPeerWaitMs;
    StartRelay({}, timing);
    std::vector<int> crowd;
    for (int i = 0; i < 200; ++i)
        crowd.push_back(ConnectLoopback(engine->Port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawViewer v(engine->Port());
    std::string answer = v.Ask("OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    EXPECT_NE(answer.find("200 OK"), std::string::npos);
    for (int fd : crowd)
        close(fd);
}

// The engine's side of a loopback connection to port, from the system's
// table of TCP sockets: the listener's queue of connections not yet
// accepted, and whether the connection from local port `from` is open.
struct PortSide {
    int acceptQueue = -1;  // -1: no listener
    bool open = false;
};

PortSide ReadPortSide(uint16_t port, uint16_t from)
{
    PortSide side;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        unsigned localPort = 0, remotePort = 0, state = 0, received = 0;
        if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%x %x %*x:%x", &localPort, &remotePort, &state, &received) != 4 ||
            localPort != port)
            continue;
        if (state == 0x0A)  // listening: its receive queue is its accept queue
            side.acceptQueue = int(received);
        else if (state == 0x01 && remotePort == from)
            side.open = true;
    }
    return side;
}

uint16_t LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// True when the peer has reset or closed fd; reads nothing.
bool Ended(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A relay with room for a few connections at once; a silent connection
// stays until room is made with it.
class FullRelayTest : public RelayTest {
protected:
    static constexpr int kMost = 4;
    void SetUp() override
    {
        CTransmitEngine::Timing timing = ShortTiming();
        timing.mostConnections = kMost;
        timing.pendingLifeMs = 10 * tarvo::testsupport::kPeerWaitMs;
        timing.viewer.requestWaitMs = 10 * tarvo::testsupport::kPeerWaitMs;
        StartRelay({}, timing);
    }
    void TearDown() override
    {
        host.ReleaseAccountQueries();
        for (int fd : held)
            close(fd);
    }
    static int Total() { return AddressConnections::Instance().Total(); }
    int Connect()
    {
        held.push_back(ConnectLoopback(engine->Port()));
        return held.back();
    }
    // Fills the relay with silent connections and, while the dispatcher is
    // busy (a host slow to answer an account command), floods it with more,
    // until as many shut down for room as may be are still to be closed.
    // Then connects a new one, and returns it once the engine has taken it
    // (accepted or refused), with the dispatcher still busy.
    std::unique_ptr<RawViewer> FloodWhileTheDispatcherIsBusy()
    {
        constexpr int kMostClosing = 8;  // the engine's own bound
        for (int i = 0; i < kMost - 1; ++i)
            Connect();
        host.HoldAccountQueries();
        const std::string account = "TARVO CMD=GET CHANNEL AUTH=YWRtaW46c2VjcmV0\r\n";
        send(Connect(), account.data(), account.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(host.WaitForHeldQuery(kPeerWaitMs));
        for (int i = 0; i < kMostClosing; ++i)
            Connect();
        EXPECT_TRUE(WaitFor([] { return Total() == kMost + kMostClosing; }, kPeerWaitMs)) << Total();
        auto viewer = std::make_unique<RawViewer>(engine->Port());
        const uint16_t from = LocalPort(viewer->fd);
        EXPECT_TRUE(WaitFor(
            [&] {
                const PortSide side = ReadPortSide(engine->Port(), from);
                return Ended(viewer->fd) || (side.acceptQueue == 0 && side.open);
            },
            kPeerWaitMs));
        return viewer;
    }

    std::vector<int> held;  // closed at the end
};

// Full, a new connection takes the place of the silent one accepted
// first; with none that has said nothing, it is refused at once.
TEST_F(FullRelayTest, ASilentConnectionMakesRoomAndWithoutOneANewOneIsRefused)
{
    const std::string options = "OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    std::vector<std::unique_ptr<RawViewer>> viewers;
    for (int i = 0; i < kMost; ++i) {
        viewers.push_back(std::make_unique<RawViewer>(engine->Port()));
        ASSERT_NE(viewers.back()->Ask(options).find("200 OK"), std::string::npos) << i;
    }
    ASSERT_TRUE(WaitFor([] { return Total() == kMost; }, kPeerWaitMs)) << Total();
    const int refused = Connect();
    EXPECT_TRUE(Closed(refused, kPeerWaitMs)) << "refused when nothing can make room";

    viewers.pop_back();  // its session ends once the host has heard of it
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_CLIENT_ENDED) == 1; }, kPeerWaitMs));
    AnswerHost();
    ASSERT_TRUE(WaitFor([] { return Total() == kMost - 1; }, kPeerWaitMs));
    const int silent = Connect();
    ASSERT_TRUE(WaitFor([] { return Total() == kMost; }, kPeerWaitMs));
    RawViewer admitted(engine->Port());
    EXPECT_NE(admitted.Ask(options).find("200 OK"), std::string::npos);
    EXPECT_TRUE(Closed(silent, kPeerWaitMs)) << "the silent one made room";
}

// Under a flood of silent connections a new one waits for the dispatcher
// to close one of those shut down for room, and is then served: a viewer
// is not reset while a silent connection can make room for it.
TEST_F(FullRelayTest, UnderAFloodANewConnectionWaitsForRoomAndIsServed)
{
    const std::unique_ptr<RawViewer> viewer = FloodWhileTheDispatcherIsBusy();
    host.ReleaseAccountQueries();
    const std::string answer = viewer->Ask("OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    EXPECT_EQ(answer.rfind("RTSP/1.0 200 OK", 0), 0u) << answer;
}

// A new connection waiting for room is refused as soon as the engine
// stops, with the dispatcher still busy.
TEST_F(FullRelayTest, AStopEndsTheWaitForRoom)
{
    const std::unique_ptr<RawViewer> viewer = FloodWhileTheDispatcherIsBusy();
    std::thread stopping([&] { engine->Stop(); });
    EXPECT_TRUE(Closed(viewer->fd, kPeerWaitMs)) << "refused as the engine stops";
    host.ReleaseAccountQueries();
    stopping.join();
}

TEST_F(RelayTest, AcceptFailureDoesNotEndTheListener)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open descriptors (a type check in a thread
    // that starts late reads memory through a pipe), so running out of them
    // makes false reports; the normal build runs this test.
    GTEST_SKIP() << "needs every descriptor, which the sanitizers use too";
#endif
    // Run out of descriptors so that accept fails, then give them back.
    // Only the engine's spare descriptor is left to it meanwhile.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    for (int fd; (fd = dup(0)) >= 0;)
        fillers.push_back(fd);
    close(fillers.back());  // one free: the client's end, not the accepted one
    fillers.pop_back();
    // Refused at once (the spare descriptor takes it), not left waiting in
    // the queue for a descriptor to come free.
    const int refused = ConnectLoopback(engine->Port());
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(Closed(refused, kPeerWaitMs)) << "no answer while out of descriptors";
    close(refused);
    for (int fd : fillers)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    // The listener goes on.
    const int second = ConnectLoopback(engine->Port());
    ASSERT_GE(second, 0);
    std::string options = "OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    send(second, options.data(), options.size(), MSG_NOSIGNAL);
    EXPECT_NE(Recv(second, kPeerWaitMs).find("200 OK"), std::string::npos);
    close(second);
}

// One host holds no more connections than the limit per address, whatever
// they are (silent, viewers before and after PLAY); the next is refused at
// once while other hosts are served, and a place comes back as soon as one
// of its connections has gone.
TEST_F(RelayTest, AnAddressHoldsNoMoreConnectionsThanItsLimit)
{
    constexpr uint32_t kHost = 0x7F000002;  // 127.0.0.2
    engine->SetAddressLimit(3);
    const auto held = [] { return AddressConnections::Instance().Count(kHost); };
    const int silent = ConnectLoopback(engine->Port(), kHost);
    RawViewer asking(engine->Port(), kHost), playing(engine->Port(), kHost);
    EXPECT_NE(asking.Ask("OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n").find("200 OK"), std::string::npos);
    ASSERT_EQ(playing.Play(10).size(), 8u);
    ASSERT_TRUE(WaitFor([&] { return held() == 3; }, tarvo::testsupport::kPeerWaitMs));

    const int refused = ConnectLoopback(engine->Port(), kHost);
    ASSERT_GE(refused, 0);
    send(refused, "OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n", 49, MSG_NOSIGNAL);
    EXPECT_TRUE(Closed(refused, tarvo::testsupport::kPeerWaitMs)) << "refused before a request is read";
    close(refused);
    RawViewer other(engine->Port());  // 127.0.0.1
    EXPECT_EQ(other.Play(10).size(), 8u);
    EXPECT_EQ(held(), 3);

    // Each kind of holder gives its place back when its connection goes.
    struct Leaving {
        const char* what;
        std::function<void()> leave;
    } leaving[] = {
        {"the silent connection", [&] { close(silent); }},
        {"the viewer that streamed", [&] {
             close(playing.fd);
             playing.fd = -1;
             ASSERT_TRUE(WaitFor([&] { return host.Count(WM_CLIENT_ENDED) >= 1; }, tarvo::testsupport::kPeerWaitMs));
             AnswerHost();
         }},
        {"the viewer that asked", [&] {
             close(asking.fd);
             asking.fd = -1;
             ASSERT_TRUE(WaitFor([&] { return host.Count(WM_CLIENT_ENDED) >= 2; }, tarvo::testsupport::kPeerWaitMs));
             AnswerHost();
         }},
    };
    for (int left = 1; const Leaving& l : leaving) {
        SCOPED_TRACE(l.what);
        l.leave();
        ASSERT_TRUE(WaitFor([&] { return held() == 3 - left; }, tarvo::testsupport::kPeerWaitMs));
        ++left;
    }
    RawViewer again(engine->Port(), kHost);
    EXPECT_NE(again.Ask("OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n").find("200 OK"), std::string::npos);

    // No limit: a crowd from one host is taken.
    engine->SetAddressLimit(0);
    std::vector<int> crowd;
    for (int i = 0; i < 20; ++i)
        crowd.push_back(ConnectLoopback(engine->Port(), kHost));
    ASSERT_TRUE(WaitFor([&] { return held() == 21; }, tarvo::testsupport::kPeerWaitMs));
    for (int fd : crowd)
        close(fd);
}

TEST_F(RelayTest, UnknownSourceIsNotFoundWithoutANotification)
{
    RawViewer v(engine->Port());
    std::string answer = v.Ask("DESCRIBE rtsp://127.0.0.1/99 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
    EXPECT_NE(answer.find("404 Not Found"), std::string::npos) << answer;
    EXPECT_EQ(host.Count(WM_SOURCE_OPEN_FAILED), 0);
}

TEST_F(RelayTest, BadConnectionsAreClosed)
{
    struct Case {
        const char* name;
        std::string send;
    } cases[] = {
        {"PLAY first", "PLAY rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n"},
        {"HTTP", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"binary", std::string("\x00\xff\x10\x80", 4)},
        {"oversized request", "OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nX: " + std::string(12000, 'a')},
        {"DESCRIBE without Accept", "DESCRIBE rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\n"},
        {"unknown method", "OPTIONS rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\n\r\nFOO x RTSP/1.0\r\n\r\n"},
        {"silent", ""},
        {"unroutable command", "CMD:PTZ MCTP/1.0\n@77@1@2\nEND\n"},
        {"short MD command", "CMD:MD MCTP/1.0 CS\n@1@10@0@0@0@0@0\nEND\n"},
        {"unknown message session", "CMD:ALIVE MCTP/1.0 CS\n@99999999@1\nEND\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = ConnectLoopback(engine->Port());
        ASSERT_GE(fd, 0);
        send(fd, c.send.data(), c.send.size(), MSG_NOSIGNAL);
        // Whatever answer comes, the connection ends: within the pending
        // life for a silent one, at once for the others.
        uint64_t start = TickMs();
        bool closed = false;
        while (!closed && TickMs() - start < 4000) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {
                char buf[4096];
                closed = recv(fd, buf, sizeof buf, 0) <= 0;
            }
        }
        EXPECT_TRUE(closed);
        close(fd);
    }
    // The relay still serves.
    EXPECT_GT(Probe(10).second, 20);
}

// A request's body goes with it: a DESCRIBE whose body reads like an
// OPTIONS gets one answer, the next request the next; a length that cannot
// be known, or a body past what a request may hold, is refused and ends
// the session.
TEST_F(RelayTest, RequestsAreReadWholeAndUnknowableLengthsRefused)
{
    const std::string url = "rtsp://127.0.0.1/10";
    const std::string inner = "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 7\r\n\r\n";
    {
        RawViewer v(engine->Port());
        const std::string describe = "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n" +
                                     "Content-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner;
        std::string answer = v.Ask(describe);
        EXPECT_EQ(answer.rfind("RTSP/1.0 200 OK\r\nCSeq: 2\r\n", 0), 0u) << answer;
        answer = v.Ask("OPTIONS " + url + " RTSP/1.0\r\nCSeq: 3\r\n\r\n");
        EXPECT_EQ(answer.rfind("RTSP/1.0 200 OK\r\nCSeq: 3\r\n", 0), 0u) << "the body got no answer: " << answer;
    }
    const struct {
        const char* headers;
        const char* status;
    } refused[] = {
        {"Content-Length: 5\r\nContent-Length: 5\r\n", "RTSP/1.0 400 Bad Request"},
        {"Content-Length: 3\r\nContent-Length: 9\r\n", "RTSP/1.0 400 Bad Request"},
        {"Content-Length: -3\r\n", "RTSP/1.0 400 Bad Request"},
        {"Content-Length: 18446744073709551616\r\n", "RTSP/1.0 413 Request Entity Too Large"},
        {"Content-Length: 100000\r\n", "RTSP/1.0 413 Request Entity Too Large"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.headers);
        RawViewer v(engine->Port());
        const std::string answer =
            v.Ask("OPTIONS " + url + " RTSP/1.0\r\nCSeq: 4\r\n" + r.headers + "\r\n" + inner);
        EXPECT_EQ(answer.substr(0, answer.find(" \r\n")), r.status) << answer;
        EXPECT_NE(answer.find("\r\nCSeq: 4\r\n"), std::string::npos) << answer;
        EXPECT_TRUE(Closed(v.fd, tarvo::testsupport::kPeerWaitMs)) << "the session ends";
    }
}

// An audience large enough for several senders, joining while the stream
// runs: every viewer gets every video packet from its first on, in order.
TEST_F(RelayTest, ALargeAudienceGetsEveryPacketInOrder)
{
    constexpr size_t kViewers = 3 * SOURCE_RTSP_TCP::kViewersPerSender + 5;
    std::vector<std::unique_ptr<RawViewer>> viewers;
    for (size_t i = 0; i < kViewers; ++i) {
        viewers.push_back(std::make_unique<RawViewer>(engine->Port()));
        ASSERT_EQ(viewers.back()->Play(10).size(), 8u) << i;
    }
    struct Seen {
        int last = -1;
        int packets = 0;
        int gaps = 0;
    };
    std::vector<Seen> seen(kViewers);
    const auto allRead = [&] {
        for (const Seen& s : seen)
            if (s.packets < 150)
                return false;
        return true;
    };
    for (uint64_t until = TickMs() + tarvo::testsupport::kPeerWaitMs; !allRead() && TickMs() < until;) {
        for (size_t i = 0; i < kViewers; ++i) {
            std::string& in = viewers[i]->buffer;
            char buf[65536];
            for (ssize_t n; (n = recv(viewers[i]->fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                in.append(buf, size_t(n));
            size_t at = 0;
            while (in.size() - at >= 4) {
                ASSERT_EQ(in[at], '$') << "viewer " << i << " lost the framing";
                const size_t length = size_t(uint8_t(in[at + 2])) << 8 | uint8_t(in[at + 3]);
                if (in.size() - at < 4 + length)
                    break;
                if (in[at + 1] == 0 && length >= 12) {
                    const int sequence = uint8_t(in[at + 6]) << 8 | uint8_t(in[at + 7]);
                    Seen& s = seen[i];
                    s.gaps += s.last >= 0 && sequence != ((s.last + 1) & 0xFFFF);
                    s.last = sequence;
                    ++s.packets;
                }
                at += 4 + length;
            }
            in.erase(0, at);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (size_t i = 0; i < kViewers; ++i) {
        EXPECT_GE(seen[i].packets, 150) << "viewer " << i;
        EXPECT_EQ(seen[i].gaps, 0) << "viewer " << i;
    }
    EXPECT_EQ(host.Count(WM_CLIENT_ENDED), 0);
}

TEST_F(RelayTest, SlowViewerIsDroppedWithoutSlowingTheOthers)
{
    int slowFd = -1;
    {
        RawViewer slow(engine->Port());
        int small = 4096;
        setsockopt(slow.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_FALSE(slow.Play(10).empty());
        slowFd = slow.fd;
        slow.fd = -1;  // kept open, never read
    }
    auto [codec, frames] = Probe(10);
    EXPECT_GT(frames, 20);
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_CLIENT_ENDED) >= 2; }, 10000));
    close(slowFd);
}

TEST_F(RelayTest, StoppedSessionsWaitInAPoolOfTenAndServeAgain)
{
    {
        std::vector<std::unique_ptr<RawViewer>> viewers;
        for (int i = 0; i < 11; ++i) {
            viewers.push_back(std::make_unique<RawViewer>(engine->Port()));
            ASSERT_EQ(viewers.back()->Play(10).size(), 8u);
        }
    }
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_CLIENT_ENDED) == 11; }, kPeerWaitMs));
    AnswerHost();
    EXPECT_EQ(engine->Clients()->Count(), 0);
    EXPECT_EQ(engine->Clients()->IdleCount(), 10);  // the eleventh was destroyed
    int count = -1;
    EXPECT_EQ(engine->Sources()->GetClientCount(10, count), 0);
    EXPECT_EQ(count, 0);

    // A pooled session serves the next viewer, of another source, under a
    // new handle.
    EXPECT_GT(Probe(20).second, 20);
    EXPECT_EQ(engine->Clients()->IdleCount(), 9);
    std::vector<uintptr_t> started;
    for (const auto& n : host.Notifications())
        if (n.message == WM_CLIENT_STARTED)
            started.push_back(n.wParam);
    ASSERT_EQ(started.size(), 12u);
    EXPECT_EQ(std::set<uintptr_t>(started.begin(), started.end()).size(), 12u);
    EXPECT_EQ(engine->Sources()->GetClientCount(20, count), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(RelayTest, PooledSessionComesBackToTheSourceItLeft)
{
    // One viewer keeps source 10 playing while another leaves it; the
    // leaver's pooled session then serves a new viewer of the same source,
    // which the source's senders must take up as a viewer again.
    RawViewer keeper(engine->Port());
    ASSERT_FALSE(keeper.Play(10).empty());
    struct Drain {
        int fd;
        std::thread reader{[fd = fd] { Closed(fd, 60000); }};
        ~Drain()
        {
            shutdown(fd, SHUT_RDWR);
            reader.join();
        }
    } drain{keeper.fd};
    {
        RawViewer leaving(engine->Port());
        ASSERT_FALSE(leaving.Play(10).empty());
    }
    ASSERT_TRUE(WaitFor([&] { return host.Count(WM_CLIENT_ENDED) == 1; }, kPeerWaitMs));
    AnswerHost();
    ASSERT_EQ(engine->Clients()->IdleCount(), 1);
    RawViewer back(engine->Port());
    ASSERT_FALSE(back.Play(10).empty());
    EXPECT_EQ(engine->Clients()->IdleCount(), 0);
    const std::string media = back.buffer + Recv(back.fd, tarvo::testsupport::kPeerWaitMs, 4096);
    ASSERT_GE(media.size(), 4096u);
    EXPECT_EQ(media[0], '$');
    EXPECT_EQ(device->Pulls(), 1);
}

TEST_F(RelayTest, MessageConnectionCarriesTheDeviceMessages)
{
    RawViewer v(engine->Port());
    std::string session = v.Play(10);
    ASSERT_EQ(session.size(), 8u);
    int msg = ConnectLoopback(engine->Port());
    std::string alive = "CMD:ALIVE MCTP/1.0 CS\n@" + session + "@1\nEND\n";
    send(msg, alive.data(), alive.size(), MSG_NOSIGNAL);
    std::string answer = Recv(msg, kPeerWaitMs);
    EXPECT_EQ(answer, "CMD ALIVE MCTP/1.0 SC\n@" + std::to_string(atoi(session.c_str())) + "@10@1\nEND\n");
    // A second message connection for the session is refused.
    int second = ConnectLoopback(engine->Port());
    send(second, alive.data(), alive.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(Closed(second, kPeerWaitMs));
    close(second);

    const std::string event = "CMD:MDALARM MCTP/1.0 SC\n@1@1@\nEND\n";
    device->SendEvent(event);
    EXPECT_EQ(Recv(msg, kPeerWaitMs, event.size()), event);
    close(msg);
}

TEST_F(RelayTest, MessageConnectionFromAnotherAddressIsRefused)
{
    RawViewer v(engine->Port());
    std::string session = v.Play(10);
    ASSERT_EQ(session.size(), 8u);
    int msg = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
    ASSERT_EQ(bind(msg, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in relay{};
    relay.sin_family = AF_INET;
    relay.sin_port = htons(engine->Port());
    inet_pton(AF_INET, "127.0.0.1", &relay.sin_addr);
    ASSERT_EQ(connect(msg, reinterpret_cast<sockaddr*>(&relay), sizeof relay), 0);
    std::string alive = "CMD:ALIVE MCTP/1.0 CS\n@" + session + "@1\nEND\n";
    send(msg, alive.data(), alive.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(Closed(msg, kPeerWaitMs));
    close(msg);
}

TEST_F(RelayTest, DeviceCommandsReachTheDeviceWithItsChannel)
{
    RawViewer v(engine->Port());
    ASSERT_FALSE(v.Play(20).empty());
    struct Case {
        std::string command;
        std::string atDevice;
        std::string answer;
    } cases[] = {
        {"CMD:PTZ MCTP/1.0\n@20@1@2\nEND\n", "CMD:PTZ MCTP/1.0\n@2@1@2\nEND\n", "CMD:PTZ MCTP/1.0 SC\n@20@1@OK@\nEND\n"},
        {"CMD:MD MCTP/1.0 CS\n@1@20@0@0@0@0@0@0\nEND\n", "CMD:MD MCTP/1.0 CS\n@1@2@0@0@0@0@0@0\nEND\n",
         "CMD:MD MCTP/1.0 SC\n@1@20@OK@\nEND\n"},
        {"CMD:VCTRL MCTP/1.0 CS\n@1@20@5@6@7@\nEND\n", "CMD:VCTRL MCTP/1.0 CS\n@1@2@5@6@7@\nEND\n",
         "CMD:VCTRL MCTP/1.0 SC\n@1@20@OK@\nEND\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        int fd = ConnectLoopback(engine->Port());
        send(fd, c.command.data(), c.command.size(), MSG_NOSIGNAL);
        EXPECT_EQ(Recv(fd, kPeerWaitMs, c.answer.size()), c.answer);
        close(fd);
        auto commands = device->Commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), c.atDevice);
    }
}

TEST_F(RelayTest, TalkIsRelayedBothWays)
{
    int fd = ConnectLoopback(engine->Port());
    std::string talk = "CMD:TALK MCTP/1.0 CS\n@30@5@\nEND\n";
    send(fd, talk.data(), talk.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Recv(fd, kPeerWaitMs, 22), "CMD:TALK MCTP/1.0 SC\n@7@1@\n");
    ASSERT_FALSE(device->Commands().empty());
    EXPECT_EQ(device->Commands().back(), "CMD:TALK MCTP/1.0 CS\n@3@5@0@\nEND\n");
    // A second talk to the same source is refused.
    int second = ConnectLoopback(engine->Port());
    send(second, talk.data(), talk.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(Closed(second, kPeerWaitMs));
    close(second);
    std::string audio(3000, '\x55');
    send(fd, audio.data(), audio.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Recv(fd, kPeerWaitMs, audio.size()), audio);
    close(fd);
}

TEST_F(RelayTest, TalkToADeviceThatNeverAnswersTimesOut)
{
    testing::TestDevice::Options silent;
    silent.talkSilent = true;
    StartRelay(silent);
    int fd = ConnectLoopback(engine->Port());
    std::string talk = "CMD:TALK MCTP/1.0 CS\n@30@5@\nEND\n";
    send(fd, talk.data(), talk.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(Closed(fd, 4000));
    close(fd);
}

TEST_F(RelayTest, AccountCommandsReachTheHostAndItsRepliesTheClient)
{
    host.channelList.assign(9 + 392, 0);
    host.channelList[0] = 1;
    host.channelList[4] = 1;
    for (size_t i = 8; i < host.channelList.size(); ++i)
        host.channelList[i] = uint8_t(i * 7);
    int fd = ConnectLoopback(engine->Port());
    std::string get = "TARVO CMD=GET CHANNEL AUTH=YWRtaW46c2VjcmV0\r\n";
    send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    std::string reply = Recv(fd, kPeerWaitMs, host.channelList.size());
    EXPECT_EQ(reply, std::string(host.channelList.begin(), host.channelList.end()));
    EXPECT_EQ(host.lastAuth, "admin:secret");
    EXPECT_TRUE(Closed(fd, kPeerWaitMs));
    close(fd);

    host.updateReply.assign(79208, 0);
    host.updateReply[0] = 1;
    host.updateReply[79207] = 0x5A;
    fd = ConnectLoopback(engine->Port());
    std::string update = "TARVO CMD=UPDATE CHANNEL AUTH=YTpi\r\n";
    send(fd, update.data(), update.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Recv(fd, kPeerWaitMs, 10), std::string("200 OK\0\0\0\0", 10));
    int32_t body[3] = {2, 10, 20};
    send(fd, body, sizeof body, MSG_NOSIGNAL);
    reply = Recv(fd, kPeerWaitMs, 79208);
    EXPECT_EQ(reply, std::string(host.updateReply.begin(), host.updateReply.end()));
    EXPECT_EQ(memcmp(host.lastBody.data(), body, sizeof body), 0);
    close(fd);

    fd = ConnectLoopback(engine->Port());
    std::string alarm = "TARVO CMD=ALARMOUT STATE=1\r\nCHANNEL=12\r\n";
    send(fd, alarm.data(), alarm.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Recv(fd, kPeerWaitMs, 10), std::string("200 OK\0\0\0\0", 10));
    EXPECT_EQ(host.lastAlarmState, 1);
    EXPECT_EQ(host.lastAlarmChannel, 12);
    // The connection stays for further commands.
    host.alarmDone = 0;
    std::string off = "TARVO CMD=ALARMOUT STATE=0\r\nCHANNEL=12\r\n";
    send(fd, off.data(), off.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Recv(fd, kPeerWaitMs, 1), "0");
    close(fd);
}

TEST_F(RelayTest, SystemQueryKeyIsAnsweredFromTheHost)
{
    host.SetRelayChannel(3, 30);
    int fd = ConnectLoopback(engine->Port());
    std::string query = "SYSTEM QUERY KEY\nhost:10.0.0.1\nchannel:3\nrtsp port:554\nuser:a\npsw:b\nEND\n";
    send(fd, query.data(), query.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Recv(fd, kPeerWaitMs, 25), "SYSTEM OK\nchannel:30\nEND\n");
    close(fd);
    fd = ConnectLoopback(engine->Port());
    query = "SYSTEM QUERY KEY\nchannel:4\nEND\n";
    send(fd, query.data(), query.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(Closed(fd, kPeerWaitMs));
    close(fd);
}

TEST_F(RelayTest, DeviceRepliesInPiecesAndLongRepliesAreRead)
{
    testing::TestDevice::Options options;
    options.splitReplyMs = 150;
    options.padHeader = "X-Padding: " + std::string(3000, 'p') + "\r\n";
    StartRelay(options);
    EXPECT_GT(Probe(10).second, 20);
}

TEST_F(RelayTest, DeviceThatRefusesTheLoginIsNotServed)
{
    testing::TestDevice::Options options;
    options.loginAccept = 0;
    StartRelay(options);
    RawViewer v(engine->Port());
    std::string answer = v.Ask("DESCRIBE rtsp://127.0.0.1/10 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
    EXPECT_NE(answer.find("404"), std::string::npos) << answer;
    EXPECT_TRUE(WaitFor([&] { return host.Count(WM_SOURCE_CLOSED) == 1; }, kPeerWaitMs));
    EXPECT_EQ(host.Count(WM_SOURCE_OPENED), 0);
}

TEST(RelayDigestTest, DigestChallengeIsAnswered)
{
    rtspserver::RtspServerOptions options;
    options.auth = "digest";
    rtspserver::RtspTestServer gst(options);
    ASSERT_TRUE(gst.Start());
    testing::TestDevice device(gst.Port(), {{1, "/h264"}}, {});
    testing::TestHost host;
    host.AddSource(10, {device.Port(), 1});
    CTransmitEngine engine(ShortTiming());
    TransmitServerParam param{};
    strcpy(param.address, "127.0.0.1");
    ASSERT_EQ(engine.Run(param), 0);
    RawViewer v(engine.Port());
    EXPECT_EQ(v.Play(10).size(), 8u);
    EXPECT_EQ(device.Pulls(), 1);
    host.AddSource(20, {device.Port(), 1, "admin", "wrong"});
    RawViewer refused(engine.Port());
    std::string answer = refused.Ask("DESCRIBE rtsp://127.0.0.1/20 RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
    EXPECT_NE(answer.find("404"), std::string::npos);
}

}  // namespace
}  // namespace castlib
