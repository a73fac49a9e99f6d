#include "jpeg/JpegDecode.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace tarvo::jpeg {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the frame that set `exit`. Only trivially destructible
// objects live in the frames between, so the jump skips no destructor.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf exit;
    bool warned;  // the library met corrupt data and went on
};

void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->exit, 1);
}

void OnMessage(j_common_ptr info, int level)
{
    if (level < 0)
        reinterpret_cast<ErrorManager*>(info->err)->warned = true;
}

int ChannelsFor(int components)
{
    switch (components) {
    case 1:
    case 3:
        return 3;
    case 4:
        return 4;
    default:
        return 0;
    }
}

// One CMYK pixel to B, G, R, 0. Adobe files store the inks inverted.
void CmykToBgrx(const JSAMPLE* in, uint8_t* out, bool inverted)
{
    int c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    out[0] = uint8_t(y * k / 255);
    out[1] = uint8_t(m * k / 255);
    out[2] = uint8_t(c * k / 255);
    out[3] = 0;
}

// The decompression steps; returns in place of a long jump too. `pixels`
// null: header only.
Status Run(jpeg_decompress_struct& info, ErrorManager& errors, const uint8_t* data, size_t size,
           uint64_t maxPixels, Picture& picture, uint8_t* pixels, size_t capacity)
{
    if (setjmp(errors.exit))
        return Status::Malformed;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return Status::Malformed;
    picture.width = int(info.image_width);
    picture.height = int(info.image_height);
    picture.fileChannels = info.num_components;
    picture.channels = ChannelsFor(info.num_components);
    if (picture.channels == 0)
        return Status::Unsupported;
    if (uint64_t(info.image_width) * info.image_height > maxPixels)
        return Status::TooLarge;
    if (!pixels)
        return errors.warned ? Status::Malformed : Status::Ok;
    if (capacity < picture.Bytes())
        return Status::BufferTooSmall;

    const bool fourComponents = info.num_components == 4;
    info.out_color_space = fourComponents ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        uint8_t* row = pixels + picture.RowBytes() * info.output_scanline;
        JSAMPROW rows[1] = {row};
        // Four components are decoded into the row itself and converted in
        // place: each pixel is 4 bytes either way.
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            return Status::Malformed;
        if (fourComponents) {
            for (int x = 0; x < picture.width; ++x)
                CmykToBgrx(row + 4 * x, row + 4 * x, info.saw_Adobe_marker);
        }
    }
    jpeg_finish_decompress(&info);
    return errors.warned ? Status::Malformed : Status::Ok;
}

Status Decompress(const uint8_t* data, size_t size, uint64_t maxPixels, Picture& picture, uint8_t* pixels,
                  size_t capacity)
{
    picture = Picture{};
    if (!data || size == 0)
        return Status::Malformed;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    jpeg_create_decompress(&info);
    const Status status = Run(info, errors, data, size, maxPixels, picture, pixels, capacity);
    jpeg_destroy_decompress(&info);
    return status;
}

}  // namespace

Status ReadHeader(const uint8_t* data, size_t size, uint64_t maxPixels, Picture& picture)
{
    return Decompress(data, size, maxPixels, picture, nullptr, 0);
}

Status Decode(const uint8_t* data, size_t size, uint64_t maxPixels, Picture& picture, uint8_t* pixels,
              size_t capacity)
{
    if (!pixels)
        return Status::BufferTooSmall;
    return Decompress(data, size, maxPixels, picture, pixels, capacity);
}

}  // namespace tarvo::jpeg
