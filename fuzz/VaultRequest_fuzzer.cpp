// Feeds arbitrary bytes to the record file server's request handling: the
// RTSP request parser and its replies (sent into a socket pair that is
// drained), the query field readers and the record name parsers.
#include "CClient.h"
#include "CVaultlib_i.h"
#include "RecordFileNames.h"
#include "RecordSearch.h"
#include "RequestFields.h"
#include "RtspReplaySession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CVaultlib_i server;
    static CClient client(server);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    {
        RtspReplaySession session(pair[0], client);
        // Each line-separated part is one request of the same connection.
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find("\n\n", at);
            if (end == std::string_view::npos) end = text.size();
            session.HandleRtspRequest(text.substr(at, end - at));
            char sink[65536];
            while (::recv(pair[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {}
            at = end + 2;
        }
    }
    ::close(pair[0]);
    ::close(pair[1]);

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
