// The RTSP session against GStreamer's RTSP server, and against scripted
// loopback peers for malformed replies.

#include "media/CRtspSession.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ClientContext.h"
#include "media/CRTCPInstance.h"
#include "rtspserver/RtspTestServer.h"
#include "support/CaptureProgram.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

void FillContext(ClientContext& c, uint16_t transport, int port, const std::string& path,
                 const std::string& user, const std::string& password)
{
    c.params.transport = transport;
    c.params.deviceKind = DEVICE_OTHER;
    c.params.bufferingDelay = -1;
    c.host = "127.0.0.1";
    c.port = port;
    c.urlPath = path;
    std::snprintf(c.params.user, sizeof c.params.user, "%s", user.c_str());
    std::snprintf(c.params.password, sizeof c.params.password, "%s", password.c_str());
}

// Reads RTP until one video packet arrived, over either transport; its
// payload type, or -1.
int FirstVideoPayloadType(CRtspSession& session, uint16_t transport)
{
    std::vector<uint8_t> buf(65536);
    for (int i = 0; i < 200; ++i) {
        int length = 0;
        if (transport == TRANSPORT_RTSP_TCP) {
            int channel = session.ReadInterleaved(buf.data(), static_cast<int>(buf.size()), &length);
            if (channel < 0) return -1;
            if (channel != 0) continue;
        } else {
            ssize_t n = recv(session.Slot(CRtspSession::kVideo).rtpSocket.get(), buf.data(), buf.size(), 0);
            if (n <= 0) return -1;
            length = static_cast<int>(n);
        }
        if (length >= 12) return buf[1] & 0x7F;
    }
    return -1;
}

void ExpectAllMountsPlay(rtspserver::RtspTestServer& server)
{
    struct Mount {
        const char* path;
        uint8_t videoType;
        size_t parameterSets;
        int rtpType;
    };
    const Mount mounts[] = {{"/h264", 96, 2, 96}, {"/h264-inband", 96, 2, 96}, {"/h265", 98, 3, 96}, {"/mjpeg", 26, 0, 26}};
    for (uint16_t transport : {TRANSPORT_RTSP_TCP, TRANSPORT_RTSP_UDP}) {
        for (const Mount& m : mounts) {
            SCOPED_TRACE(std::string(m.path) + (transport == TRANSPORT_RTSP_TCP ? " tcp" : " udp"));
            ClientContext c;
            FillContext(c, transport, server.Port(), m.path, server.Options().user,
                        server.Options().password);
            CRtspSession session(&c);
            session.SetIoTimeoutMs(tarvo::testsupport::kPeerWaitMs);  // GStreamer answers slowly under load
            ASSERT_EQ(session.Open(), 0);
            ASSERT_EQ(session.Connect(), 1);
            EXPECT_EQ(c.videoPayloadType, m.videoType);
            EXPECT_EQ(c.sourceKind, 255);
            EXPECT_EQ(c.audioType, 255);
            EXPECT_EQ(session.ParameterSets().size(), m.parameterSets);
            if (m.videoType == 96) {
                EXPECT_EQ(c.width, 320);
                EXPECT_EQ(c.height, 240);
            }
            // GStreamer's session identifiers mix cases; the whole token is kept.
            EXPECT_GE(session.SessionId().size(), 8u);
            EXPECT_EQ(session.SessionId().find(';'), std::string::npos);
            EXPECT_EQ(session.SessionTimeoutSeconds(), 60);
            EXPECT_EQ(FirstVideoPayloadType(session, transport), m.rtpType);
            EXPECT_TRUE(session.KeepAlive());
            if (transport == TRANSPORT_RTSP_UDP) {
                EXPECT_TRUE(session.Teardown());
            }
            session.Close();
        }
    }
}

TEST(CRtspSessionPeer, PlaysEveryCodecOverTcpAndUdpWithoutAuthentication)
{
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    ExpectAllMountsPlay(server);

    // An unknown mount is "not found" already on the first DESCRIBE.
    ClientContext c;
    FillContext(c, TRANSPORT_RTSP_TCP, server.Port(), "/nothing", "", "");
    CRtspSession session(&c);
    session.SetIoTimeoutMs(tarvo::testsupport::kPeerWaitMs);  // GStreamer answers slowly under load
    ASSERT_EQ(session.Open(), 0);
    EXPECT_EQ(session.Connect(), -2);
}

