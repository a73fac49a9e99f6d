// The raw UDP source against a test sender on loopback that shuffles,
// duplicates and drops datagrams; pictures are taken from the video conduit
// and from a record file and checked against what was sent.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <cstring>
#include <random>
#include <thread>

#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "media/CAVSource_UDP.h"
#include "media/RecordFileReader.h"
#include "media/tests/AudioTestEnv.h"
#include "media/tests/MediaPeer.h"
#include "voice/AvcodecVoice.h"

namespace devlink {
namespace {

using namespace devlink::testing;

constexpr uint8_t kKey = 7;

struct Picture {
    uint8_t type = 1;
    Bytes bytes;  // what the source should make of it: start code and payload
};

using Datagram = Bytes;

void PutU32(Datagram& d, size_t at, uint32_t v)
{
    d[at] = uint8_t(v >> 24);
    d[at + 1] = uint8_t(v >> 16);
    d[at + 2] = uint8_t(v >> 8);
    d[at + 3] = uint8_t(v);
}

// Picture n: key frames every `keyEvery`; 1 to 3 fragments.
Picture MakePicture(int n, int keyEvery)
{
    Picture p;
    p.type = n % keyEvery == 0 ? kKey : 1;
    p.bytes = {0, 0, 0, 1};
    const size_t length = 600 + size_t(n * 997) % 5000;
    for (size_t i = 0; i < length; ++i)
        p.bytes.push_back(uint8_t(n * 31 + i * 7));
    return p;
}

// The datagrams of the pictures from sequence number `first`, each picture
// cut into payloads of at most 2000 bytes.
std::vector<Datagram> Datagrams(const std::vector<Picture>& pictures, uint32_t first, uint32_t stream = 9)
{
    std::vector<Datagram> out;
    uint32_t sequence = first;
    for (const Picture& p : pictures) {
        const Bytes payload(p.bytes.begin() + 4, p.bytes.end());
        const size_t parts = (payload.size() + 1999) / 2000;
        for (size_t i = 0; i < parts; ++i) {
            const size_t begin = i * 2000, end = std::min(payload.size(), begin + 2000);
            Datagram d(CAVSource_UDP::kHeaderSize + (end - begin), 0);
            PutU32(d, 4, stream);
            PutU32(d, 12, sequence++);
            d[16] = 0;
            d[17] = 96;
            d[18] = p.type;
            d[19] = parts == 1 ? 0 : i == 0       ? 1
                                 : i + 1 == parts ? 3
                                                  : 2;
            d[21] = 255;
            d[22] = 255;
            PutU32(d, 24, uint32_t(end - begin));
            PutU32(d, 28, 320);
            PutU32(d, 32, 240);
            PutU32(d, 36, 25);
            PutU32(d, 40, 512000);
            std::copy(payload.begin() + long(begin), payload.begin() + long(end), d.begin() + CAVSource_UDP::kHeaderSize);
            out.push_back(std::move(d));
        }
    }
    return out;
}

// A UDP port free on every local address.
int FreePort()
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const int off = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin6_port);
}

class Sender {
public:
    Sender(bool v6, int port) : m_v6(v6)
    {
        m_fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        if (v6) {
            m_to6.sin6_family = AF_INET6;
            m_to6.sin6_addr = in6addr_loopback;
            m_to6.sin6_port = htons(uint16_t(port));
        } else {
            m_to4.sin_family = AF_INET;
            m_to4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            m_to4.sin_port = htons(uint16_t(port));
        }
    }
    ~Sender() { ::close(m_fd); }
    void Send(const Datagram& d) const
    {
        const sockaddr* to = m_v6 ? reinterpret_cast<const sockaddr*>(&m_to6) : reinterpret_cast<const sockaddr*>(&m_to4);
        ::sendto(m_fd, d.data(), d.size(), 0, to, m_v6 ? sizeof m_to6 : sizeof m_to4);
        usleep(200);  // stays within the socket's receive buffer
    }

private:
    bool m_v6;
    int m_fd = -1;
    sockaddr_in m_to4{};
    sockaddr_in6 m_to6{};
};

struct UdpClient {
    ClientContext context;
    CBufferConduit video, audio;
    std::unique_ptr<CAVSource_UDP> source;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20);

    UdpClient(const char* host, int port)
    {
        context.params.transport = TRANSPORT_RAW_UDP;
        context.host = host;
        context.port = port;
        video.Init(4194304, false, 0, true);
        audio.Init(5120, false, 0, true);
        context.videoConduit = &video;
        context.audioConduit = &audio;
        source = std::make_unique<CAVSource_UDP>(context, CAVSource_UDP::Options{false});
    }
    ~UdpClient()
    {
        source->Stop();
        source->Close();
    }
    // The pictures that reach the conduit until none comes for `quietMs`.
    std::vector<Bytes> Pictures(int quietMs = 400)
    {
        std::vector<Bytes> out;
        int left = 0;
        ConduitFrameInfo info;
        for (int n; (n = video.WaitFrame(buffer.data(), uint32_t(buffer.size()), &left, &info, uint32_t(quietMs))) > 0;)
            out.emplace_back(buffer.begin(), buffer.begin() + n);
        return out;
    }
};

