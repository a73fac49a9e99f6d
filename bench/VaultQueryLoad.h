#pragma once
// The record query load of the record file server benchmarks: a day folder
// of 10,000 small record files (50 devices "dev1" to "dev50", 4 channels, 50
// files each), the engine's own benchmark host that names those devices,
// and the client, which makes one connection per request as the playback
// programs do and reads the reply to its end.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "media/RecordFileFormat.h"
#include "media/RecordFileNames.h"
#include "support/ConnectLoopback.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"

namespace vaultbench {

namespace fs = std::filesystem;

constexpr int kDevices = 50;
constexpr int kChannels = 4;
constexpr int kFilesPerChannel = 50;

// The engine's benchmark host: device ID d * 10 is "dev<d>" for d = 1 to
// kDevices; leaving sessions are removed from `server`.
class QueryHost : public IRecClientLoginCallback {
public:
    void OnClientEvent(void*, const RecClientEvent*) override {}
    void OnClientLeave(void* session, int32_t) override { server->RemoveClient(session); }
    void GetDeviceList(void*, RecDeviceInfo*, int32_t*) override {}
    int GetDeviceName(void*, int32_t id, char16_t* name) override
    {
        const std::string text = "dev" + std::to_string(id / 10);
        for (size_t i = 0; i < text.size(); ++i)
            name[i] = static_cast<char16_t>(text[i]);
        return id >= 10 && id / 10 <= kDevices ? 1 : 0;
    }
    CVaultlib* server = nullptr;
};

// A small finished record file: header, one key frame, trailer.
inline std::string TinyRecord()
{
    std::string bytes(devlink::recordfile::kSignature);
    devlink::RecordFileHeader h;
    h.width = 320;
    h.height = 240;
    const auto hb = h.Encode();
    bytes.append(reinterpret_cast<const char*>(hb.data()), hb.size());
    devlink::RecordFrameHeader f;
    f.type = devlink::recordfile::kKeyFrameType;
    f.length = 8;
    f.timeStamp = 1000;
    const auto fb = f.Encode();
    const uint64_t at = bytes.size();
    bytes.append(reinterpret_cast<const char*>(fb.data()), fb.size());
    bytes.append("\0\0\0\1\x65xyz", 8);
    bytes.append(devlink::recordfile::kIndexBegin);
    devlink::RecordIndexEntry e;
    e.offset = static_cast<int64_t>(at);
    e.timeStamp = 1000;
    const auto eb = e.Encode();
    bytes.append(reinterpret_cast<const char*>(eb.data()), eb.size());
    bytes.append("\1\0\0\0", 4);
    bytes.append(devlink::recordfile::kIndexEnd);
    return bytes;
}

// Writes the day 2026-12-14 into the Normal folder below `drive`.
inline void WriteQueryDay(const fs::path& drive)
{
    const fs::path day = drive / "Record/Normal/2026-12-14";
    fs::create_directories(day);
    const std::string record = TinyRecord();
    for (int d = 1; d <= kDevices; ++d)
        for (int c = 1; c <= kChannels; ++c)
            for (int k = 0; k < kFilesPerChannel; ++k) {
                const int second = k * 1700 + c * 7;
                char name[128];
                std::snprintf(name, sizeof name, "dev%d(10.0.0.%d_554)_%d_2026_12_14_%02d_%02d_%02d.h264", d, d, c,
                              second / 3600, second / 60 % 60, second % 60);
                const fs::path file = day / name;
                std::ofstream(file, std::ios::binary) << record;
                const std::time_t end =
                    devlink::LocalTime(2026, 12, 14, second / 3600, second / 60 % 60, second % 60) + 1500;
                const timespec times[2] = {{end, 0}, {end, 0}};
                ::utimensat(AT_FDCWD, file.c_str(), times, 0);
            }
}

// The record query of the four channels of device `device`.
inline std::string RecordQueryRequest(int device)
{
    const int id = device * 10;
    return "GET /manager?action=recordquery&datestr=2026-12-14&starttime=00:00:00&chan1=" + std::to_string(id + 1) +
           "&chan2=" + std::to_string(id + 2) + "&chan3=" + std::to_string(id + 3) + "&chan4=" +
           std::to_string(id + 4) + "&locktype=alltype&time=1402476336110 HTTP/1.1\r\nHost: x\r\n\r\n";
}

// One request: connect, send, read the reply to the end. Bytes of the reply.
inline size_t Query(uint16_t port, const std::string& request)
{
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return 0;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    size_t total = 0;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        total += static_cast<size_t>(n);
    ::close(fd);
    return total;
}

inline size_t Query(uint16_t port, int device) { return Query(port, RecordQueryRequest(device)); }

}  // namespace vaultbench
