/*
 * Loads BMP and JPEG pictures and draws them through a renderer. A BMP is unpacked once while
 * loading, whereas a JPEG keeps its file bytes and is decoded again at each draw. The object's
 * kind decides which draw call has an effect, and one lock covers the kind, the buffers and the
 * renderer together.
 */
#include "media/ImageObject.h"

#include <atomic>

#include "jpeg/JpegDecode.h"
#include "media/BmpPicture.h"

namespace devlink {
namespace {

constexpr int kTypeBmp = 1;
constexpr int kTypeJpeg = 2;

std::atomic<int64_t> g_sizeLimit{ImageObject::kDefaultSizeLimit};

}  // namespace

int64_t ImageObject::SizeLimit()
{
    return g_sizeLimit.load();
}

int64_t ImageObject::SetSizeLimit(int64_t pixels)
{
    // Both branches return the limit in force before the call. The exchange swaps and reads in one
    // atomic step, so two concurrent setters each get the value they replaced.
    return pixels > 0 ? g_sizeLimit.exchange(pixels) : g_sizeLimit.load();
}

bool ImageObject::Load(std::vector<uint8_t> file, int type)
{
    std::lock_guard<std::mutex> g(m_lock);
    const uint64_t limit = uint64_t(SizeLimit());
    if (type == kTypeJpeg) {
        tarvo::jpeg::Picture picture;
        // A bad header returns before any member changes, so a picture loaded earlier can still be
        // drawn.
        if (tarvo::jpeg::ReadHeader(file.data(), file.size(), limit, picture) != tarvo::jpeg::Status::Ok)
            return false;
        m_pixels.assign(picture.Bytes(), 0);
        m_kind = Kind::JpegFile;
    } else if (type == kTypeBmp) {
        BmpPicture picture;
        if (!ReadBmp(file.data(), file.size(), limit, picture))
            return false;
        m_width = picture.width;
        m_height = picture.height;
        m_bytesPerPixel = picture.bytesPerPixel;
        m_pixels = std::move(picture.pixels);
        m_kind = Kind::BmpFile;
    } else {
        m_kind = Kind::OtherFile;
    }
    m_file = std::move(file);
    return true;
}

bool ImageObject::CreateRgbSurfaces(int width, int height)
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_renderer.CreateRgbSurfaces(m_window, width, height);
}

bool ImageObject::Draw(uintptr_t window)
{
    std::lock_guard<std::mutex> g(m_lock);
    switch (m_kind) {
    case Kind::JpegFile:
        return DecodeAndDraw(m_file.data(), m_file.size(), window);
    case Kind::BmpFile:
        return m_renderer.DrawRgb(m_pixels.data(), m_width, m_height, m_bytesPerPixel, window);
    default:
        return false;
    }
}

bool ImageObject::DrawImage(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_kind == Kind::JpegStream && bytes && DecodeAndDraw(bytes, count, m_window);
}

bool ImageObject::DecodeAndDraw(const uint8_t* bytes, size_t count, uintptr_t window)
{
    // One reading of the limit serves both ReadHeader and Decode, even when SetSizeLimit runs
    // between them.
    const uint64_t limit = uint64_t(SizeLimit());
    tarvo::jpeg::Picture picture;
    if (tarvo::jpeg::ReadHeader(bytes, count, limit, picture) != tarvo::jpeg::Status::Ok)
        return false;
    // Grown but not shrunk here, so the buffer may hold old bytes past the picture's end; the draw
    // below takes its dimensions from the header instead.
    if (m_pixels.size() < picture.Bytes())
        m_pixels.assign(picture.Bytes(), 0);
    if (tarvo::jpeg::Decode(bytes, count, limit, picture, m_pixels.data(), m_pixels.size()) !=
        tarvo::jpeg::Status::Ok)
        return false;
    return m_renderer.DrawRgb(m_pixels.data(), picture.width, picture.height, picture.channels, window);
}

}  // namespace devlink
