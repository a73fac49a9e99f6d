// Opens arbitrary bytes as a record file for replay: header, index (from the
// trailer or rebuilt), the parameter sets for the SDP, and every frame.
#include "media/RecordFileReader.h"
#include "vault/vaultlib/CClient.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/RtspReplaySession.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The server, the client and the path are static, so the inputs of one process share them. The
    // process id in the file name keeps fuzzers running side by side from overwriting one
    // another's file.
    static CVaultlib_i server;
    static CClient client(server);
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vault_fuzz_" + std::to_string(::getpid()) + ".h264")).string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    {
        // The -1 stands where a connection's socket would go, as this target has no connection.
        // The SDP is built only from a file that opened.
        RtspReplaySession session(-1, client);
        if (session.OpenReplayFile(path, 0))
            session.BuildSdp();
    }
    devlink::RecordFileReader reader;
    if (reader.Open(path) == devlink::RecordFileReader::OpenResult::kOk) {
        devlink::RecordFrameHeader header;
        std::vector<std::uint8_t> payload;
        // The cap ends the loop whatever the seeks do, even if offsets in the input lead back to
        // the same frame.
        for (int i = 0; i < 10000; ++i) {
            const auto r = reader.ReadFrame(header, payload);
            if (r == devlink::RecordFileReader::ReadResult::kFrame) continue;
            // A damaged frame is skipped by seeking to the next indexed key frame. Other results
            // leave next null and end the loop.
            const devlink::RecordIndexEntry* next =
                r == devlink::RecordFileReader::ReadResult::kDamaged ? reader.KeyFrameAfter(reader.Position()) : nullptr;
            if (!next) break;
            reader.Seek(static_cast<std::uint64_t>(next->offset));
        }
    }
    std::remove(path.c_str());
    return 0;
}
