#pragma once
// Draws packed RGB pictures (B, G, R[, X] per pixel, top row first) into a
// window's video sink: the picture is copied into a frame surface of its
// size in the display's RGB format, stretched onto a back surface of the
// window's size and presented. Used by the image objects.
//
// Threads: every operation takes the renderer lock, so draws from several
// threads are serialised.

#include <cstdint>
#include <memory>

#include "threadkit/JMutex.h"
#include "video/Scaler.h"
#include "video/Surface.h"

namespace devlink {

class RgbImageRenderer {
public:
    RgbImageRenderer() = default;
    RgbImageRenderer(const RgbImageRenderer&) = delete;
    RgbImageRenderer& operator=(const RgbImageRenderer&) = delete;

    // Sets up for the window and a picture of width × height. False when
    // the window is null or has no sink of a visible size, or a size is
    // below 1.
    bool CreateRgbSurfaces(uintptr_t window, int width, int height);

    // Copies and presents one picture of bytesPerPixel 3 or 4 into window,
    // setting up again when the window or the picture size changed. A
    // 3-byte picture gets a zero fourth byte in a 32-bit surface; a 4-byte
    // picture loses its fourth byte in a 24-bit surface. False (nothing
    // drawn) for any other combination, a failed set-up or a null picture.
    bool DrawRgb(const uint8_t* pixels, int width, int height, int bytesPerPixel, uintptr_t window);

private:
    // The caller holds m_lock.
    bool SetUp(uintptr_t window, int width, int height);
    bool Show();

    JMutex m_lock;  // guards everything below
    bool m_ready = false;
    uintptr_t m_window = 0;
    int m_destWidth = 0;
    int m_destHeight = 0;
    std::unique_ptr<video::Surface> m_frame;
    std::unique_ptr<video::Surface> m_back;
    video::Scaler m_scaler;
};

}  // namespace devlink
