#pragma once
// One image overlay object: a BMP or JPEG picture (loaded from a file, or
// JPEG bytes given per draw) and the renderer that draws it into a window.
//
// Threads: the object's lock serialises its operations, so a handle used
// from several threads stays sound; callers are expected to use one
// object from one thread at a time.

#include <cstdint>
#include <mutex>
#include <vector>

#include "media/RgbImageRenderer.h"

namespace devlink {

class ImageObject {
public:
    enum class Kind {
        None,        // draws nothing
        JpegStream,  // JPEG bytes given to DrawImage, drawn into its window
        JpegFile,    // a loaded JPEG file
        BmpFile,     // a loaded BMP file
        OtherFile,   // a loaded file of another type: kept, draws nothing
        Rgb          // a renderer set up by CreateRGBImage
    };

    static constexpr int64_t kDefaultSizeLimit = int64_t(8192) * 8192;
    // The image size limit in pixels (DURED_SetImageSizeLimit).
    static int64_t SizeLimit();
    // 0 or less keeps the limit; returns the one before.
    static int64_t SetSizeLimit(int64_t pixels);

    ImageObject(Kind kind, uintptr_t window) : m_kind(kind), m_window(window) {}

    // Takes a file's bytes as a picture of `type` (1 BMP, 2 JPEG, other:
    // kept). False when the picture is malformed, not drawn or too large.
    bool Load(std::vector<uint8_t> file, int type);
    // For CreateRGBImage.
    bool CreateRgbSurfaces(int width, int height);

    // Draws a loaded picture into window. True when drawn.
    bool Draw(uintptr_t window);
    // JpegStream objects: decodes and draws the bytes. True when drawn.
    bool DrawImage(const uint8_t* bytes, size_t count);


private:
    // The caller holds m_lock. Decodes `bytes` into m_pixels (grown when
    // too small) and draws into window.
    bool DecodeAndDraw(const uint8_t* bytes, size_t count, uintptr_t window);

    std::mutex m_lock;  // guards everything below
    Kind m_kind;
    uintptr_t m_window;
    std::vector<uint8_t> m_file;
    std::vector<uint8_t> m_pixels;  // decoded or unpacked picture
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerPixel = 0;
    RgbImageRenderer m_renderer;
};

}  // namespace devlink
