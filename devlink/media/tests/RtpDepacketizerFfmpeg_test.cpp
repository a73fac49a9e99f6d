// The depacketiser on live streams of GStreamer's RTSP server: the NAL units
// we deliver equal those ffmpeg receives from the same mount at the same
// time; JPEG pictures decode with ffmpeg.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ClientContext.h"
#include "media/CRtspSession.h"
#include "media/RtpDepacketizer.h"
#include "rtspserver/RtspTestServer.h"
#include "support/CaptureProgram.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using Bytes = std::vector<uint8_t>;

// What a shell command line prints on its standard output.
std::string RunCommand(const std::string& command) { return tarvo::testsupport::CaptureShell(command).out; }

// NAL units of an Annex B stream, start codes removed.
std::vector<Bytes> SplitNals(const uint8_t* data, size_t size)
{
    std::vector<Bytes> nals;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && data[end - 1] == 0) --end;
                nals.emplace_back(data + start, data + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos) {
        size_t end = size;
        while (end > start && data[end - 1] == 0) --end;  // trailing zero bytes of the stream
        if (end > start) nals.emplace_back(data + start, data + end);
    }
    return nals;
}

int NalType(const Bytes& nal, bool h265) { return h265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F; }

bool IsParameterSet(int type, bool h265)
{
    return h265 ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
}

bool IsKey(int type, bool h265) { return h265 ? (type >= 19 && type <= 21) : type == 5; }

std::vector<Bytes> WithoutParameterSets(const std::vector<Bytes>& nals, bool h265)
{
    std::vector<Bytes> out;
    for (const Bytes& n : nals)
        if (!n.empty() && !IsParameterSet(NalType(n, h265), h265)) out.push_back(n);
    return out;
}

struct Received {
    std::vector<Bytes> pictures;
    std::vector<RtpFrameInfo> infos;
};