std::vector<Bytes> BytesOf(const std::vector<Picture>& pictures, size_t from)
{
    std::vector<Bytes> out;
    for (size_t i = from; i < pictures.size(); ++i)
        out.push_back(pictures[i].bytes);
    return out;
}

TEST(CAVSource_UDP, ReordersDropsDuplicatesAndStartsAtAKeyFrame)
{
    const int port = FreePort();
    UdpClient c("127.0.0.1", port);
    ASSERT_EQ(c.source->Open(), 1);
    ScratchDir dir("udp_record");
    const std::string record = (dir / "udp.h264").string();
    ASSERT_EQ(c.source->StartRecord(record.c_str(), 0), 1);
    ASSERT_EQ(c.source->Start(), 0);

    // Two pictures before the first key frame, then key frames every 5.
    std::vector<Picture> pictures;
    for (int n = 0; n < 40; ++n)
        pictures.push_back(MakePicture(n + 3, 5));
    ASSERT_EQ(pictures[2].type, kKey);
    std::vector<Datagram> datagrams = Datagrams(pictures, 1000);

    // In order up to the first key frame's first fragment; the rest in
    // shuffled groups of 12 with some sent twice.
    const size_t start = Datagrams({pictures[0], pictures[1]}, 0).size();
    Sender sender(false, port);
    for (size_t i = 0; i <= start; ++i)
        sender.Send(datagrams[i]);
    std::mt19937 random(7);
    for (size_t at = start + 1; at < datagrams.size(); at += 12) {
        std::vector<Datagram> group(datagrams.begin() + long(at), datagrams.begin() + long(std::min(at + 12, datagrams.size())));
        std::shuffle(group.begin(), group.end(), random);
        for (size_t i = 0; i < group.size(); ++i) {
            sender.Send(group[i]);
            if (i % 3 == 0)
                sender.Send(group[i]);
        }
        sender.Send(datagrams[at - 1]);  // late copy of one already handled
    }
    const std::vector<Bytes> expected = BytesOf(pictures, 2);
    EXPECT_EQ(c.Pictures(), expected);

    // The record holds the same pictures, one frame each, key frames indexed.
    ASSERT_EQ(c.source->StopRecord(), 1);
    RecordFileReader reader;
    ASSERT_EQ(reader.Open(record), RecordFileReader::OpenResult::kOk);
    std::vector<Bytes> recorded;
    RecordFrameHeader h;
    Bytes payload;
    while (reader.ReadFrame(h, payload) == RecordFileReader::ReadResult::kFrame)
        recorded.push_back(payload);
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(reader.Index().size(), 8u);  // pictures 5, 10 .. 40 of MakePicture
}

TEST(CAVSource_UDP, PictureWithALostFragmentIsDroppedAndTheNextKeyFrameResumes)
{
    const int port = FreePort();
    UdpClient c("::1", port);
    ASSERT_EQ(c.source->Open(), 1);
    ASSERT_EQ(c.source->Start(), 0);

    std::vector<Picture> pictures;
    for (int n = 0; n < 220; ++n)
        pictures.push_back(MakePicture(n, 10));
    std::vector<Datagram> datagrams = Datagrams(pictures, 1);
    // Drop the last fragment of picture 3 (it has two).
    const size_t lost = Datagrams({pictures[0], pictures[1], pictures[2]}, 0).size() + 1;
    ASSERT_EQ(datagrams[lost][19], 3);
    Sender sender(true, port);
    for (size_t i = 0; i < datagrams.size(); ++i)
        if (i != lost)
            sender.Send(datagrams[i]);

    const std::vector<Bytes> got = c.Pictures();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::vector<Bytes>(got.begin(), got.begin() + 3), BytesOf({pictures[0], pictures[1], pictures[2]}, 0));
    // Then, after the waiting store gave up, a key frame and everything after it.
    size_t k = 0;
    while (k < pictures.size() && pictures[k].bytes != got[3])
        ++k;
    ASSERT_LT(k, pictures.size());
    EXPECT_GT(k, 3u);
    EXPECT_EQ(pictures[k].type, kKey);
    EXPECT_EQ(std::vector<Bytes>(got.begin() + 3, got.end()), BytesOf(pictures, k));
}

