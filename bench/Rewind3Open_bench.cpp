// Opening a day of recordings in Rewind3: a record drive with 10,000 record
// files of one day (device "cam" channels 1 to 4 with 1,400 files each, the
// rest from 11 other devices), written by the record writer.
// - Local query: the hub's QueryLocalDvs for cam's four channels, from the
//   call to the items handed to the time bars, beside GNU find printing the
//   names, birth and modification times of the same date folders. Warm: the
//   file system's caches hold the folders; cold: the drive is an ext4 image
//   mounted again before each run (needs root and loop devices; without them
//   only warm figures are given).
// - Record file server query: QueryRecordServer for the same four channels
//   against Vaultlib in this process, beside curl fetching the same query.
// Ours and the anchor run in turns, the first to go alternating from run to
// run (15 warm runs, 5 cold); each figure is the median of its runs, and
// each goal line gives the runs' ratios (ours over the anchor of the same
// run) as median [min-max]: the local query at most 2 times find, cold and
// warm; the record file server query at most 1.5 times curl's own time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "media/RecordFileFormat.h"
#include "media/RecordFileWriter.h"
#include "paths/Paths.h"
#include "rewind3/PlayerViewHub.h"
#include "rewind3/tests/HubQueries.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/tests/FakeHost.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using rewind3::RecordItem;

constexpr int kChannels = 4;
constexpr int kFilesPerChannel = 1400;
constexpr int kOtherDevices = 11;
constexpr int kFilesPerOtherDevice = 400;  // 5,600 + 4,400 = 10,000
constexpr int kWarmRuns = 15;
constexpr int kColdRuns = 5;

// The forms as the benchmark needs them: the bars keep what they are handed.
class Bars : public rewind3::IChannelForm {
public:
    size_t items = 0;
    void ResetRows() override {}
    void LoadRecordItems(const std::vector<RecordItem>& list) override { items = list.size(); }
    void LoadRows(const std::vector<rewind3::BarRow>& rows) override
    {
        items = 0;
        for (const auto& row : rows)
            items += row.items.size();
    }
    int AdvanceTo(float&, int) override { return 0; }
    int UsedRowCount() const override { return 0; }
    void SelectChannel(int) override {}
    std::vector<RecordItem> CollectClipItems(int, int, std::string&, bool) override { return {}; }
};

class Video : public rewind3::IChnVideoForm {
public:
    void SetLayout(int) override {}
    void SetPlayDate(const rewind3::QueryDateTime&) override {}
    void SetPaneChannels(const std::vector<int>&) override {}
    void SetPlayTime(int) override {}
    void SetPlaying(bool) override {}
    void TogglePause() override {}
    void Step() override {}
    void ToggleAudio() override {}
    void StopAll() override {}
    void StopAllExcept(int) override {}
    int SpeedExponent() const override { return 0; }
    int PaneOfChannel(int) const override { return -1; }
    std::intptr_t PaneHandle(int) const override { return 0; }
    void PlayLocal(const std::string&, int, int) override {}
    void StartReplay(const rewind3::ReplaySource&, int, const std::string&, int) override {}
    void UpdateReplayTime(int, const std::string&) override {}
    void SetClipStart(int) override {}
    void SetClipEnd(int) override {}
    int ClipStart() const override { return 0; }
    int ClipEnd() const override { return 0; }
    bool CaptureSelectedPane(const std::string&) override { return false; }
    void ExportLocalClip(const std::vector<RecordItem>&, const std::string&, const rewind3::QueryDateTime&,
                         const std::string&) override
    {
    }
    void ExportRecorderClip(const std::vector<RecordItem>&, const devicemodel::DeviceRecord&, const std::string&,
                            const rewind3::QueryDateTime&) override
    {
    }
    void ExportServerClip(const rewind3::ReplaySource&, const std::string&, const rewind3::QueryDateTime&) override {}
};

class Host : public playback::IPlayerViewHost {
public:
    void SetClockTimer(unsigned) override {}
    void KillClockTimer() override {}
    std::uint32_t TickCount() const override { return 0; }
    void PostPlayerCommand(int, std::intptr_t) override {}
    void ToggleFullScreen(int) override {}
    void ShowMessage(const playback::PlayerMessage&) override {}
    bool AskClipFolder(std::string&) override { return false; }
};

