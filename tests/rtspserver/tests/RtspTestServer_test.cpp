#include "rtspserver/RtspTestServer.h"

#include "rtspserver/H264TestFile.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace rtspserver {
namespace {

// Sends OPTIONS to the server and returns its reply ("" when it does not
// listen or does not answer within 2 s).
std::string Options(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string req = "OPTIONS rtsp://127.0.0.1/h264 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        while (reply.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            char buf[512];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

TEST(RtspTestServer, ServesStopsAndRestartsOnTheSamePort)
{
    RtspTestServer server;
    ASSERT_TRUE(server.Start());
    int port = server.Port();
    ASSERT_GT(port, 0);
    EXPECT_NE(Options(port).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_EQ(server.Url("/h264"), "rtsp://127.0.0.1:" + std::to_string(port) + "/h264");

    server.Stop(true);
    EXPECT_FALSE(server.Running());
    EXPECT_EQ(Options(port), "");

    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.Port(), port);
    EXPECT_NE(Options(port).find("RTSP/1.0 200 OK"), std::string::npos);
}

// Reads the first packets of a mount with ffprobe: "codec,width,height" of
// its video and the time stamps of its first packets, one a line.
std::string Probe(const std::string& url, const std::filesystem::path& out)
{
    tarvo::testsupport::Redirect redirect;
    redirect.out = out;
    tarvo::testsupport::RunProgram(
        {"timeout", "10", "ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v",
         "-show_entries", "stream=codec_name,width,height:packet=pts_time", "-of", "csv=p=0",
         "-read_intervals", "%+#12", url},
        redirect);
    return tarvo::testsupport::ReadText(out);
}

// Mounts added by name: a looped file without encoding and aliases of a
// file mount and of a fixed mount, each probed by ffprobe. The file's
// pictures must carry advancing time stamps (1/fps apart).
TEST(RtspTestServer, ServesFileMountsAndAliases)
{
    auto dir = std::filesystem::temp_directory_path() / ("rtsp_file_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    H264TestFile file{.width = 320, .height = 240, .fps = 25, .gop = 10, .kbps = 500, .seconds = 1};
    ASSERT_TRUE(file.Write(dir / "a.h264"));

    RtspServerOptions options;
    options.fileMounts = {{"/file", (dir / "a.h264").string()}};
    options.aliases = {{"/ch0_0.264", "/file"}, {"/ch1_0.264", "/h264"}};
    RtspTestServer server(options);
    ASSERT_TRUE(server.Start());

    struct Case {
        const char* mount;
        bool fromFile;
    };
    for (const Case& c : {Case{"/file", true}, Case{"/ch0_0.264", true}, Case{"/ch1_0.264", false}}) {
        SCOPED_TRACE(c.mount);
        std::string out = Probe(server.Url(c.mount), dir / "probe.txt");
        EXPECT_NE(out.find("h264,320,240"), std::string::npos) << out;
        if (!c.fromFile) continue;
        // The first packet may lack a time stamp; the rest advance by 40 ms.
        std::vector<double> pts;
        size_t at = 0;
        while ((at = out.find('\n', at)) != std::string::npos) {
            ++at;
            if (at < out.size() && out[at] != 'N' && out.find(',', at) > out.find('\n', at))
                pts.push_back(std::atof(out.c_str() + at));
        }
        ASSERT_GE(pts.size(), 6u) << out;
        EXPECT_NEAR(pts.back() - pts[pts.size() - 6], 0.2, 0.001) << out;
    }
    server.Stop();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rtspserver
