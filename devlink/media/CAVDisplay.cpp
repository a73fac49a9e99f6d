/*
 * Decodes the video frames waiting in a client's conduit and shows them in its window, on a thread
 * of its own. Attach comes first, then OpenDecoder, then the thread, which stays in a live or a
 * replay loop until Stop. Both loops take a frame and hand it to DecodeAndDraw, which paces and
 * draws the pictures that come out. m_lock guards the renderer and the snapshot request, which
 * other threads reach, while the codec and its pictures are left to the display thread as long as
 * it runs. Exports steer the loops through atomic fields of the client context.
 */
#include "media/CAVDisplay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "core/ClientContext.h"
#include "media/CAVSource.h"
#include "media/CVQD3DShow.h"
#include "media/CVQDirectDraw.h"
#include "media/EncodeJpeg.h"
#include "media/RecordPath.h"
#include "video/OverlayPainter.h"
#include "video/VideoDevice.h"

namespace devlink {
namespace {

// Bounds a wait for frames, so that the loops come back to look at m_stop even when nothing
// arrives.
constexpr uint32_t kTakeWaitMs = 60;
constexpr int kPollSleepMs = 10;
constexpr int kHoldSleepMs = 100;
constexpr int kMeasureSpanMs = 2000;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kWhite = 0xFFFFFF, kYellow = 0xFFFF00;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Block fields that exports change while the display runs.
uint16_t ViewFlag(ClientContext& c) { return std::atomic_ref<uint16_t>(c.params.viewFlag).load(); }
uintptr_t VideoWindow(ClientContext& c) { return std::atomic_ref<uintptr_t>(c.params.videoWindow).load(); }

// Motion JPEG pictures come in the full range, by their format or their
// range; the others in the limited range.
bool IsFullRange(const AVFrame& f)
{
    return f.color_range == AVCOL_RANGE_JPEG || f.format == AV_PIX_FMT_YUVJ420P || f.format == AV_PIX_FMT_YUVJ422P;
}

}  // namespace

// Tells whether decoding can start at this frame. Payload types other than 96 and 98 always can;
// H.264 must lead with a parameter set (type 7), H.265 with one of the listed types. In 00 00 00
// 01 09 10 00 00 00 01 67 the delimiter 09 is passed over, the next header is byte 10, and 0x67 &
// 0x1F = 7 gives true. A frame of nothing but delimiters gives false.
bool IsKeyFrame(uint8_t payloadType, const uint8_t* frame, int length)
{
    if (payloadType != 96 && payloadType != 98)
        return true;
    // The NAL header after the start code: byte 4, or byte 3 after a
    // three-byte start code. Access unit delimiters in front (encoders such
    // as x264 begin every picture with one) are passed over.
    int header = 4;
    if (length >= 4 && frame[0] == 0 && frame[1] == 0 && frame[2] == 1)
        header = 3;
    for (;;) {
        if (length <= header)
            return false;
        const int nalType = payloadType == 96 ? frame[header] & 0x1F : (frame[header] >> 1) & 0x3F;
        if (nalType != (payloadType == 96 ? 9 : 35))
            return payloadType == 96 ? nalType == 7
                                     : nalType == 19 || nalType == 20 || nalType == 21 ||
                                           nalType == 32;  // IDR_W_RADL, IDR_N_LP, CRA, VPS
        // The next NAL unit's header follows the next 00 00 01.
        int next = header + 1;
        while (next + 2 < length && !(frame[next] == 0 && frame[next + 1] == 0 && frame[next + 2] == 1))
            ++next;
        header = next + 3;
    }
}

// One lock for all displays in the process, so that opening and freeing codec contexts never
// overlap between them.
JMutex& CAVDisplay::CodecLock()
{
    static JMutex lock;
    return lock;
}

CAVDisplay::CAVDisplay(PacingClock& clock) : m_clock(clock), m_pacer(clock) {}

// The thread must have ended before the decoder goes, since it uses the codec and the pictures
// without a lock.
CAVDisplay::~CAVDisplay()
{
    Stop();
    CloseDecoder();
}

void CAVDisplay::Attach(ClientContext* context)
{
    m_client = context;
    // The ring conduit (the only kind there is) lets the display wait for
    // frames instead of polling for them.
    m_conduit = context ? dynamic_cast<CBufferConduit*>(context->videoConduit) : nullptr;
}

// Also runs on the display thread, through ServeReopen. On failure it returns at once and leaves
// what it has made so far to the next CloseDecoder, which accepts a half-built state.
bool CAVDisplay::OpenDecoder()
{
    CloseDecoder();
    if (!m_client)
        return false;
    // On the display thread (a re-open request) the flag is the owner's to
    // set: clearing it there could lose a Stop.
    if (!IsRunning())
        m_stop = 0;
    // Kept for as long as this decoder lives, so that IsKeyFrame judges frames by the codec that
    // was opened, even if the client's payload type changes meanwhile.
    m_videoType = m_client->videoPayloadType.load();

    AVCodecID codecId;
    switch (m_videoType) {
    case 26:
        codecId = AV_CODEC_ID_MJPEG;
        m_frameBufferSize = 4194304;
        break;
    case 96:
        codecId = AV_CODEC_ID_H264;
        m_frameBufferSize = 1048576;
        break;
    case 98:
        codecId = AV_CODEC_ID_HEVC;
        m_frameBufferSize = 1048576;
        break;
    default: return false;
    }
    // libavcodec may read a little past the end of a packet. The padding lies beyond
    // m_frameBufferSize, so a frame taken from the conduit cannot fill it.
    m_frameBuffer.reset(new (std::nothrow) uint8_t[m_frameBufferSize + AV_INPUT_BUFFER_PADDING_SIZE]);
    if (!m_frameBuffer)
        return false;
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec)
        return false;
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec)
        return false;
    {
        JMutexAutoLock lock(CodecLock());
        if (avcodec_open2(m_codec, codec, nullptr) < 0)
            return false;
    }
    m_picture = av_frame_alloc();
    m_decoded = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_picture || !m_decoded || !m_packet)
        return false;

    std::unique_ptr<Render> render;
    if (m_client->params.direct3D) {
        auto d3d = std::make_unique<CVQD3DShow>();
        d3d->SetClient(m_client);
        if (d3d->Create(VideoWindow(*m_client), 4, 4)) {
            render = std::move(d3d);
        } else {
            // Clearing the setting records that Direct3D did not start; a later re-open then goes
            // straight to DirectDraw.
            std::atomic_ref<uint8_t>(m_client->params.direct3D).store(0);
        }
    }
    if (!render)
        render = std::make_unique<CVQDirectDraw>();
    render->SetClient(m_client);
    render->SetOsd(DrawOsd, m_client);
    {
        // The renderer is built and set up before the lock is taken, so SetWindow and Redraw on
        // other threads wait only for the exchange and never meet a half-prepared one.
        JMutexAutoLock lock(m_lock);
        m_render = std::move(render);
    }
    if (m_client->fileReplay)
        return m_pacer.CreateReplayConduit();
    return true;
}

