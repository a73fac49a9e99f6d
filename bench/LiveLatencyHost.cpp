// live_latency_host: Devlink's live display path in a small host, for the
// latency benchmark (scripts/bench live-latency, LiveLatency_bench.py): the
// same clients the Client's cameras open (RTSP over TCP, main stream, the
// performance value as buffering delay), each drawing into a video window
// on the window layer, without the Client around them.
//
//   live_latency_host --grid COLUMNSxROWS [--delay MS] --camera HOST:PORT...
//       one borderless window over the screen, split into the grid; camera
//       n in cell n (rows from the top, each from the left), each cell a
//       video window less a one-pixel frame. --delay: the buffering delay
//       (0 least delay, -1 the default, from the stream's bit rate).
//       Runs until SIGTERM or SIGINT.
//   live_latency_host --decode-time FILE
//       decodes the Annex B H.264 file's pictures as a display does (one
//       thread), timing each, and prints "decode FRAMES P50_MS P99_MS MAX_MS".

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "devlink/devlink.h"
#include "devlink/view.h"
#include "ui/Dc.h"
#include "ui/MessageLoop.h"
#include "ui/Terminate.h"
#include "ui/WidgetVideoSink.h"
#include "ui/Wnd.h"

namespace {

constexpr const char* kUsage =
    "usage: live_latency_host --grid COLUMNSxROWS [--delay MS] --camera HOST:PORT...\n"
    "       live_latency_host --decode-time FILE\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

class VideoWnd : public ui::Wnd {
public:
    ui::LResult windowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        if (m == ui::WM_ERASEBKGND)
            return 1;
        if (m == ui::WM_PAINT) {
            if (ui::Dc* dc = beginPaint(); dc && (!sink || !sink->paint(*dc, getClientRect())))
                dc->fillSolidRect(getClientRect(), 0);
            return 0;
        }
        return Wnd::windowProc(m, w, l);
    }
    std::shared_ptr<ui::WidgetVideoSink> sink;
};

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

int DecodeTime(const char* path)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path, av_find_input_format("h264"), nullptr) < 0) {
        std::fprintf(stderr, "live_latency_host: cannot read %s\n", path);
        return 1;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    if (!decoder || !packet || !picture || avcodec_open2(decoder, codec, nullptr) < 0)
        return 1;
    std::vector<double> ms;
    while (av_read_frame(input, packet) >= 0) {
        const auto start = std::chrono::steady_clock::now();
        int pictures = 0;
        if (avcodec_send_packet(decoder, packet) >= 0)
            while (avcodec_receive_frame(decoder, picture) == 0)
                ++pictures;
        const auto took = std::chrono::steady_clock::now() - start;
        if (pictures > 0)
            ms.push_back(std::chrono::duration<double, std::milli>(took).count());
        av_packet_unref(packet);
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    if (ms.empty())
        return 1;
    std::printf("decode %zu %.3f %.3f %.3f\n", ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.99),
                Percentile(ms, 1.0));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--decode-time") == 0)
        return DecodeTime(argv[2]);
    int columns = 0, rows = 0, delay = 0;
    std::vector<std::string> cameras;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (option == "--grid") {
            if (std::sscanf(value.c_str(), "%dx%d", &columns, &rows) != 2 || columns < 1 || rows < 1)
                return Usage();
        } else if (option == "--delay") {
            delay = std::atoi(value.c_str());
        } else if (option == "--camera") {
            if (value.size() >= sizeof ClientStartParams{}.address)
                return Usage();
            cameras.push_back(value);
        } else {
            return Usage();
        }
    }
    if (cameras.empty() || int(cameras.size()) > columns * rows)
        return Usage();

    QApplication app(argc, argv);
    ui::onTerminateSignal([] { ui::postQuitMessage(0); });
    DURED_Startup(0, 0, nullptr, 0);
    DURED_SetWaitTime(5, -1, 10);  // as the Client

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ui::Wnd frame;
    if (!frame.create("LatencyHost", "live_latency_host", ui::WS_POPUP | ui::WS_VISIBLE,
                      ui::Rect{0, 0, screen.width(), screen.height()}, ui::WindowHandle::None))
        return 1;
    const int cellWidth = screen.width() / columns, cellHeight = screen.height() / rows;
    std::vector<std::unique_ptr<VideoWnd>> windows;
    std::vector<intptr_t> clients;
    for (size_t n = 0; n < cameras.size(); ++n) {
        const int left = int(n) % columns * cellWidth, top = int(n) / columns * cellHeight;
        auto video = std::make_unique<VideoWnd>();
        if (!video->create("LatencyVideo", QString(), ui::WS_CHILD | ui::WS_VISIBLE,
                           ui::Rect{left + 1, top + 1, left + cellWidth - 1, top + cellHeight - 1}, frame.handle()))
            return 1;
        video->sink = ui::WidgetVideoSink::create(*video);

        ClientStartParams block;
        std::memset(&block, 0, sizeof block);
        block.transport = TRANSPORT_RTSP_TCP;
        block.channelCode = 0;  // channel 1, main stream
        block.deviceKind = DEVICE_CAMERA;
        block.bufferingDelay = delay;
        std::strcpy(block.address, cameras[n].c_str());
        std::strcpy(block.user, "admin");
        const intptr_t client = DURED_ClientStart(&block);
        if (!client) {
            std::fprintf(stderr, "live_latency_host: cannot start %s\n", cameras[n].c_str());
            return 1;
        }
        DURED_ClientStartView(client);
        DURED_ClientSetWnd(client, ui::toU32(video->handle()));
        clients.push_back(client);
        windows.push_back(std::move(video));
    }
    ui::runMessageLoop();
    for (intptr_t client : clients)
        DURED_ClientStop(client);
    DURED_Cleanup();
    return 0;
}
