// Recording without a gap: four simulated cameras (devsim over RTSP on
// loopback, 25 fps, a key frame a second) recorded through Devlink's
// exports the way the Client drives them.
// - File changes: each camera records into 2 s files; on RECORD_ENDED a
//   thread of its own (the Client's GUI thread) stops the record and starts
//   it into the next file, until every camera has changed files 10 times.
//   Row: the longest step between the last picture of a file and the first
//   of the next, of any camera, per round (goal: one frame period, 40 ms).
//   Anchor in the same rounds: ffmpeg recording a fifth camera into 2 s
//   segments (-f segment, which cuts at key frames).
// - Kills: a child process records the four cameras and is killed
//   (SIGKILL) at a random moment 3 to 10 s after its files began, 20 times.
//   Row: the loss at the end, the last picture the camera sent minus the
//   last one in the file, the longest over the cameras (goal: under 2 s).
//   Anchor: ffmpeg recording the fifth camera into MPEG-TS, killed at the
//   same moment; its loss counts the pictures sent that its file lacks.
// - Stream changes: four cameras whose stream changes its picture size
//   (4 s at 704x576, 4 s at 352x288, looped), and four whose clock is set
//   back 5 s (an NTP step) inside a group of pictures, both with B-frames,
//   recorded without a duration: the recorder begins a new file at each
//   change of size and before the key frame after the step, the "GUI"
//   thread starting the next one on RECORD_ENDED. Row: the longest step
//   between the latest picture of a file (on the clock of its last
//   pictures) and the first of the next, of any camera (goal: one frame
//   period). Anchor in the same rounds: ffmpeg recording a fifth camera of
//   each kind into 2 s segments, measured the same way.
// Files go to <temp>/recording_continuity and are removed afterwards.
//
// RecordingContinuity_bench [rounds] [kills]; the child is the same
// program with --child <folder> <port>...

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "devlink/devlink.h"
#include "media/RecordFileFormat.h"
#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCameras = 4;
constexpr int kFileSeconds = 2;
constexpr int kChanges = 10;
constexpr int kFrameMs = 40;

fs::path Home() { return fs::temp_directory_path() / "recording_continuity"; }

int Run(const std::string& command) { return std::system(command.c_str()); }

std::string Text(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// From the latest picture of `before` (on the clock of its last pictures:
// a step back further than B-frames reorder starts it afresh) to the first
// picture of `after`, ms.
double StepAcross(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after)
{
    uint32_t latest = before.front();
    for (const uint32_t stamp : before) {
        const int32_t step = int32_t(stamp - latest);
        if (step > 0 || step < -1000)
            latest = stamp;
    }
    return double(int32_t(after.front() - latest));
}

// The video stamps of a record file as stored, in file order.
std::vector<uint32_t> StoredVideoStamps(const fs::path& path)
{
    std::vector<uint32_t> stamps;
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(devlink::recordfile::kFramesOffset));
    uint8_t bytes[devlink::RecordFrameHeader::kSize];
    while (in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        const devlink::RecordFrameHeader h = devlink::RecordFrameHeader::Decode(bytes);
        if (h.IsDamaged() || (h.IsVideo() && h.length == 0))
            break;  // the trailer
        std::vector<char> payload(h.length);
        if (!in.read(payload.data(), std::streamsize(payload.size())))
            break;  // torn by a kill
        if (h.IsVideo())
            stamps.push_back(h.timeStamp);
    }
    return stamps;
}

// One simulated camera with the stamp of the last picture it sent.
struct Camera {
    std::shared_ptr<std::atomic<uint32_t>> sent = std::make_shared<std::atomic<uint32_t>>(0);
    devsim::SimCamera device;
    std::unique_ptr<devsim::SimServer> server;

    bool Start(const fs::path& media, devsim::SimRtspOptions options = {})
    {
        options.sentTimestamp = sent;
        auto stream = devsim::SimRtspStream::Load(media.string(), options);
        if (!stream)
            return false;
        device.SetRtspStream(stream);
        server = std::make_unique<devsim::SimServer>(device);
        return server->Start();
    }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(server->Port()) + "/"; }
};