int Run(std::vector<std::string> args, const fs::path& out = "/dev/null")
{
    tarvo::testsupport::Redirect r;
    r.out = out;
    r.err = "/dev/null";
    return tarvo::testsupport::RunProgram(std::move(args), r);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double TimeIt(const std::function<void()>& f)
{
    const auto t0 = Clock::now();
    f();
    return Ms(Clock::now() - t0);
}

// Both sides' times (ms) and their ratios over runs in turns, the anchor
// first every other run; stops early when a side fails (a time below 0).
struct Turns {
    std::vector<double> ours, anchor, ratios;
};

Turns InTurns(int runs, const std::function<double()>& ours, const std::function<double()>& anchor)
{
    Turns t;
    for (int i = 0; i < runs; ++i) {
        double a = 0, b = 0;
        if (i % 2) {
            b = anchor();
            a = ours();
        } else {
            a = ours();
            b = anchor();
        }
        if (a < 0 || b < 0)
            break;
        t.ours.push_back(a);
        t.anchor.push_back(b);
        t.ratios.push_back(a / b);
    }
    return t;
}

// The record drive: an ext4 image mounted at `mount` when that works, so
// that mounting it again empties its caches; else a plain folder.
struct Drive {
    fs::path image, mount;
    bool loop = false;

    bool Remount() const
    {
        ::sync();
        return Run({"umount", mount.string()}) == 0 && Run({"mount", "-o", "loop", image.string(), mount.string()}) == 0;
    }
    ~Drive()
    {
        if (loop)
            Run({"umount", mount.string()});
    }
};

// A finished record file of one key frame, by the record writer.
std::vector<uint8_t> TinyRecord(const fs::path& scratch)
{
    devlink::RecordFileWriter writer;
    writer.Open(scratch.string());
    devlink::RecordFileHeader header;
    header.width = 320;
    header.height = 240;
    writer.WriteHeader(header);
    devlink::RecordFrameHeader frame;
    frame.type = devlink::recordfile::kKeyFrameType;
    frame.width = 320;
    frame.height = 240;
    frame.timeStamp = 1000;
    const uint8_t payload[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
    writer.AddIndex(frame.timeStamp);
    writer.WriteFrame(frame, payload);
    writer.Close();
    auto bytes = tarvo::testsupport::ReadFile(scratch);
    fs::remove(scratch);
    return bytes;
}

std::time_t Local(int h, int m, int s)
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void WriteDay(const fs::path& drive, const std::vector<uint8_t>& record)
{
    const auto write = [&](const char* folder, const std::string& device, int channel, int second) {
        const fs::path dir = drive / "Record" / folder / "2026-12-14";
        char name[160];
        std::snprintf(name, sizeof name, "%s(10.0.0.5_554)_%d_2026_12_14_%02d_%02d_%02d.h264", device.c_str(), channel,
                      second / 3600, second / 60 % 60, second % 60);
        const fs::path path = dir / name;
        tarvo::testsupport::WriteFile(path, record.data(), record.size());
        const std::time_t end = Local(second / 3600, second / 60 % 60, second % 60) + 55;
        const timespec times[2] = {{end, 0}, {end, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    for (const char* folder : {"Normal", "Alarm", "Motion"}) {
        fs::create_directories(drive / "Record" / folder / "2026-12-14");
        fs::create_directories(drive / "Record" / folder / "2026-12-13");
    }
    for (int c = 1; c <= kChannels; ++c)
        for (int k = 0; k < kFilesPerChannel; ++k)
            write(k % 14 == 0 ? "Alarm" : "Normal", "cam", c, k * 61 + c);
    for (int d = 1; d <= kOtherDevices; ++d)
        for (int k = 0; k < kFilesPerOtherDevice; ++k)
            write(k % 10 == 0 ? "Motion" : "Normal", "dev" + std::to_string(d), 1 + k % 4, k * 210 + d);
}

}  // namespace

int main()
{
    const fs::path base = fs::temp_directory_path() / ("rewind3_open_bench_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "home");
    ::setenv("TARVO_HOME", (base / "home").c_str(), 1);

    Drive drive{base / "drive.img", base / "drive"};
    fs::create_directories(drive.mount);
    drive.loop = ::geteuid() == 0 && Run({"truncate", "-s", "256M", drive.image.string()}) == 0 &&
                 Run({"mkfs.ext4", "-q", "-F", "-N", "32768", drive.image.string()}) == 0 &&
                 Run({"mount", "-o", "loop", drive.image.string(), drive.mount.string()}) == 0;
    tarvo::paths::SetRecordDriveRoot('D', drive.mount);
    WriteDay(drive.mount, TinyRecord(base / "tiny.h264"));

    Video video;
    Bars bars;
    Host host;
    rewind3::PlayerViewHub hub(video, bars, host);
    devicemodel::DeviceRecord cam;
    cam.Type = devicemodel::kDeviceDvs;
    cam.Name = u"cam";
    const rewind3::QueryDateTime day = rewind3::QueryDateTime::Of(2026, 12, 14);

    const auto local = [&] { hub.QueryLocalDvs(cam, {1, 2, 3, 4}, day); };
    std::vector<std::string> find = {"find"};
    for (const char* folder : {"Normal", "Alarm", "Motion"})
        for (const char* date : {"2026-12-13", "2026-12-14"})
            find.push_back((drive.mount / "Record" / folder / date).string());
    find.insert(find.end(), {"-type", "f", "-printf", "%f %B@ %T@\n"});
    const auto anchor = [&] { Run(find); };

    local();
    if (bars.items != kChannels * kFilesPerChannel)
        std::printf("warning: %zu items handed to the bars, %d expected\n", bars.items, kChannels * kFilesPerChannel);
    std::printf("local query of 4 channels x %d files among 10,000 (%s)\n", kFilesPerChannel,
                drive.loop ? "ext4 image on a loop device" : "plain folder");

    if (drive.loop) {
        // Each side meets a drive mounted again: empty caches.
        const auto cold = [&](const std::function<void()>& f) { return drive.Remount() ? TimeIt(f) : -1.0; };
        const Turns t = InTurns(
            kColdRuns, [&] { return cold(local); }, [&] { return cold(anchor); });
        std::printf("  cold: ours %.1f ms, find %.1f ms, ratio %.2f (goal <= 2)\n", Median(t.ours), Median(t.anchor),
                    Median(t.ours) / Median(t.anchor));
        benchanchor::PrintGoal("rewind3-open local query, cold", "ours_per_find", t.ratios,
                               {benchanchor::Goal::kAtMost, 2});
    } else {
        std::printf("  cold: not measured (needs root and loop devices)\n");
    }
    {
        const Turns t = InTurns(
            kWarmRuns, [&] { return TimeIt(local); }, [&] { return TimeIt(anchor); });
        std::printf("  warm: ours %.1f ms, find %.1f ms, ratio %.2f (goal <= 2)\n", Median(t.ours), Median(t.anchor),
                    Median(t.ours) / Median(t.anchor));
        benchanchor::PrintGoal("rewind3-open local query, warm", "ours_per_find", t.ratios,
                               {benchanchor::Goal::kAtMost, 2});
    }

    vault::testing::FakeHost vaultHost;
    vaultHost.devices = {{1000, 1, "cam"}, {1010, 1, "dev1"}};
    CVaultlib server;
    vaultHost.server = &server;
    server.SetClientLoginCB(&vaultHost);
    if (server.StartService(0, "127.0.0.1", 0) != 1) {
        std::printf("record file server did not start\n");
        return 1;
    }
    const uint16_t port = static_cast<uint16_t>(server.Impl()->ListenPort());
    const fs::path reply = base / "reply.txt";
    // One device's four channels of the day through the hub and through curl.
    const auto measure = [&](int deviceId, const char* what, const char* row) {
        std::vector<devicemodel::DeviceRecord> channels(kChannels);
        std::string url = "http://127.0.0.1:" + std::to_string(port) +
                          "/manager?action=recordquery&datestr=2026-12-14&starttime=00:00:00&";
        for (int c = 0; c < kChannels; ++c) {
            channels[static_cast<size_t>(c)].ChannelNum = deviceId + 1 + c;
            url += "chan" + std::to_string(c + 1) + "=" + std::to_string(deviceId + 1 + c) + "&";
        }
        url += "locktype=alltype&time=1402476336110";
        rewind3::QueryOutcome outcome;
        const auto remote = [&] { outcome = rewind3::testing::QueryRecordServer(hub, "127.0.0.1", port, channels, day); };
        // curl's own time for the request (-w), without starting the process;
        // its time with the start is kept apart.
        std::vector<double> withStart;
        const fs::path timing = base / "curl_time.txt";
        const auto curl = [&] {
            withStart.push_back(TimeIt([&] {
                Run({"curl", "-s", "-o", reply.string(), "-w", "%{time_total}", url}, timing);
            }));
            return std::atof(tarvo::testsupport::ReadText(timing).c_str()) * 1000.0;
        };
        bars.items = 0;
        const double first = TimeIt(remote);
        const Turns t = InTurns(
            kWarmRuns, [&] { return TimeIt(remote); }, curl);
        std::printf("record file server query, %s: first %.1f ms; result %d, message %d, %zu items to the bars\n"
                    "  warm: ours %.1f ms, curl %.1f ms by its own clock (%.1f ms with its start), %zu bytes; "
                    "ratio %.2f (goal <= 1.5)\n",
                    what, first, outcome.result, outcome.message.stringId, bars.items, Median(t.ours),
                    Median(t.anchor), Median(withStart), tarvo::testsupport::ReadText(reply).size(),
                    Median(t.ours) / Median(t.anchor));
        benchanchor::PrintGoal(std::string("rewind3-open record file server query, ") + row, "ours_per_curl",
                               t.ratios, {benchanchor::Goal::kAtMost, 1.5});
    };
    measure(1000, "the same day (cam, 4 x 1,400 records)", "cam");
    measure(1010, "dev1 (4 x 100 records)", "dev1");
    server.StopService();
    server.SetClientLoginCB(nullptr);
    if (drive.loop) {
        Run({"umount", drive.mount.string()});
        drive.loop = false;
    }
    fs::remove_all(base);
    return 0;
}