void CAVDisplay::CloseDecoder()
{
    {
        JMutexAutoLock lock(m_lock);
        m_render.reset();
    }
    m_frameBuffer.reset();
    av_packet_free(&m_packet);
    av_frame_free(&m_picture);
    av_frame_free(&m_decoded);
    // DrawPicture and snapshots read m_picture, which is gone now; this flag keeps them off until
    // a new picture has arrived.
    m_havePicture = false;
    if (m_codec) {
        JMutexAutoLock lock(CodecLock());
        avcodec_free_context(&m_codec);
    }
}

void* CAVDisplay::ThreadBody()
{
    ThreadStarted();
    if (!m_client || !m_conduit)
        return nullptr;
    // Chosen once: replay flags that change later do not move a running thread to the other loop.
    if (m_client->fileReplay || m_client->recorderReplay)
        ReplayLoop();
    else
        LiveLoop();
    return nullptr;
}

// Waits without limit. It must not be called with m_lock held, because the display thread may need
// that lock to finish its picture before it sees the flag.
void CAVDisplay::Stop()
{
    m_stop = 1;
    Wait(JThread::kInfinite);
}

// The window's size is read anew on each call, so calling again with the same window after a
// resize updates the overlay's scale; the renderer is told only of a change. Window 0 is stored
// without telling the renderer, and DrawPicture then stops drawing.
void CAVDisplay::SetWindow(uintptr_t window)
{
    if (!m_client)
        return;
    if (window) {
        const video::SinkGeometry g = video::WindowGeometry(uint32_t(window));
        m_client->windowWidth = g.width;
        m_client->windowHeight = g.height;
    }
    std::atomic_ref<uintptr_t> current(m_client->params.videoWindow);
    if (window != current.load()) {
        current.store(window);
        JMutexAutoLock lock(m_lock);
        if (window && m_render)
            m_render->SetWindow(window);
    }
}

