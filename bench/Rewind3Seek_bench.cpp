// Seeking in Rewind3: the 2 GB record file of RecordFileBenchMedia.h found
// by a local query of its day and played in the channel video form; a seek
// is PLAYCMD_SEEK posted to the view, timed until the pane's picture carries
// the frame number of the key frame at the target second. The view's seek
// stops the channel and opens the file again at the new second, so the
// file without trailer has its index rebuilt at every seek, the file with
// trailer reads it from the trailer. 20 seeks each, spread over the file
// in a scattered order, with the file in the page cache.
//
// Anchors, on the same frames as an MP4 file and the same seconds, in turns
// with ours (ours first at every other second, the anchors first at the
// others): `ffmpeg -ss T -i raw.mp4 -frames:v 1 -f null -` (process start
// to exit), and `ffplay -ss T -t 0.04 -autoexit` (process start to exit
// after its first picture is shown; it needs a display). Goal: our median
// at most ffmpeg's; the goal line gives each seek's ours / ffmpeg (same
// second, same turn) as median [min-max] over the 20 seeks.
//
// Run: scripts/bench rewind3-seek (under Xvfb with openbox), after
// scripts/bench record-file has made the files.

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/RecordFileBenchMedia.h"
#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "paths/Paths.h"
#include "rewind3/PlayerCommands.h"
#include "rewind3/PlayerViewHub.h"
#include "rewind3/QueryDateTime.h"
#include "rewind3/windows/CVQPlayerApp.h"
#include "rewind3/windows/CVQPlayerView.h"
#include "toolkit/Skin.h"
#include "ui/WidgetVideoSink.h"
#include "ui/testing/MessageLog.h"

void registerRewind3Dialogs();
void registerRewind3Resources();

namespace {

using namespace recordmedia;

constexpr int kSeeks = 20;

// The frame number the pane's picture carries, -1 when none.
int MarkerOf(const QImage& image)
{
    if (image.isNull())
        return -1;
    const auto white = [&](int px, int py) {
        return qGreen(image.pixel(px * image.width() / kWidth, py * image.height() / kHeight)) > 128;
    };
    if (!white(48 + 96 * kMarkerBits, 48) || white(8, 8))
        return -1;
    int n = 0;
    for (int k = 0; k < kMarkerBits; ++k)
        n |= white(48 + 96 * k, 48) ? 1 << k : 0;
    return n;
}

std::time_t LocalTime(int year, int month, int day)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// "YYYY-MM-DD" (the date folder) or "YYYY_MM_DD_hh_mm_ss" (a record file
// name's start time) of a local time.
std::string Stamp(std::time_t t, bool folder)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    if (folder)
        std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    else
        std::strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &tm);
    return text;
}

// The record file as a recording of "cam" channel 1 of the day from 00:00:00
// (a hard link in the drive's folder of that day), its last write at its
// end.
void Place(const fs::path& drive, const std::string& file, std::time_t day, int seconds)
{
    const fs::path folder = drive / "Record" / "Normal" / Stamp(day, true);
    fs::create_directories(folder);
    const fs::path link = folder / ("cam(10.0.0.5_554)_1_" + Stamp(day, false) + ".h264");
    fs::remove(link);
    fs::create_hard_link(file, link);
    const std::time_t end = day + seconds;
    const timespec times[2] = {{end, 0}, {end, 0}};
    ::utimensat(AT_FDCWD, link.c_str(), times, 0);
}

// The frames as an MP4 file (made once, kept in the cache folder).
std::string Mp4Of(const Media& m)
{
    const fs::path mp4 = m.dir / "raw_v1.mp4";
    if (fs::exists(mp4))
        return mp4.string();
    const fs::path part = m.dir / ("raw_" + std::to_string(::getpid()) + ".mp4");
    if (peer::Ffmpeg({"-framerate", "25", "-f", "h264", "-i", m.raw, "-c", "copy", part.string()}) != 0)
        return {};
    fs::rename(part, mp4);
    return mp4.string();
}