ClientStartParams StartBlock(int port, int camera)
{
    ClientStartParams block;
    std::memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RTSP_TCP;
    block.deviceKind = DEVICE_CAMERA;
    block.userValue = camera;
    std::snprintf(block.address, sizeof block.address, "127.0.0.1:%d/", port);
    return block;
}

fs::path FileOf(const fs::path& folder, int camera, int n)
{
    return folder / ("cam" + std::to_string(camera) + "_" + std::to_string(1000 + n) + ".h264");
}

pid_t Spawn(const std::vector<std::string>& args, int outFd = -1)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Reap(pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// ffprobe's lines for the video stream of a file.
std::vector<std::string> Probe(const fs::path& file, const std::string& entries, bool count = false)
{
    const fs::path out = Home() / "probe.txt";
    Run("ffprobe -v error " + std::string(count ? "-count_packets " : "") + "-select_streams v -show_entries " +
        entries + " -of csv=p=0 '" + file.string() + "' > '" + out.string() + "' 2>/dev/null");
    std::vector<std::string> lines;
    std::istringstream in(Text(out));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A")
            lines.push_back(line);
    return lines;
}

// ---- File changes

struct ChangeRig {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> ended;  // cameras whose file ended, for the "GUI" thread
    int ends[kCameras] = {};
};
ChangeRig* g_rig = nullptr;

void OnEvent(intptr_t, int code, int value, intptr_t user)
{
    if (code != EVENT_RECORD || value != RECORD_ENDED || !g_rig || user < 0 || user >= kCameras)
        return;
    std::lock_guard lock(g_rig->lock);
    g_rig->ended.push_back(int(user));
    ++g_rig->ends[user];
    g_rig->changed.notify_all();
}

// The longest step across the files of each camera (ms), or -1: files of
// `seconds` (0: no limit) until each camera changed files `changes` times
// (ending within `limitSeconds`).
double OurChangeRound(std::vector<Camera>& cameras, const fs::path& folder, int seconds = kFileSeconds,
                      int changes = kChanges, int limitSeconds = kChanges * kFileSeconds * 4 + 30)
{
    ChangeRig rig;
    g_rig = &rig;
    intptr_t clients[kCameras];
    int files[kCameras] = {};
    for (int c = 0; c < kCameras; ++c) {
        const ClientStartParams block = StartBlock(cameras[size_t(c)].server->Port(), c);
        clients[c] = DURED_ClientStart(&block);
        DURED_ClientStartRecord(clients[c], FileOf(folder, c, files[c]++).c_str(), seconds);
    }
    // The Client's GUI thread: each RECORD_ENDED starts the next file.
    const auto limit = Clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        std::unique_lock lock(rig.lock);
        rig.changed.wait_until(lock, limit, [&] {
            return !rig.ended.empty() || std::all_of(rig.ends, rig.ends + kCameras, [&](int n) { return n >= changes; });
        });
        if (rig.ended.empty())
            break;
        const int c = rig.ended.front();
        rig.ended.pop_front();
        lock.unlock();
        DURED_ClientStopRecord(clients[c]);
        if (files[c] <= changes)
            DURED_ClientStartRecord(clients[c], FileOf(folder, c, files[c]++).c_str(), seconds);
    }
    // A second of the last files, then the end.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int c = 0; c < kCameras; ++c) {
        DURED_ClientStopRecord(clients[c]);
        DURED_ClientStop(clients[c]);
    }
    g_rig = nullptr;
    double longest = -1;
    for (int c = 0; c < kCameras; ++c) {
        if (files[c] < changes + 1)
            return -1;
        for (int n = 0; n + 1 < files[c]; ++n) {
            const std::vector<uint32_t> before = StoredVideoStamps(FileOf(folder, c, n));
            const std::vector<uint32_t> after = StoredVideoStamps(FileOf(folder, c, n + 1));
            if (before.empty() || after.empty())
                return -1;
            longest = std::max(longest, StepAcross(before, after));
        }
    }
    return longest;
}