TEST(CAVSource_UDP, OnlyTheConfiguredSenderIsHeard)
{
    const int port = FreePort();
    UdpClient c("::1", port);
    ASSERT_EQ(c.source->Open(), 1);
    ASSERT_EQ(c.source->Start(), 0);
    const std::vector<Picture> pictures = {MakePicture(0, 1), MakePicture(1, 1)};
    const std::vector<Datagram> datagrams = Datagrams(pictures, 1);

    Sender foreign(false, port);  // 127.0.0.1, arriving as ::ffff:127.0.0.1
    for (const Datagram& d : datagrams)
        foreign.Send(d);
    EXPECT_TRUE(c.Pictures(300).empty());

    Sender configured(true, port);
    for (const Datagram& d : datagrams)
        configured.Send(d);
    EXPECT_EQ(c.Pictures(), BytesOf(pictures, 0));
}

TEST(CAVSource_UDP, OpenFailsWithoutItsSocket)
{
    // Another socket holds the port on every address.
    const int port = FreePort();
    const int holder = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const int off = 0;
    setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(uint16_t(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    UdpClient busy("127.0.0.1", port);
    EXPECT_EQ(busy.source->Open(), 0);
    ::close(holder);

    UdpClient unresolved("no-such-host.invalid", port);
    EXPECT_EQ(unresolved.source->Open(), 0);
}

// A replay client of a raw UDP stream plays the stream's audio itself: a
// 500 Hz tone in G.711 A-law is heard while the client's audio is on, and
// nothing once it is off.
TEST(CAVSource_UDP, ReplayAudioIsHeardWhileItIsOn)
{
    std::vector<int16_t> samples(8 * 8000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000 * std::sin(2 * std::numbers::pi * 500.0 * double(i) / 8000));
    Bytes tone(samples.size());
    int encoded = 0;
    ASSERT_EQ(avcodec_Voice_Enc("a", samples.data(), int(samples.size()), tone.data(), int(tone.size()), &encoded), 0);

    testing::DiskAudio disk;  // before the library opens SDL's audio
    DURED_Startup(0, 0, nullptr, 0);
    const int port = FreePort();
    ClientStartParams block;
    std::memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RAW_UDP;
    std::snprintf(block.address, sizeof block.address, "127.0.0.1:%d", port);
    const intptr_t h = DURED_ClientNVRReplay(&block, "20261214100000", 0, 0);
    ASSERT_NE(h, 0);

    // A key frame starts the stream (audio type 1), then 40 ms of A-law per
    // datagram at the pace it plays.
    Sender sender(false, port);
    std::vector<Datagram> key = Datagrams({MakePicture(0, 1)}, 1);
    ASSERT_EQ(key.size(), 1u);
    key[0][22] = 1;
    sender.Send(key[0]);
    std::atomic<bool> sending{true};
    std::thread audio([&] {
        uint32_t sequence = 2;
        for (size_t at = 0; sending && at + 320 <= tone.size(); at += 320) {
            Datagram d(CAVSource_UDP::kHeaderSize + 320, 0);
            PutU32(d, 4, 9);
            PutU32(d, 12, sequence++);
            d[16] = 1;
            d[22] = 1;
            PutU32(d, 24, 320);
            std::copy(tone.begin() + long(at), tone.begin() + long(at + 320), d.begin() + CAVSource_UDP::kHeaderSize);
            sender.Send(d);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });

    EXPECT_EQ(DURED_ClientIsAudioOpen(h), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(testing::Sound(disk.ReadOutput()).empty()) << "nothing is heard while the audio is off";
    EXPECT_EQ(DURED_ClientPlayAudio(h), 1);
    EXPECT_EQ(DURED_ClientIsAudioOpen(h), 1);
    EXPECT_TRUE(testing::WaitFor([&] { return testing::Sound(disk.ReadOutput()).size() >= 12000; }, 6000));
    EXPECT_GT(testing::ToneSnrDb(testing::Sound(disk.ReadOutput()), 500.0, 8000, 800), 25.0);

    EXPECT_EQ(DURED_ClientStopAudio(h), 1);
    EXPECT_EQ(DURED_ClientIsAudioOpen(h), 0);
    size_t heard = 0;
    EXPECT_TRUE(testing::WaitFor(
        [&] {
            const size_t before = testing::Sound(disk.ReadOutput()).size();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            heard = testing::Sound(disk.ReadOutput()).size();
            return heard == before;
        },
        5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(testing::Sound(disk.ReadOutput()).size(), heard) << "the tone still arrives, and is not heard";

    sending = false;
    audio.join();
    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
}

}  // namespace
}  // namespace devlink