double RunMs(const std::vector<std::string>& args)
{
    const auto start = Clock::now();
    if (peer::Run(args, "/dev/null") != 0)
        return -1;
    return Ms(Clock::now() - start);
}

struct Figures {
    std::vector<double> ours, ffmpeg, ffplay, ratios;  // ratios: ours / ffmpeg, seek by seek
};

// Seeks the view's pane to each target second of the file (from the day's
// start) and runs the anchors on the same seconds.
bool Measure(CVQPlayerView& view, const std::vector<int>& targets, const Media& m, const std::string& mp4,
             Figures& f)
{
    CChnVideoForm& video = view.VideoForm();
    const auto pump = [](Clock::duration limit, const std::function<bool()>& done) {
        const auto until = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > until)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(200);
        }
        return true;
    };
    for (size_t i = 0; i < targets.size(); ++i) {
        const int target = targets[i];
        const int marker = m.MarkerAfterSeek(target);
        const auto seek = [&] {
            const auto start = Clock::now();
            view.postMessage(rewind3::WM_PLAYER_COMMAND, rewind3::PLAYCMD_SEEK, target);
            if (!pump(std::chrono::seconds(30),
                      [&] { return MarkerOf(video.Pane(0).m_sink->newestImage()) == marker; })) {
                std::fprintf(stderr, "the seek to %d s showed no picture %d\n", target, marker);
                return false;
            }
            f.ours.push_back(Ms(Clock::now() - start));
            return true;
        };
        const auto anchors = [&] {
            const std::string at = std::to_string(target);
            f.ffmpeg.push_back(RunMs(
                {"ffmpeg", "-nostdin", "-v", "error", "-ss", at, "-i", mp4, "-frames:v", "1", "-f", "null", "-"}));
            f.ffplay.push_back(RunMs({"ffplay", "-v", "error", "-nostats", "-an", "-ss", at, "-t", "0.04",
                                      "-autoexit", "-x", "640", "-y", "360", mp4}));
            if (f.ffmpeg.back() < 0 || f.ffplay.back() < 0) {
                std::fprintf(stderr, "an anchor failed at %d s\n", target);
                return false;
            }
            return true;
        };
        if (!(i % 2 ? anchors() && seek() : seek() && anchors()))
            return false;
        f.ratios.push_back(f.ours.back() / f.ffmpeg.back());
        // Plays on a while before the next seek.
        pump(std::chrono::milliseconds(300), [] { return false; });
    }
    return true;
}

// The files that `scripts/bench record-file` makes and keeps, their key
// frames read from the record files' indexes.
Media CachedMedia()
{
    Media m;
    SetPaths(m);
    if (!fs::exists(DoneStamp())) {
        m.error = "no record files in " + m.dir.string() + ": run scripts/bench record-file first";
        return m;
    }
    m.clipFrames = 60 * 25;  // the looped clip: 60 s at 25 frames a second
    devlink::RecordFileReader cut, whole;
    if (cut.Open(m.record) != devlink::RecordFileReader::OpenResult::kOk || cut.Index().empty() ||
        whole.Open(m.whole) != devlink::RecordFileReader::OpenResult::kOk || whole.Index().empty()) {
        m.error = "the record files do not open";
        return m;
    }
    for (const devlink::RecordIndexEntry& e : cut.Index())
        m.keyFrames.push_back(e.timeStamp / kFrameMs);
    m.rangeTo = whole.Index().back().timeStamp / kFrameMs;  // the last key frame with trailer
    return m;
}

// Seconds spread over [0, seconds) in a scattered order, each showing a key
// frame well apart from the previous one.
std::vector<int> Targets(const Media& m, int seconds)
{
    std::vector<int> targets;
    const int step = seconds / (kSeeks + 1);
    int previous = m.MarkerAfterSeek(0);
    for (int i = 0; i < kSeeks; ++i) {
        int target = 10 + (i * 7 % kSeeks) * step;
        const int apart = std::abs(m.MarkerAfterSeek(target) - previous);
        if (std::min(apart, int(m.clipFrames) - apart) < 100)
            target += 10;
        previous = m.MarkerAfterSeek(target);
        targets.push_back(target);
    }
    return targets;
}

}  // namespace