// Plays the mount with our session and depacketiser until `done` is set or
// `wantPictures` pictures arrived (a loaded machine encodes slowly: up to
// the peer wait).
// onPlaying runs once, at the first picture.
Received Receive(const rtspserver::RtspTestServer& server, const char* mount, uint16_t transport,
                 const std::atomic<bool>& done, const std::function<void()>& onPlaying = {},
                 size_t wantPictures = SIZE_MAX)
{
    Received r;
    ClientContext c;
    c.params.transport = transport;
    c.params.deviceKind = DEVICE_OTHER;
    c.host = "127.0.0.1";
    c.port = server.Port();
    c.urlPath = mount;
    CRtspSession session(&c);
    session.SetIoTimeoutMs(tarvo::testsupport::kPeerWaitMs);  // GStreamer answers slowly under load
    EXPECT_EQ(session.Open(), 0);
    EXPECT_EQ(session.Connect(), 1);
    RtpDepacketizer depacketizer(RtpDepacketizer::CodecOfVideoType(c.videoPayloadType),
                                 [&](const RtpFrameInfo& info, uint8_t* p, int n) {
                                     r.pictures.emplace_back(p, p + n);
                                     r.infos.push_back(info);
                                 });
    depacketizer.SetParameterSets(session.ParameterSets());
    std::vector<uint8_t> buf(65536);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(tarvo::testsupport::kPeerWaitMs);
    while (!done && r.pictures.size() < wantPictures && std::chrono::steady_clock::now() < until) {
        int length = 0;
        if (transport == TRANSPORT_RTSP_TCP) {
            int channel = session.ReadInterleaved(buf.data(), static_cast<int>(buf.size()), &length);
            if (channel < 0) break;
            if (channel != 0) continue;
        } else {
            pollfd p{session.Slot(CRtspSession::kVideo).rtpSocket.get(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            ssize_t n = recv(p.fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            length = static_cast<int>(n);
        }
        size_t before = r.pictures.size();
        depacketizer.Depacketize(buf.data(), length);
        // GStreamer 1.22 refuses (503, 455) or even aborts on a second
        // client of a shared stream that is still starting: the second
        // client comes once our first picture is here.
        if (before == 0 && r.pictures.size() == 1 && onPlaying) onPlaying();
    }
    session.Teardown();
    return r;
}

struct Mount {
    const char* path;
    uint16_t transport;
};

void PrintTo(const Mount& m, std::ostream* os)
{
    *os << m.path << (m.transport == TRANSPORT_RTSP_TCP ? " over TCP" : " over UDP");
}

class RtpDepacketizerFfmpeg : public ::testing::TestWithParam<Mount> {};

TEST_P(RtpDepacketizerFfmpeg, DeliversTheNalUnitsFfmpegReceives)
{
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    bool h265 = std::string(GetParam().path).find("h265") != std::string::npos;

    std::atomic<bool> done{false};
    std::string ffmpegOut;
    std::string errors = ::testing::TempDir() + "ffmpeg_errors.txt";
    std::thread ffmpeg;
    Received ours = Receive(server, GetParam().path, GetParam().transport, done, [&] {
        ffmpeg = std::thread([&] {
            // Under load GStreamer's shared media still refuses a client
            // now and then (503): ffmpeg tries again.
            // GStreamer 1.22 also aborts when one shared stream serves both
            // transports, so ffmpeg uses ours.
            std::string transport = GetParam().transport == TRANSPORT_RTSP_TCP ? "tcp" : "udp";
            for (int attempt = 0; attempt < 3 && ffmpegOut.size() < 1000; ++attempt) {
                if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ffmpegOut = RunCommand("ffmpeg -v error -rtsp_transport " + transport + " -i " +
                                       server.Url(GetParam().path) + " -t 2 -c copy -f " +
                                       (h265 ? "hevc" : "h264") + " - 2>" + errors);
            }
            done = true;
        });
    });
    if (ffmpeg.joinable()) ffmpeg.join();

    ASSERT_FALSE(ours.pictures.empty());
    EXPECT_EQ(ours.infos[0].type, 7);
    EXPECT_TRUE(ours.infos[0].firstKeyFrame);
    std::vector<Bytes> oursAll;
    for (const Bytes& picture : ours.pictures) {
        // Every picture is a whole access unit: it starts with a start code.
        ASSERT_GE(picture.size(), 5u);
        EXPECT_EQ(Bytes(picture.begin(), picture.begin() + 4), (Bytes{0, 0, 0, 1}));
        for (Bytes& nal : SplitNals(picture.data(), picture.size())) oursAll.push_back(std::move(nal));
    }
    // Every key picture holds its parameter sets before its key unit.
    for (size_t p = 0; p < ours.pictures.size(); ++p) {
        if (ours.infos[p].type != 7) continue;
        int sets = 0;
        for (const Bytes& nal : SplitNals(ours.pictures[p].data(), ours.pictures[p].size())) {
            int type = NalType(nal, h265);
            if (IsParameterSet(type, h265)) ++sets;
            if (IsKey(type, h265)) break;
        }
        EXPECT_GE(sets, h265 ? 3 : 2) << "key picture " << p;
    }

    std::vector<Bytes> a = WithoutParameterSets(oursAll, h265);
    std::vector<Bytes> b = WithoutParameterSets(
        SplitNals(reinterpret_cast<const uint8_t*>(ffmpegOut.data()), ffmpegOut.size()), h265);
    ASSERT_GT(b.size(), 10u) << "ffmpeg received too little: " << RunCommand("cat " + errors);

    // Align on the first key unit ffmpeg has that we have too.
    size_t i = a.size(), j = 0;
    for (; j < b.size() && i == a.size(); ++j) {
        if (!IsKey(NalType(b[j], h265), h265)) continue;
        for (size_t k = 0; k < a.size(); ++k)
            if (a[k] == b[j]) {
                i = k;
                break;
            }
        if (i != a.size()) break;
    }
    ASSERT_LT(i, a.size()) << "no common key frame";
    size_t compared = 0;
    auto types = [&](const std::vector<Bytes>& v, size_t from) {
        std::string t;
        for (size_t k = from; k < v.size() && k < from + 80; ++k)
            t += std::to_string(NalType(v[k], h265)) + ":" + std::to_string(v[k].size()) + " ";
        return t;
    };
    size_t i0 = i, j0 = j;
    for (; i < a.size() && j < b.size(); ++i, ++j, ++compared)
        ASSERT_EQ(a[i], b[j]) << "unit " << compared << " after the common key frame\nours   "
                              << types(a, i0) << "\nffmpeg " << types(b, j0);
    EXPECT_GE(compared, 20u);
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, RtpDepacketizerFfmpeg,
    ::testing::Values(Mount{"/h264", TRANSPORT_RTSP_TCP}, Mount{"/h264-inband", TRANSPORT_RTSP_TCP},
                      Mount{"/h264-small", TRANSPORT_RTSP_TCP}, Mount{"/h264-small", TRANSPORT_RTSP_UDP},
                      Mount{"/h265", TRANSPORT_RTSP_TCP}, Mount{"/h265", TRANSPORT_RTSP_UDP}),
    [](const ::testing::TestParamInfo<Mount>& param) {
        std::string name = std::string(param.param.path + 1) +
                           (param.param.transport == TRANSPORT_RTSP_TCP ? "_tcp" : "_udp");
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// Our pictures alone, written as a file, decode with ffmpeg without an
// error. GStreamer 1.22 aborts now and then when a second client joins its
// shared in-band H.265 stream, so this mount is checked by decoding.
struct DecodeCase {
    const char* path;
    const char* format;  // ffmpeg's demuxer
    const char* probe;   // codec, width and height as ffprobe prints them
};

class RtpDepacketizerFfmpegDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RtpDepacketizerFfmpegDecode, OurPicturesDecode)
{
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    // A loaded machine encodes slowly: wait for the pictures, not for a time.
    const std::atomic<bool> done{false};
    Received ours = Receive(server, GetParam().path, TRANSPORT_RTSP_UDP, done, {}, 12);
    ASSERT_GE(ours.pictures.size(), 10u);
    std::string format = GetParam().format;
    std::string path = ::testing::TempDir() + "rtp_pictures." + format;
    {
        std::ofstream file(path, std::ios::binary);
        // One JPEG picture, or the whole coded stream.
        size_t count = format == "mjpeg" ? 1 : ours.pictures.size();
        for (size_t i = 0; i < count; ++i) {
            const Bytes& p = ours.pictures[i];
            file.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        }
    }
    EXPECT_EQ(RunCommand("ffprobe -v error -f " + format +
                         " -show_entries stream=codec_name,width,height -of csv=p=0 " + path),
              std::string(GetParam().probe) + "\n");
    EXPECT_EQ(RunCommand("ffmpeg -v error -f " + format + " -i " + path + " -f null - 2>&1"), "");
    std::string frames = RunCommand("ffprobe -v error -f " + format +
                                    " -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + path);
    if (format != "mjpeg") {
        EXPECT_EQ(std::atoi(frames.c_str()), static_cast<int>(ours.pictures.size()));
    }
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Mounts, RtpDepacketizerFfmpegDecode,
                         ::testing::Values(DecodeCase{"/mjpeg", "mjpeg", "mjpeg,320,240"},
                                           DecodeCase{"/h265-inband", "hevc", "hevc,320,240"}),
                         [](const ::testing::TestParamInfo<DecodeCase>& param) {
                             return std::string(param.param.format);
                         });

}  // namespace
}  // namespace devlink
