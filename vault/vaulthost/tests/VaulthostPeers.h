#pragma once
// The clients of Vaulthost's tests, all real: curl for the HTTP queries,
// ffprobe for an RTSP replay over TCP, and the device library's backup
// download (DURED_ClientNVRReplayStartClip) into an AVI file.

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <sstream>
#include <string>

#include "devlink/devlink.h"
#include "media/RecordFileNames.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace vaulthost::testing {

// The recording that the clients ask for: device "cam" (ID 1000), channel 1,
// three seconds from 2026-12-14 10:00:00, in the Normal folder of drive D.
inline std::time_t RecordingBegin() { return devlink::LocalTime(2026, 12, 14, 10, 0, 0); }

inline bool WriteTheRecording(const vault::testing::TempRecordRoot& root)
{
    const std::time_t begin = RecordingBegin();
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    if (!vault::testing::WriteRecording(path, {3, 25, 320, 240, false, 2}))
        return false;
    vault::testing::SetModified(path, begin + 3);
    return true;
}

inline std::string Stamp(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

// curl's output (reply header and body) of a query; its exit code in *rc.
// Clients that run at once give each its own tag.
inline std::string Curl(const std::string& host, int port, const std::string& query, int* rc = nullptr, int tag = 0)
{
    const auto out = vault::testing::WorkDir() / ("curl_" + std::to_string(port) + "_" + std::to_string(tag) + ".out");
    const int code = vault::testing::Run(
        {"curl", "-s", "-i", "--max-time", "10", "http://" + host + ":" + std::to_string(port) + "/manager?" + query},
        out);
    if (rc)
        *rc = code;
    return vault::testing::ReadText(out);
}

inline std::string RecordQuery()
{
    return "action=recordquery&datestr=2026-12-14&starttime=00:00:00&chan1=1001&chan2=0&chan3=0&chan4=0&"
           "locktype=alltype&time=1402476336110";
}

// The video frames ffprobe reads from a replay of the recording over RTSP
// interleaved in TCP; -1 when ffprobe failed.
inline int ReplayFrames(int port)
{
    const auto out = vault::testing::WorkDir() / ("ffprobe_" + std::to_string(port) + ".out");
    const std::string url =
        "rtsp://127.0.0.1:" + std::to_string(port) + "/replay/1001?stime=" + Stamp(RecordingBegin());
    if (vault::testing::Run({"timeout", "30", "ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-i", url,
                             "-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0"},
                            out) != 0)
        return -1;
    int frames = 0;  // one line per frame (the first without a time: "N/A")
    std::istringstream lines(vault::testing::ReadText(out));
    for (std::string line; std::getline(lines, line);)
        frames += !line.empty();
    return frames;
}

// Downloads the first two seconds of the recording over the backup
// exchange; the clip's last event (CLIP_DONE or a failure), 99 when none
// came within 30 s.
inline int Download(int port, const std::string& user, const std::string& password, const std::string& out)
{
    struct Watch {
        std::mutex lock;
        std::condition_variable changed;
        int result = 99;
    };
    static Watch watch;
    {
        std::lock_guard lock(watch.lock);
        watch.result = 99;
    }
    DURED_SetClipCallback([](intptr_t, int kind, int, intptr_t) {
        if (kind == CLIP_PROGRESS)
            return;
        std::lock_guard lock(watch.lock);
        watch.result = kind;
        watch.changed.notify_all();
    });
    const intptr_t clip =
        DURED_ClientNVRReplayStartClip("127.0.0.1", port, 1001, user.c_str(), password.c_str(), 0,
                                       Stamp(RecordingBegin()).c_str(), Stamp(RecordingBegin() + 2).c_str(),
                                       out.c_str(), 0, 0);
    if (clip == 0)
        return 99;
    int result = 99;
    {
        std::unique_lock lock(watch.lock);
        watch.changed.wait_for(lock, std::chrono::seconds(30), [] { return watch.result != 99; });
        result = watch.result;
    }
    DURED_ClientReplayStopClip(clip);
    return result;
}

}  // namespace vaulthost::testing