// ffmpeg's longest step across its 2 s segments of the camera (ms), or -1.
// bFrames: ffmpeg names no time for the first picture of a stream with
// B-frames over RTSP, and its muxers refuse such a packet: it is dropped.
double AnchorChangeRound(const Camera& camera, const fs::path& folder, const std::function<void()>& whileRecording,
                         bool bFrames = false)
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                                     camera.Url(), "-c", "copy"};
    if (bFrames)
        args.insert(args.end(), {"-bsf:v", "noise=drop=eq(n\\,0)"});
    args.insert(args.end(), {"-f", "segment", "-segment_time", std::to_string(kFileSeconds), "-reset_timestamps", "0",
                             (folder / "seg%03d.ts").string()});
    const pid_t ffmpeg = Spawn(args);
    whileRecording();
    Reap(ffmpeg, SIGINT);
    std::vector<fs::path> segments;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".ts")
            segments.push_back(e.path());
    std::sort(segments.begin(), segments.end());
    double longest = -1;
    std::vector<uint32_t> before;
    for (const fs::path& segment : segments) {
        std::vector<uint32_t> stamps;
        for (const std::string& pts : Probe(segment, "packet=pts_time"))
            stamps.push_back(uint32_t(std::llround(std::stod(pts) * 1000)));
        if (stamps.empty())
            continue;
        if (!before.empty())
            longest = std::max(longest, StepAcross(before, stamps));
        before = std::move(stamps);
    }
    return segments.size() > 2 ? longest : -1;
}

// ---- Kills

// Records the cameras of the ports into the folder until it is killed.
int Child(const fs::path& folder, const std::vector<int>& ports)
{
    DURED_Startup(0, 0, nullptr, 0);
    std::vector<intptr_t> clients;
    for (size_t c = 0; c < ports.size(); ++c) {
        const ClientStartParams block = StartBlock(ports[c], int(c));
        clients.push_back(DURED_ClientStart(&block));
        DURED_ClientStartRecord(clients.back(), FileOf(folder, int(c), 0).c_str(), 0);
    }
    std::printf("recording\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

struct KillLoss {
    double ours = -1;    // ms, the longest of the cameras
    double anchor = -1;  // ms
};

KillLoss KillRound(std::vector<Camera>& cameras, const fs::path& folder, const std::string& self, std::mt19937& random)
{
    KillLoss loss;
    int out[2];
    if (::pipe(out) != 0)
        return loss;
    std::vector<std::string> args = {self, "--child", folder.string()};
    for (int c = 0; c < kCameras; ++c)
        args.push_back(std::to_string(cameras[size_t(c)].server->Port()));
    const pid_t child = Spawn(args, out[1]);
    ::close(out[1]);
    Camera& anchorCamera = cameras[kCameras];
    anchorCamera.sent->store(0);
    const fs::path ts = folder / "anchor.ts";
    const pid_t ffmpeg = Spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                                anchorCamera.Url(), "-c", "copy", "-f", "mpegts", ts.string()});
    // The anchor's first picture: the first stamp its camera sends.
    uint32_t anchorFirst = 0;
    for (const auto limit = Clock::now() + std::chrono::seconds(30); !anchorFirst && Clock::now() < limit;) {
        anchorFirst = anchorCamera.sent->load();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char line[32] = {};
    const bool recording = ::read(out[0], line, sizeof line - 1) > 0;
    ::close(out[0]);
    // Every file has begun: its first key frame has come.
    for (const auto limit = Clock::now() + std::chrono::seconds(30); recording && Clock::now() < limit;) {
        bool begun = true;
        for (int c = 0; c < kCameras; ++c)
            begun = begun && fs::exists(FileOf(folder, c, 0)) && fs::file_size(FileOf(folder, c, 0)) > 0;
        if (begun)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(3000, 10000)(random)));
    uint32_t sent[kCameras + 1];
    for (int c = 0; c <= kCameras; ++c)
        sent[c] = cameras[size_t(c)].sent->load();
    ::kill(child, SIGKILL);
    ::kill(ffmpeg, SIGKILL);
    Reap(child, SIGKILL);
    Reap(ffmpeg, SIGKILL);
    if (!recording || !anchorFirst)
        return loss;
    for (int c = 0; c < kCameras; ++c) {
        const std::vector<uint32_t> stamps = StoredVideoStamps(FileOf(folder, c, 0));
        const double lost = stamps.empty() ? 1e9 : double(int32_t(sent[c] / 90 - stamps.back()));
        loss.ours = std::max(loss.ours, lost);
    }
    const std::vector<std::string> packets = Probe(ts, "stream=nb_read_packets", true);
    if (!packets.empty()) {
        const double pictures = double((sent[kCameras] - anchorFirst) / (90000 / 25) + 1);
        loss.anchor = std::max(0.0, (pictures - std::stod(packets.front())) * kFrameMs);
    }
    return loss;
}

