#pragma once
// A renderer: puts decoded YUV 4:2:0 pictures into one window's video sink.
// The display thread draws; export threads set the window and redraw. The
// renderer lock serialises them, and the overlay hook runs under it.

#include <cstdint>
#include <memory>

#include "threadkit/JMutex.h"

namespace video {
class OverlayPainter;
}

namespace devlink {

struct ClientContext;

// Draws a client's overlay. handle: the client handle; painter in window
// coordinates; arg: the value given with the hook.
using OsdCallback = void (*)(intptr_t handle, video::OverlayPainter* painter, void* arg);

class Render {
public:
    Render() = default;
    virtual ~Render() = default;
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    // Shows the last picture again. True when there was one to show.
    virtual bool Redraw() = 0;
    // A different window makes the renderer set itself up again at the
    // next picture.
    virtual void SetWindow(uintptr_t window) = 0;
    // Sets up for the window and picture size; true when ready.
    virtual bool Create(uintptr_t window, int width, int height) = 0;
    // Converts and presents one picture (chroma planes at half size);
    // fullRange: its samples use the full 0-255 range (JPEG) rather than
    // video's limited range. `planes`, when given, keeps the planes
    // unchanged while it is held: a renderer may then present them without
    // a copy, holding it.
    virtual void DrawFrame(uintptr_t window, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           int lumaStride, int chromaStride, int width, int height, bool fullRange,
                           std::shared_ptr<const void> planes) = 0;

    // Before the first picture (display thread).
    void SetClient(ClientContext* client) { m_client = client; }
    void SetOsd(OsdCallback hook, void* arg)
    {
        JMutexAutoLock lock(m_lock);
        m_osd = hook;
        m_osdArg = arg;
    }

protected:
    JMutex m_lock;  // guards everything below and the subclasses' state
    ClientContext* m_client = nullptr;
    bool m_ready = false;
    uintptr_t m_window = 0;
    int m_width = 0;
    int m_height = 0;
    OsdCallback m_osd = nullptr;
    void* m_osdArg = nullptr;
};

}  // namespace devlink