// Runs on the caller's thread; the lock keeps CloseDecoder from deleting the renderer in the
// middle of it.
bool CAVDisplay::Redraw()
{
    if (!m_client || ViewFlag(*m_client) == 0)
        return false;
    JMutexAutoLock lock(m_lock);
    return m_render && m_render->Redraw();
}

// Only leaves a request: 1 means accepted, not written. The display thread writes the file when it
// next has a picture, and a second request before that replaces the path of the first.
int CAVDisplay::RequestSnapshot(const char* path)
{
    if (!m_client || !path || !PrepareRecordPath(path))
        return 0;
    // m_lock is taken before fieldLock here and in WriteSnapshot; the opposite order elsewhere
    // could deadlock.
    JMutexAutoLock lock(m_lock);
    {
        JMutexAutoLock fields(m_client->fieldLock);
        const size_t n = std::min(std::strlen(path), sizeof m_client->snapshotPath - 1);
        std::memcpy(m_client->snapshotPath, path, n);
        m_client->snapshotPath[n] = '\0';
    }
    m_snapshot = 1;
    return 1;
}

void CAVDisplay::WriteSnapshotIfAsked()
{
    if (!m_havePicture)
        return;
    {
        // Held for the test only, because WriteSnapshot takes the lock again itself and the
        // encoding should not keep other threads waiting.
        JMutexAutoLock lock(m_lock);
        if (!m_snapshot)
            return;
    }
    // 4:2:2 has a chroma row for each luma row; doubling the stride reads every other one, which
    // gives the encoder 4:2:0.
    const int chromaStep = m_picture->format == AV_PIX_FMT_YUV422P || m_picture->format == AV_PIX_FMT_YUVJ422P ? 2 : 1;
    WriteSnapshot(m_picture->data[0], m_picture->data[1], m_picture->data[2], m_picture->width,
                  m_picture->height, m_picture->linesize[0], m_picture->linesize[1] * chromaStep,
                  IsFullRange(*m_picture));
}

void CAVDisplay::WriteSnapshot(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                               int lumaStride, int chromaStride, bool fullRange)
{
    std::string path;
    {
        JMutexAutoLock lock(m_lock);
        // Cleared together with reading the path and before the slow part, so a request made
        // during encoding sets it again and is served by a later picture. An attempt that fails is
        // not repeated.
        m_snapshot = 0;
        JMutexAutoLock fields(m_client->fieldLock);
        path = m_client->snapshotPath;
    }
    // Room for an image larger than the picture (a noisy one at this
    // quality can be), so that no snapshot is lost for want of space.
    const size_t capacity = size_t(height) * size_t(lumaStride) * 3 + 4096;
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[capacity]);
    size_t length = 0;
    if (!out ||
        EncodeJpeg(y, u, v, width, height, chromaStride, lumaStride, out.get(), capacity, &length, !fullRange) != 0)
        return;
    // The path comes in the suite's drive form, as the caller spelt it.
    const std::filesystem::path native = NativeRecordPath(path);
    if (native.empty())
        return;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(native.c_str(), "wb"), std::fclose);
    if (file)
        std::fwrite(out.get(), 1, length, file.get());
}

// Shows m_picture, be it new or a redraw. A pixel format outside the four listed is ignored
// entirely. Without a window nothing is drawn, but the size is still published and a snapshot can
// still be written.
void CAVDisplay::DrawPicture()
{
    const int width = m_picture->width, height = m_picture->height;
    // The renderers take 4:2:0; a 4:2:2 picture (Motion JPEG) is shown
    // from every other chroma row.
    int chromaStep = 1;
    switch (m_picture->format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P: chromaStep = 2; break;
    default: return;
    }
    const bool fullRange = IsFullRange(*m_picture);
    m_havePicture = true;
    m_client->decodedWidth = width;
    m_client->decodedHeight = height;
    m_client->pictureShown = 1;
    const uintptr_t window = VideoWindow(*m_client);
    if (window) {
        // Busy first, then the view flag: a stop of the view that finds the
        // display not busy is never followed by one more drawn picture.
        m_client->decoderBusy = 1;
        if (ViewFlag(*m_client) == 1) {
            JMutexAutoLock lock(m_lock);
            if (m_render) {
                // A reference of the decoder's picture lends its planes: the
                // decoder never writes a picture it has given out.
                std::shared_ptr<const void> planes(av_frame_clone(m_picture), [](const void* f) {
                    auto* frame = static_cast<AVFrame*>(const_cast<void*>(f));
                    av_frame_free(&frame);
                });
                // av_frame_clone gives null when memory is short; the renderer then gets the
                // planes without an owner to hold on to.
                m_render->DrawFrame(window, m_picture->data[0], m_picture->data[1], m_picture->data[2],
                                    m_picture->linesize[0], m_picture->linesize[1] * chromaStep, width, height,
                                    fullRange, planes.get() ? std::move(planes) : nullptr);
            }
        }
        m_client->decoderBusy = 0;
    }
    WriteSnapshotIfAsked();
}