TEST(CRtspSessionPeer, ReadsTheAnnouncedSessionTimeOut)
{
    rtspserver::RtspServerOptions options;
    options.sessionTimeoutS = 7;
    rtspserver::RtspTestServer server(options);
    ASSERT_TRUE(server.Start());
    ClientContext c;
    FillContext(c, TRANSPORT_RTSP_UDP, server.Port(), "/mjpeg", "", "");
    CRtspSession session(&c);
    session.SetIoTimeoutMs(tarvo::testsupport::kPeerWaitMs);  // GStreamer answers slowly under load
    ASSERT_EQ(session.Open(), 0);
    ASSERT_EQ(session.Connect(), 1);
    EXPECT_EQ(session.SessionTimeoutSeconds(), 7);
    CRTCPInstance keeper(&session);
    ASSERT_EQ(keeper.Start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    keeper.Stop();
    EXPECT_TRUE(session.Teardown());  // after the keep-alive's unread reply
}

TEST(CRTCPInstance, IntervalIsTwentySecondsOrHalfTheSessionTimeOut)
{
    const int cases[][2] = {{60, 20000}, {30, 15000}, {1, 500}, {0, 20000}, {-5, 20000}, {600, 20000}};
    for (const auto& k : cases) EXPECT_EQ(CRTCPInstance::IntervalMs(k[0]), k[1]) << k[0];
}

class CRtspSessionAuthPeer : public ::testing::TestWithParam<const char*> {};

TEST_P(CRtspSessionAuthPeer, PlaysEveryCodecAndRefusesBadCredentials)
{
    rtspserver::RtspServerOptions options;
    options.auth = GetParam();
    rtspserver::RtspTestServer server(options);
    ASSERT_TRUE(server.Start());
    ExpectAllMountsPlay(server);

    struct Case {
        const char* path;
        const char* password;
        int result;
    };
    for (const Case& k : {Case{"/h264", "wrong", -1}, Case{"/nothing", "secret", -2}}) {
        ClientContext c;
        FillContext(c, TRANSPORT_RTSP_TCP, server.Port(), k.path, "admin", k.password);
        CRtspSession session(&c);
        session.SetIoTimeoutMs(tarvo::testsupport::kPeerWaitMs);  // GStreamer answers slowly under load
        ASSERT_EQ(session.Open(), 0);
        EXPECT_EQ(session.Connect(), k.result) << k.path << " " << k.password;
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, CRtspSessionAuthPeer, ::testing::Values("basic", "digest"));

// The first sequence parameter set of one picture that ffmpeg's x264
// encodes at the given size and profile.
std::string EncodedSps(const char* size, const char* profile)
{
    std::string pixels = std::string(profile) == "high444" ? "yuv444p" : "yuv420p";
    std::string cmd = std::string("ffmpeg -v error -f lavfi -i testsrc=size=") + size +
                      " -frames:v 1 -pix_fmt " + pixels + " -c:v libx264 -profile:v " + profile +
                      " -f h264 -";
    const std::string out = tarvo::testsupport::CaptureShell(cmd).out;
    size_t at = out.find(std::string("\0\0\1\x67", 4));
    if (at == std::string::npos) return {};
    size_t end = out.find(std::string("\0\0\1", 3), at + 4);
    std::string sps = out.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
    while (!sps.empty() && sps.back() == 0) sps.pop_back();
    return sps;
}

TEST(CRtspSessionPeer, ParsesSequenceParameterSetSizesOfX264)
{
    struct Case {
        const char* size;
        const char* profile;
        int width, height;
    };
    const Case cases[] = {{"320x240", "high", 320, 240},
                          {"1920x1080", "high", 1920, 1088},
                          {"176x144", "baseline", 176, 144},
                          {"1280x720", "high444", 1280, 720}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.size) + " " + k.profile);
        std::string sps = EncodedSps(k.size, k.profile);
        ASSERT_FALSE(sps.empty());
        int w = 0, h = 0;
        ASSERT_TRUE(CRtspSession::ParseH264SpsSize(sps, &w, &h));
        EXPECT_EQ(w, k.width);
        EXPECT_EQ(h, k.height);
        // Cut short anywhere, it never reads past its end.
        for (size_t n = 0; n < sps.size(); ++n) {
            CRtspSession::ParseH264SpsSize(sps.substr(0, n), &w, &h);
        }
    }
    int w, h;
    EXPECT_FALSE(CRtspSession::ParseH264SpsSize(std::string("\x68\x01\x02\x03", 4), &w, &h));
}

}  // namespace
}  // namespace devlink