int main(int argc, char** argv)
{
    const Media m = CachedMedia();
    if (!m.error.empty()) {
        std::fprintf(stderr, "%s\n", m.error.c_str());
        return 1;
    }
    const std::string mp4 = Mp4Of(m);
    if (mp4.empty()) {
        std::fprintf(stderr, "ffmpeg could not write the MP4 file\n");
        return 1;
    }
    const fs::path home = fs::temp_directory_path() / ("rewind3_seek_bench_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("TARVO_HOME", home.c_str(), 1);
    tarvo::paths::SetRecordDriveRoot('D', home / "drive_D");
    // The cut file on one day, the file with trailer (up to the clip range's
    // end) on the next.
    const std::time_t cutDay = LocalTime(2026, 12, 1), wholeDay = LocalTime(2026, 12, 2);
    const int cutSeconds = m.TotalSeconds();
    const int wholeSeconds = int(uint64_t(m.rangeTo) * kFrameMs / 1000);
    Place(home / "drive_D", m.record, cutDay, cutSeconds);
    Place(home / "drive_D", m.whole, wholeDay, wholeSeconds);
    Warm(m.record);
    Warm(m.whole);
    Warm(mp4);

    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    registerRewind3Dialogs();
    registerRewind3Resources();
    CLanguage2::instance()->SetInitLang(CVQPlayerApp::kProgramNumber);
    CLanguage2::instance()->SetLang(2052);
    SetSkin(2052);
    DURED_Startup(0, 0, &CVQPlayerApp::ClientMsgCallback, 0);

    int status = 0;
    {
        ui::testing::MessageLog frame;
        playback::RewindSettings settings{home};
        CVQPlayerView view{settings};
        if (!frame.create("Rewind3 seek", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 1280, 1000},
                          ui::WindowHandle::None) ||
            !view.Create(frame.handle()))
            return 1;
        view.moveWindow(0, 0, 1280, 1000);
        devicemodel::DeviceRecord cam;
        cam.Type = devicemodel::kDeviceDvs;
        cam.Name = u"cam";

        std::printf("seek to the key frame at the target second until its picture is in the pane, %d seeks, "
                    "page cache warm; anchors on the same frames in MP4\n",
                    kSeeks);
        std::printf("%-16s %10s %10s %10s %10s %10s\n", "file", "ours ms", "max", "ffmpeg ms", "ffplay ms",
                    "ours/ffmpeg");
        for (const auto& [name, day, seconds] :
             {std::tuple{"without trailer", cutDay, cutSeconds}, std::tuple{"with trailer", wholeDay, wholeSeconds}}) {
            std::tm tm{};
            localtime_r(&day, &tm);
            view.Hub()->QueryLocalDvs(cam, {1}, rewind3::QueryDateTime::Of(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
            Figures f;
            if (!Measure(view, Targets(m, seconds), m, mp4, f)) {
                status = 1;
                break;
            }
            const double ours = Median(f.ours), ffmpeg = Median(f.ffmpeg);
            std::printf("%-16s %10.1f %10.1f %10.1f %10.1f %10.2f\n", name, ours,
                        *std::max_element(f.ours.begin(), f.ours.end()), ffmpeg, Median(f.ffplay), ours / ffmpeg);
            benchanchor::PrintGoal(std::string("rewind3-seek ") + name, "ours_per_ffmpeg", f.ratios,
                                   {benchanchor::Goal::kAtMost, 1});
        }
        view.VideoForm().StopAll();
        view.destroyWindow();
        frame.destroyWindow();
    }
    fs::remove_all(home);
    return status;
}
