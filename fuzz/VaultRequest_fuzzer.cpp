// Arbitrary bytes as the requests of one connection to the record file
// server, split at "\n\n" (line ends in front of a request dropped). Each
// goes to the connection's RTSP replay session as the connection hands it
// over: a DESCRIBE of a replay URL opens the record file its ?stime= and
// ?rid= name first (one made at start: 4 s of channel 1001 of device "cam"
// from 2026-12-14 10:00:00 UTC in the Normal folder, H.264 with G.711), so
// that SETUP, PLAY with its seeks and Scale, PAUSE, GET_PARAMETER and
// TEARDOWN act on a replay that streams. Replies and packets go into a
// loopback TCP connection that is drained. Then the query field readers and
// the record name parsers take the bytes. VaultRequest_fuzzer.dict holds
// the protocol's words.
#include "media/RecordFileNames.h"
#include "media/RecordFileWriter.h"
#include "vault/vaultlib/CClient.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/RequestFields.h"
#include "vault/vaultlib/RtspReplaySession.h"

#include "vault/vaultlib/tests/FakeHost.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int kSeconds = 4;
constexpr int kFps = 25;

// Writes the record file the replay URLs name.
void MakeRecording(const vault::testing::TempRecordRoot& root)
{
    const std::time_t begin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    std::filesystem::create_directories(path.parent_path());
    devlink::RecordFileWriter writer;
    devlink::RecordFileHeader header;
    header.videoType = devlink::kVideoH264;
    header.audioType = 2;
    header.width = 320;
    header.height = 240;
    header.frameRate = kFps;
    if (!writer.Open(path.string()) || !writer.WriteHeader(header))
        std::abort();
    // Parameter sets and slices of the right kinds; their contents are not
    // decoded on this side.
    const vault::testing::Bytes key = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5,
                                       0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80,
                                       0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0xFE, 0xF6, 0xF0};
    vault::testing::Bytes picture = {0, 0, 0, 1, 0x41, 0x9A, 0x24, 0x6C};
    picture.resize(2000, 0x5A);
    vault::testing::Bytes sound = {0, 1, 160, 0};
    sound.resize(4 + 320, 0xFF);
    for (int i = 0; i < kSeconds * kFps; ++i) {
        const uint32_t ts = 1000 + static_cast<uint32_t>(i * 1000 / kFps);
        devlink::RecordFrameHeader ah;
        ah.kind = devlink::RecordFrameHeader::kAudio;
        ah.type = 2;
        ah.timeStamp = ts;
        devlink::RecordFrameHeader vh;
        vh.kind = devlink::RecordFrameHeader::kVideo;
        vh.type = i % kFps == 0 ? devlink::recordfile::kKeyFrameType : 0;
        vh.width = header.width;
        vh.height = header.height;
        vh.timeStamp = ts;
        if (i % kFps == 0)
            writer.AddIndex(ts);
        if (!writer.WriteFrame(ah, sound) || !writer.WriteFrame(vh, i % kFps == 0 ? key : picture))
            std::abort();
    }
    if (writer.Close() != devlink::RecordFileWriter::CloseResult::kComplete)
        std::abort();
    vault::testing::SetModified(path, begin + kSeconds);
}

struct Server {
    // The work folder the record root lives in, removed after it.
    struct WorkFolder {
        ~WorkFolder()
        {
            std::error_code ec;
            std::filesystem::remove_all(vault::testing::WorkDir(), ec);
        }
    } workFolder;
    vault::testing::TempRecordRoot root{"fuzz"};
    vault::testing::FakeHost host;
    CVaultlib_i server;
    CClient client{server};
    int listener = -1;
    sockaddr_in address{};

    Server()
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        MakeRecording(root);
        host.devices = {{1000, 1, "cam"}};
        CVaultlib_i::SetCallback(&host);
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), len) != 0 || ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len) != 0)
            std::abort();
    }

    // A loopback connection: the server's end and the client's.
    bool Connect(int& serverEnd, int& clientEnd) const
    {
        clientEnd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(clientEnd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(clientEnd);
            return false;
        }
        serverEnd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return serverEnd >= 0;
    }
};

void Drain(int fd)
{
    char sink[65536];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Server s;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    int serverEnd = -1, clientEnd = -1;
    if (!s.Connect(serverEnd, clientEnd))
        std::abort();
    {
        auto session = std::make_unique<RtspReplaySession>(serverEnd, s.client);
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find("\n\n", at);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view request = text.substr(at, end - at);
            at = end + 2;
            while (!request.empty() && (request[0] == '\r' || request[0] == '\n'))
                request.remove_prefix(1);
            // As the connection serves a DESCRIBE of a replay: a new
            // session that opens its file, or "404" and the end.
            long channelId = 0;
            if (request.substr(0, 2) == "DE" && vault::ExtractNumberField(request, "replay/", "?", channelId)) {
                session = std::make_unique<RtspReplaySession>(serverEnd, s.client);
                if (!session->OpenReplay(request, channelId)) {
                    session->SendNotFound(request);
                    break;
                }
            }
            session->HandleRtspRequest(request);
            Drain(clientEnd);
        }
        // The client goes away; the session then stops its streamer.
        ::close(clientEnd);
    }
    ::close(serverEnd);

    std::string field;
    long number = 0;
    vault::ExtractTextField(text, "action=", field, "&", 50);
    vault::ExtractNumberField(text, "replay/", "?", number);
    devlink::FolderDate date;
    devlink::ParseDateFolderName(text, date);
    int channel = 0;
    devlink::GetChannelFromFileName(text, channel);
    devlink::MatchDeviceName(text, text.substr(0, size / 2));
    return 0;
}