void PrintLongest(const std::string& row, const std::string& name, const std::vector<double>& values, double goal,
                  bool below)
{
    const benchanchor::Spread s = benchanchor::SpreadOf(values);
    const bool met = !values.empty() && (below ? s.max < goal : s.max <= goal);
    double load = -1;
    getloadavg(&load, 1);
    std::printf("goal %s: %s longest %.0f ms, median %.0f [%.0f-%.0f] (%zu rounds), goal %s %.0f ms: %s (load %.1f)\n",
                row.c_str(), name.c_str(), s.max, s.median, s.min, s.max, values.size(), below ? "<" : "<=", goal,
                met ? "met" : "missed", load);
    std::fflush(stdout);
}

void PrintAnchor(const std::string& row, const std::string& name, const std::vector<double>& values)
{
    const benchanchor::Spread s = benchanchor::SpreadOf(values);
    std::printf("anchor %s: %s longest %.0f ms, median %.0f [%.0f-%.0f] (%zu rounds)\n", row.c_str(), name.c_str(),
                s.max, s.median, s.min, s.max, values.size());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        std::vector<int> ports;
        for (int i = 3; i < argc; ++i)
            ports.push_back(std::atoi(argv[i]));
        return Child(argv[2], ports);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int kills = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    fs::remove_all(Home());
    fs::create_directories(Home());
    const fs::path media = Home() / "camera.h264";
    if (Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -c:v libx264 "
            "-g 25 -bf 0 -pix_fmt yuv420p -b:v 1500k -f h264 '" +
            media.string() + "'") != 0) {
        std::fprintf(stderr, "ffmpeg could not make the camera's stream\n");
        return 1;
    }
    std::vector<Camera> cameras(kCameras + 1);
    for (Camera& camera : cameras)
        if (!camera.Start(media)) {
            std::fprintf(stderr, "a simulated camera did not start\n");
            return 1;
        }
    DURED_SetWaitTime(5, -1, 1);
    DURED_Startup(0, 0, &OnEvent, 0);

    std::vector<double> ours, anchor;
    for (int round = 0; round < rounds; ++round) {
        const fs::path folder = Home() / ("changes" + std::to_string(round));
        fs::create_directories(folder / "anchor");
        double gap = -1;
        const double anchorGap =
            AnchorChangeRound(cameras[kCameras], folder / "anchor", [&] { gap = OurChangeRound(cameras, folder); });
        std::printf("file changes, round %d: ours %.0f ms, ffmpeg segments %.0f ms\n", round + 1, gap, anchorGap);
        if (gap >= 0)
            ours.push_back(gap);
        if (anchorGap >= 0)
            anchor.push_back(anchorGap);
        fs::remove_all(folder);
    }

    // Stream changes: picture sizes and a clock set back, with B-frames.
    const fs::path sizes = Home() / "sizes.h264";
    for (const char* size : {"704x576", "352x288"})
        if (Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + std::string(size) +
                ":rate=25 -t 4 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -b:v 1500k -f h264 - >> '" +
                sizes.string() + "'") != 0) {
            std::fprintf(stderr, "ffmpeg could not make the stream that changes its size\n");
            return 1;
        }
    const fs::path bframes = Home() / "bframes.h264";
    if (Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -c:v libx264 "
            "-preset veryfast -g 25 -pix_fmt yuv420p -b:v 1500k -f h264 '" +
            bframes.string() + "'") != 0) {
        std::fprintf(stderr, "ffmpeg could not make the camera's stream with B-frames\n");
        return 1;
    }
    devsim::SimRtspOptions stepped;
    stepped.clockStepMs = -5000;
    stepped.clockStepAfter = 165;  // 6.6 s into each session, inside a group of pictures
    struct StreamChange {
        const char* row = "";
        fs::path media;
        devsim::SimRtspOptions options;
        int changes = 1;  // per camera and round
        std::vector<Camera> cameras = std::vector<Camera>(kCameras + 1);
        std::vector<double> ours, anchor;
    };
    StreamChange streamChanges[2];
    streamChanges[0].row = "size-change gap";
    streamChanges[0].media = sizes;
    streamChanges[0].changes = 4;
    streamChanges[1].row = "clock-step gap";
    streamChanges[1].media = bframes;
    streamChanges[1].options = stepped;
    streamChanges[1].changes = 1;
    for (StreamChange& change : streamChanges)
        for (Camera& camera : change.cameras)
            if (!camera.Start(change.media, change.options)) {
                std::fprintf(stderr, "a simulated camera did not start\n");
                return 1;
            }
    for (int round = 0; round < rounds; ++round) {
        for (StreamChange& change : streamChanges) {
            const fs::path folder = Home() / ("streams" + std::to_string(round));
            fs::create_directories(folder / "anchor");
            double gap = -1;
            const double anchorGap = AnchorChangeRound(
                change.cameras[kCameras], folder / "anchor",
                [&] { gap = OurChangeRound(change.cameras, folder, 0, change.changes, change.changes * 8 + 30); }, true);
            std::printf("%s, round %d: ours %.0f ms, ffmpeg segments %.0f ms\n", change.row, round + 1, gap,
                        anchorGap);
            if (gap >= 0)
                change.ours.push_back(gap);
            if (anchorGap >= 0)
                change.anchor.push_back(anchorGap);
            fs::remove_all(folder);
        }
    }

    const std::string self = fs::canonical("/proc/self/exe").string();
    std::mt19937 random(std::random_device{}());
    std::vector<double> lost, anchorLost;
    for (int kill = 0; kill < kills; ++kill) {
        const fs::path folder = Home() / ("kill" + std::to_string(kill));
        fs::create_directories(folder);
        const KillLoss loss = KillRound(cameras, folder, self, random);
        std::printf("kill %d: ours lost %.0f ms, ffmpeg %.0f ms\n", kill + 1, loss.ours, loss.anchor);
        if (loss.ours >= 0)
            lost.push_back(loss.ours);
        if (loss.anchor >= 0)
            anchorLost.push_back(loss.anchor);
        fs::remove_all(folder);
    }

    PrintLongest("file-change gap", "ours, 4 cameras x 10 changes", ours, kFrameMs, false);
    PrintAnchor("file-change gap", "ffmpeg -f segment, 1 camera", anchor);
    PrintLongest("kill loss", "ours, 4 cameras", lost, 2000, true);
    PrintAnchor("kill loss", "ffmpeg -f mpegts, 1 camera", anchorLost);
    for (StreamChange& change : streamChanges) {
        PrintLongest(change.row, "ours, 4 cameras", change.ours, kFrameMs, false);
        PrintAnchor(change.row, "ffmpeg -f segment, 1 camera", change.anchor);
        for (Camera& camera : change.cameras)
            camera.server->Stop();
    }
    for (Camera& camera : cameras)
        camera.server->Stop();
    fs::remove_all(Home());
    return 0;
}
