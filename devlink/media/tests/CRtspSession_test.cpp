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
#include "support/WaitFor.h"

namespace devlink {
namespace {

// Plays the mounts of a GStreamer server over TCP and UDP, with and without authentication, and
// checks what the session learned from the SDP and the SETUP reply. A context is filled before its
// session opens and connects, since the session works from it and writes the video type, picture
// size and audio type back into it. One shared routine walks through the mounts, and the tests
// around it vary the server's options, the path or the password. The interval between keep-alives
// is checked as plain arithmetic, with no server.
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
            // Other channels share the connection, for example RTCP on channel 1. They are skipped
            // but still use up one of the 200 tries.
            if (channel != 0) continue;
        } else {
            // Reads the session's own video socket directly, as no receiver is running that would
            // compete for the packets.
            ssize_t n = recv(session.Slot(CRtspSession::kVideo).rtpSocket.get(), buf.data(), buf.size(), 0);
            if (n <= 0) return -1;
            length = static_cast<int>(n);
        }
        // Twelve bytes are the fixed RTP header. The payload type is the low seven bits of its
        // second byte, below the marker bit: 0xE0 on the last packet of a picture gives 96.
        if (length >= 12) return buf[1] & 0x7F;
    }
    return -1;
}

// Logs in with the server's own user and password, so the same routine serves open and protected
// servers. A failed ASSERT leaves this function only; the calling test goes on.
void ExpectAllMountsPlay(rtspserver::RtspTestServer& server)
{
    struct Mount {
        const char* path;
        uint8_t videoType;
        size_t parameterSets;
        int rtpType;
    };
    // Two type columns are needed because the context's value is not always the one on the wire:
    // H.265 is 98 in the context while its packets carry 96. H.264 has two parameter sets, H.265
    // three with its video parameter set, and JPEG none, with the static type 26.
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
            // Over TCP the session is closed without a teardown being checked.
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
    // A missing mount has a result of its own, -2, apart from the 0 for an unusable reply and the
    // -1 for refused credentials.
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
    // Far shorter than the 3500 ms interval that a time-out of 7 seconds gives, so just the
    // keep-alive sent at the start goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    keeper.Stop();
    EXPECT_TRUE(session.Teardown());  // after the keep-alive's unread reply
}

TEST(CRTCPInstance, IntervalIsTwentySecondsOrHalfTheSessionTimeOut)
{
    // Half the time-out in milliseconds, at most 20000: 30 gives 15000, while 60 would give 30000
    // and is capped. Zero and negative time-outs fall back to 20000 rather than to an interval of
    // nothing.
    const int cases[][2] = {{60, 20000}, {30, 15000}, {1, 500}, {0, 20000}, {-5, 20000}, {600, 20000}};
    for (const auto& k : cases) EXPECT_EQ(CRTCPInstance::IntervalMs(k[0]), k[1]) << k[0];
}

// The parameter is the name of the authentication scheme, passed to the server's options as it is.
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
    // The second case has the right password, so it gets past the login and fails on the path
    // instead. Together they show that the two failures stay distinct under either scheme.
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

}  // namespace
}  // namespace devlink
