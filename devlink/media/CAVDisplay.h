#pragma once
// The display and decoding thread of one client: takes whole encoded video
// frames from the client's video conduit, decodes them (H.264, H.265,
// Motion JPEG), paces them and hands each picture to a renderer that
// presents it into the client's window. Writes snapshots on request and
// draws the client's overlay (motion regions and cells, zoom frame, "REC",
// "ALARM").
//
// Threads: the owning source calls Attach and OpenDecoder before Start and
// while the thread is stopped; OpenDecoder also runs on the display thread
// when the client asks for a decoder re-open. SetWindow, Redraw and
// RequestSnapshot may be called from any thread while the display runs.
// Stop (or the destructor) ends the thread; afterwards nothing is drawn.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/CBufferConduit.h"
#include "media/CFRCtrl.h"
#include "media/PacingClock.h"
#include "media/Render.h"
#include "threadkit/JMutex.h"
#include "threadkit/JThread.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace video {
class OverlayPainter;
}

namespace devlink {

struct ClientContext;

class CAVDisplay : public JThread {
public:
    // The clock paces pictures and times the overlay; it must outlive the
    // display.
    explicit CAVDisplay(PacingClock& clock = PacingClock::System());
    ~CAVDisplay() override;

    // Takes the client's block and its video conduit in use. The context
    // outlives the display. The display waits on the conduit's own frame
    // wait, so a conduit other than a CBufferConduit leaves it idle.
    void Attach(ClientContext* context);
    // (Re)opens the decoder and renderer for the client's video payload
    // type (26 JPEG, 96 H.264, 98 H.265). False for another type or when
    // the decoder cannot be had; the display then draws nothing.
    bool OpenDecoder();
    void CloseDecoder();

    void* ThreadBody() override;
    // Ends the thread and waits for it.
    void Stop();

    // From the export layer: the window to draw into (0: none).
    void SetWindow(uintptr_t window);
    // Shows the last picture again, refitted to the window: the renderer's
    // answer, or false while the view is off or before a renderer exists.
    bool Redraw();
    // Asks for the next drawn picture as a JPEG file at path (cut to 255
    // characters). 1, or 0 when the path's folders cannot be made.
    int RequestSnapshot(const char* path);

    // The overlay hook the renderer calls: draws the overlay of the client
    // `arg` (a ClientContext) with the painter in window coordinates.
    static void DrawOsd(intptr_t handle, video::OverlayPainter* painter, void* arg);

    // The process-wide lock held around every decoder open and close.
    static JMutex& CodecLock();

private:
    void LiveLoop();
    // Live: waits up to the take wait until `frames` frames are queued (a
    // stopped conduit: one poll interval). The time waited, counted in
    // empty polls of the poll interval, rounded up.
    int AwaitFrames(int frames);
    void ReplayLoop();
    // Decodes the frame of `length` bytes in the frame buffer and draws
    // every picture it yields; pacing runs before each drawing. False when
    // nothing was drawn.
    template <typename PaceFn>
    bool DecodeAndDraw(int length, PaceFn pace);
    // Draws m_picture, writes a pending snapshot, serves a re-open request.
    void DrawPicture();
    void RedrawLastPicture();
    void WriteSnapshotIfAsked();
    void WriteSnapshot(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
                       int lumaStride, int chromaStride, bool fullRange);
    void ServeReopen();
    // Pause and step of a replay: waits while the client is paused or
    // stepping; true when it waited.
    bool HoldForPauseOrStep();
    void SetupLoopRate();

    PacingClock& m_clock;
    CBufferConduit* m_conduit = nullptr;
    std::atomic<int> m_stop{0};
    std::unique_ptr<Render> m_render;
    ClientContext* m_client = nullptr;

    JMutex m_lock;  // guards m_snapshot, m_snapshotPath and m_render's pointer
    int m_snapshot = 0;

    std::unique_ptr<uint8_t[]> m_frameBuffer;
    uint32_t m_frameBufferSize = 0;
    uint8_t m_videoType = 0;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_picture = nullptr;  // the last picture drawn
    AVFrame* m_decoded = nullptr;  // receives from the decoder
    AVPacket* m_packet = nullptr;
    bool m_havePicture = false;  // m_picture holds the last drawn picture
    CFRCtrl m_pacer;
};

// True when an encoded frame (Annex B, H.264 and H.265 with a 4-byte or
// 3-byte start code) starts a picture the decoder can begin at: H.264 with its
// sequence parameter set; H.265 with an IDR or CRA picture or its video
// parameter set; every JPEG frame.
bool IsKeyFrame(uint8_t payloadType, const uint8_t* frame, int length);

}  // namespace devlink