void CAVDisplay::RedrawLastPicture()
{
    if (m_havePicture)
        DrawPicture();
}

// Called by DecodeAndDraw between two pictures on the display thread, so no decoding is under way
// while the codec is replaced.
void CAVDisplay::ServeReopen()
{
    if (!m_client->decoderReopen.load())
        return;
    CloseDecoder();
    if (OpenDecoder())
        m_client->decoderReopen = 0;
}

// Decodes the length bytes that the caller has put in m_frameBuffer. One frame may give no
// picture, one or several, and pace runs before each is drawn. True means that at least one
// picture came out, which ReplayLoop needs before it moves the position.
template <typename PaceFn>
bool CAVDisplay::DecodeAndDraw(int length, PaceFn pace)
{
    if (!m_codec)
        return false;
    // Clears what an earlier, longer frame left behind this one, so the decoder's read-ahead sees
    // zeros.
    std::memset(m_frameBuffer.get() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet has no buffer reference of its own, so libavcodec copies the data if it needs it
    // longer; the buffer is free for the next frame after the call.
    m_packet->data = m_frameBuffer.get();
    m_packet->size = length;
    if (avcodec_send_packet(m_codec, m_packet) < 0)
        return false;
    bool drawn = false;
    // Receiving unreferences its frame first, so pictures arrive in
    // m_decoded and move to m_picture, which keeps the last one for redraws.
    while (avcodec_receive_frame(m_codec, m_decoded) == 0) {
        // av_frame_move_ref overwrites its target without releasing it, so the old picture would
        // leak without this.
        av_frame_unref(m_picture);
        av_frame_move_ref(m_picture, m_decoded);
        pace();
        DrawPicture();
        drawn = true;
        if (m_client->decoderReopen.load()) {
            ServeReopen();
            break;  // the decoder and its pictures are new
        }
    }
    return drawn;
}

// A rate outside 1 to 30 becomes 30, as does any rate in a recorder replay. The result is written
// back, so the client shows the rate in use.
void CAVDisplay::SetupLoopRate()
{
    int rate = m_client->frameRate.load();
    if (rate < 1 || rate > 30 || m_client->recorderReplay)
        rate = 30;
    m_client->frameRate = rate;
    m_pacer.SetFps(float(rate));
}

// Waits for the given number of frames, up to kTakeWaitMs, and returns the time spent in units of
// 10 ms, rounded up: 20 ms gives 2 and 21 ms gives 3. LiveLoop adds these up to tell a starving
// queue.
int CAVDisplay::AwaitFrames(int frames)
{
    const auto start = std::chrono::steady_clock::now();
    if (m_conduit->WaitFrames(frames, kTakeWaitMs) < 0)
        SleepMs(kPollSleepMs);  // stopped: nothing to wait on until a Reset
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return int((waited + kPollSleepMs - 1) / kPollSleepMs);
}

// Plays frames as they arrive. With framesToHold below 1 they are drawn as soon as they are
// decoded; otherwise that many are buffered and the pictures are paced.
void CAVDisplay::LiveLoop()
{
    SetupLoopRate();
    // Two marks keep the buffer from flickering between full and empty. At a depth of 5, playing
    // goes on while 2 frames are queued; at 1 the mark rises to 5, so 3 or 4 queued frames still
    // wait, and at 5 it falls back to 2.
    int lowWater = 2;
    // Waiting time since the last frame taken, in 10 ms units. More than 2 units raise
    // framesToHold by one, as long as it is below half the pacer's rate: at 30 per second it stops
    // growing at 15.
    int emptyPolls = 0;
    int leftAfterTake = 0;
    bool restart = false;
    bool keyWait = true;
    bool measuring = false;
    uint32_t measureStart = 0, measureCount = 0;

    while (!m_stop.load()) {
        const int depth = m_client->framesToHold.load();
        if (depth < 1) {
            if (leftAfterTake > 1)
                restart = true;
        } else {
            const int queued = m_conduit->GetFrameCount();
            m_client->queuedFrames = queued;
            // More frames than wanted are queued, so the next picture is drawn without pacing,
            // which shortens the queue.
            if (queued > depth) {
                restart = true;
                lowWater = 2;
            } else if (queued >= lowWater) {
                lowWater = 2;
            } else {
                restart = true;
                lowWater = depth;
                // Counts at least one unit, even when the frames came within the first
                // millisecond.
                emptyPolls += std::max(AwaitFrames(depth), 1);
                continue;
            }
        }

        if (!m_frameBuffer) {
            SleepMs(kPollSleepMs);
            ++emptyPolls;
            continue;
        }
        emptyPolls += AwaitFrames(1);
        // Without a view the frame is dropped in the conduit, uncopied; the
        // next view starts at a key frame with a flushed decoder anyway.
        const bool viewing = ViewFlag(*m_client) == 1;
        ConduitFrameInfo info;
        const int length = viewing ? m_conduit->GetFrame(m_frameBuffer.get(), m_frameBufferSize,
                                                         &leftAfterTake, &info, kTakeWaitMs)
                                   : m_conduit->DropFrame(&leftAfterTake, &info);
        if (length <= 0)
            continue;
        // A buffering client whose queue ran dry holds one frame more. At
        // the least delay (no depth) every frame is waited for as it comes:
        // that is no starvation, and a deeper buffer would only delay.
        if (depth >= 1 && emptyPolls > 2 && depth < m_pacer.Fps() / 2)
            m_client->framesToHold = depth + 1;
        emptyPolls = 0;

        // Later frames may refer to the dropped ones, so the next view has to begin with a key
        // frame.
        if (!viewing) {
            keyWait = true;
            m_client->decoderBusy = 0;
            continue;
        }
        // The flush makes the decoder forget pictures from before the gap, so the key frame starts
        // from a clean state.
        if (keyWait) {
            if (!IsKeyFrame(m_videoType, m_frameBuffer.get(), length))
                continue;
            if (m_codec)
                avcodec_flush_buffers(m_codec);
        }
        // Asked again because the view can end while GetFrame waits or copies. keyWait is cleared
        // only after this test, so a key frame given up here does not count as the start.
        if (ViewFlag(*m_client) != 1) {
            keyWait = true;
            m_client->decoderBusy = 0;
            continue;
        }
        if (keyWait) {
            keyWait = false;
            restart = true;
        }

        DecodeAndDraw(length, [&] {
            const uint32_t stamp = info.wordA;
            if (!measuring) {
                measuring = true;
                measureStart = stamp;
                measureCount = 0;
            }
            ++measureCount;
            // Unsigned subtraction stays right when the stamp wraps past 32 bits.
            const uint32_t elapsed = stamp - measureStart;
            if (elapsed >= uint32_t(kMeasureSpanMs)) {
                // Pictures 40 ms apart reach 2000 ms at the 51st, and 51 * 1000 / 2000 gives 25. A
                // result of 60 or more is not used.
                const uint32_t measured = measureCount * 1000 / elapsed;
                if (float(measured) != m_pacer.Fps() && measured < 60)
                    m_pacer.SetFps(float(measured));
                // The picture that closes a span also opens the next, so the count starts at 1.
                measureStart = stamp;
                measureCount = 1;
            }
            // At the least delay a picture is drawn once decoded: pacing
            // would hold it for the ones before it.
            if (restart || depth < 1) {
                m_pacer.ResetClock();
                restart = false;
            } else {
                m_pacer.PaceFrame(0);
            }
        });
    }
}

// Holds the display while the replay is paused (mode 1) or in single steps (mode 2), and tells
// whether it did. It keeps redrawing the last picture about every 100 ms, so overlay changes and
// snapshot requests still take effect.
bool CAVDisplay::HoldForPauseOrStep()
{
    bool held = false;
    while (!m_stop.load() && m_client->replayMode.load() == 1) {
        held = true;
        if (!m_client->seekWhilePaused.load()) {
            WriteSnapshotIfAsked();
            RedrawLastPicture();
            SleepMs(kHoldSleepMs);
            continue;
        }
        m_client->seekWhilePaused = 0;
        // Gives the seek up to one second to be carried out, so that the frame let through next is
        // one from the new position. The mode is still 1, so the loop holds again after it.
        for (int i = 0; i < 10 && m_client->seekRequest.load(); ++i)
            SleepMs(kHoldSleepMs);
        break;
    }
    while (!m_stop.load() && m_client->replayMode.load() == 2) {
        held = true;
        WriteSnapshotIfAsked();
        RedrawLastPicture();
        SleepMs(kHoldSleepMs);
        if (m_client->stepRequest.load()) {
            // Each request lets one pass through ReplayLoop; the next call holds again while the
            // mode stays 2.
            m_client->stepRequest = 0;
            break;
        }
    }
    return held;
}

// Plays a file or a recorder's replay at 2 to the power of replaySpeed. Faster speeds drop frames
// before decoding, and pausing or stepping happens after a frame has been handled.
void CAVDisplay::ReplayLoop()
{
    SetupLoopRate();
    uint32_t lastFileRate = 0;
    int groupCounter = 0;
    int lastGroupLength = 30;

    while (!m_stop.load()) {
        ConduitFrameInfo info;
        int left = 0;
        int length = 0;
        if (m_frameBuffer) {
            if (m_client->recorderReplay && m_client->replayMode.load() == 2 && m_conduit->GetFrameCount() == 0)
                length = m_conduit->ReadStepFile(m_frameBuffer.get(), m_frameBufferSize, &left, &info, kTakeWaitMs);
            else
                length = m_conduit->GetFrame(m_frameBuffer.get(), m_frameBufferSize, &left, &info, kTakeWaitMs);
        }
        if (length <= 0) {
            SleepMs(kPollSleepMs);
            continue;
        }
        // In a file replay wordB carries the frame rate; 0 means none is given, and the pacer is
        // set only when it changes.
        if (m_client->fileReplay && info.wordB != 0 && info.wordB != lastFileRate) {
            lastFileRate = info.wordB;
            m_pacer.SetFps(float(lastFileRate));
        }

        const int exponent = m_client->replaySpeed.load();
        if (exponent > 1) {
            // The cap keeps the shift within an int, whatever speed is asked for.
            const int factor = 1 << std::min(exponent, 16);
            if (IsKeyFrame(m_videoType, m_frameBuffer.get(), length)) {
                if (groupCounter > 0)
                    lastGroupLength = groupCounter;
                groupCounter = 1;
            } else if (groupCounter > 2 * (lastGroupLength / factor)) {
                ++groupCounter;
                continue;
            } else {
                ++groupCounter;
            }
        }
        ++groupCounter;

        if (ViewFlag(*m_client) != 1) {
            m_client->decoderBusy = 0;
            continue;
        }
        // Above 2x only the head of each group is drawn: those pictures keep
        // their stamps' spacing, so the group's skipped tail is waited out
        // too and the position runs at the speed.
        const auto pace = [&] {
            if (exponent > 1)
                m_pacer.PaceStamp(info.wordA, exponent);
            else
                m_pacer.PaceFrame(exponent);
        };
        // The difference is taken in 64 bits, so a stamp before the base gives a negative position
        // instead of a huge one. Stamp 65000 with base 60000 gives 5.
        if (DecodeAndDraw(length, pace))
            m_client->currentTime = int32_t((int64_t(info.wordA) - int64_t(m_client->replayTimeBase.load())) / 1000);

        // Without this the time spent holding would count as lateness against the next pictures.
        if (HoldForPauseOrStep())
            m_pacer.ResetClock();
    }
}

// Paints the overlay over the picture, as the callback that OpenDecoder gives the renderer with
// the client as its argument. overlayMode is a set of bits, so several layers can show at once;
// the zoom frame and the labels do not depend on it.
void CAVDisplay::DrawOsd(intptr_t handle, video::OverlayPainter* painter, void* arg)
{
    auto* client = static_cast<ClientContext*>(arg);
    if (!painter || !client || !handle || !VideoWindow(*client))
        return;
    const float ww = float(client->windowWidth.load()), wh = float(client->windowHeight.load());
    const int mode = client->overlayMode.load();

    MotionRegionSet regions;
    MotionCellRect cells[8];
    ZoomRect zoom;
    {
        // Copies what it needs and lets go of the lock, so that painting does not hold up the
        // exports that change these fields.
        JMutexAutoLock fields(client->fieldLock);
        regions = client->motionRegions;
        std::copy(std::begin(client->motionCells), std::end(client->motionCells), cells);
        zoom = client->localZoom;
    }
    auto allZero = [](const int32_t(&r)[4]) { return r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0; };
    auto number = [](int n) { return std::to_string(n); };

    if (mode & 1) {
        for (int i = 0; i < 16; ++i) {
            const auto& r = regions.rect[i];
            if (allZero(r))
                continue;
            // The regions are given for a 704 by 576 picture and scaled to the window: x 352 falls
            // at 640 in a window 1280 wide.
            painter->FrameRect(int(r[0] * ww / 704), int(r[1] * wh / 576), int(r[2] * ww / 704), int(r[3] * wh / 576),
                               kWhite);
            painter->Text(r[0] + 5, r[1] + 5, number(i), kRed);
        }
    }
    if (mode & 4) {
        const int columns = client->gridColumns.load(), rows = client->gridRows.load();
        if (columns > 0 && rows > 0) {
            const int cw = int(unsigned(ww) / unsigned(columns)), ch = int(unsigned(wh) / unsigned(rows));
            for (int i = 0; i < 8; ++i) {
                const MotionCellRect& c = cells[i];
                if (!c.left && !c.top && !c.right && !c.bottom)
                    continue;
                const uint32_t pen = c.kind == 1 ? kYellow : kRed;
                // The cell bounds name grid lines and both ends are drawn: left 2 and right 4 give
                // verticals at 2, 3 and 4 around two columns. A rectangle of all zeros is an
                // unused slot.
                for (int row = c.top; row <= c.bottom; ++row)
                    painter->Line(c.left * cw, row * ch, c.right * cw, row * ch, pen);
                for (int col = c.left; col <= c.right; ++col)
                    painter->Line(col * cw, c.top * ch, col * cw, c.bottom * ch, pen);
                painter->Text(int(c.left * ww / columns) + 1, int(c.top * wh / rows) + 1, number(i + 1), kRed);
            }
        }
    }
    if (mode & (2 | 8)) {
        // Bit 2 takes regions on a fixed 32 by 24 grid, bit 8 on the client's own grid; with both
        // set, bit 2 wins.
        const bool recent32 = (mode & 2) != 0;
        const float cols = recent32 ? 32.0f : float(client->gridColumns.load());
        const float rows = recent32 ? 24.0f : float(client->gridRows.load());
        const uint32_t now = PacingClock::System().NowMs();
        for (int i = 0; i < 16; ++i) {
            const auto& r = regions.rect[i];
            // The two grids mark an unused region differently: all zeros on the fixed one, all
            // four values negative on the client's.
            const bool takesPart = recent32 ? !allZero(r) : (r[0] >= 0 || r[1] >= 0 || r[2] >= 0 || r[3] >= 0);
            const uint32_t bit = 1u << i;
            if (!takesPart || !(client->motionMask.load() & bit) || cols <= 0 || rows <= 0)
                continue;
            const uint32_t tick = client->regionMotionTicks[i].load();
            // A tick may be set just after now was read; taken the plain way the difference would
            // wrap and the fresh motion would look long past.
            const uint32_t age = now >= tick ? now - tick : tick - now;
            if (age >= 3000) {
                // Three seconds after its last motion a region goes dark until its bit is set
                // again. The atomic operation leaves bits that other threads set meanwhile
                // untouched.
                client->motionMask.fetch_and(~bit);
                continue;
            }
            painter->FrameRect(int(r[0] * ww / cols), int(r[1] * wh / rows), int(r[2] * ww / cols),
                               int(r[3] * wh / rows), kRed);
            if (recent32)
                painter->Text(r[0] + 5, r[1] + 5, number(i), kRed);
        }
    }
    if (zoom.width > 0 && zoom.height > 0)
        painter->FrameRect(zoom.x, zoom.y, zoom.x + zoom.width, zoom.y + zoom.height, kGreen);

    // Any other kind of source gives null here and gets no labels.
    if (const auto* source = dynamic_cast<const CAVSource*>(client->source.get())) {
        if (source->IsRecording() || source->GetRecordIndicator())
            painter->Text(int(ww) - 35, 0, "REC", kRed);
        if (source->GetAlarmIndicator())
            painter->Text(int(ww) - 95, 0, "ALARM", kRed);
    }
}

}  // namespace devlink
