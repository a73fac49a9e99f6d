/*
 * Writes and reads PCM WAV data on a FILE the caller has opened. WAV_Init puts down a 44-byte
 * header with both lengths zero, WAV_write appends samples behind it, and WAV_close seeks back to
 * fill in the lengths and then closes the file, so the stream must be seekable.
 */
#include "muxkit/WavWriter.h"

#include "muxkit/src/ByteWriter.h"
#include "muxkit/src/NoThrow.h"

namespace {

constexpr long kHeaderBytes = 44;

bool WriteLe32At(FILE* file, long offset, uint32_t value)
{
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

}  // namespace

int WAV_Init(FILE* file, int channels, int sample_rate, int bits_per_sample)
{
    // Mono, 8000 Hz and 16 bits give 16000 bytes per second and a block of 2 bytes.
    const uint32_t bytes_per_second = uint32_t(channels) * uint32_t(sample_rate) * uint32_t(bits_per_sample) / 8;
    const uint32_t block_align = uint32_t(channels) * uint32_t(bits_per_sample) / 8;
    return muxkit::NoThrow(-1, [&] {
        muxkit::ByteWriter b;
        b.FourCc("RIFF");
        b.Le32(0);  // file length - 8, patched at close
        b.FourCc("WAVE");
        b.FourCc("fmt ");
        b.Le32(16);
        b.Le16(1);  // PCM
        b.Le16(uint16_t(channels));
        b.Le32(uint32_t(sample_rate));
        b.Le32(bytes_per_second);
        b.Le16(uint16_t(block_align));
        b.Le16(uint16_t(bits_per_sample));
        b.FourCc("data");
        b.Le32(0);  // data length, patched at close
        return std::fwrite(b.Data(), 1, b.Size(), file) == b.Size() ? 0 : -1;
    });
}

int WAV_write(FILE* file, const void* data, int length)
{
    if (length <= 0)
        return 0;
    return int(std::fwrite(data, 1, size_t(length), file));
}

int WAV_read(FILE* file, void* buffer, int length)
{
    if (length <= 0)
        return 0;
    return int(std::fread(buffer, 1, size_t(length), file));
}

int WAV_close(FILE* file)
{
    // The position serves as the file length, so it must be at the end here: 16044 puts 16036 at
    // offset 4 and 16000 at offset 40.
    const long length = std::ftell(file);
    const bool patched = length >= kHeaderBytes && WriteLe32At(file, 4, uint32_t(length - 8)) &&
                         WriteLe32At(file, 40, uint32_t(length - kHeaderBytes));
    // Closed even when patching failed; EOF then reports the failure.
    const int closed = std::fclose(file);
    return patched ? closed : EOF;
}
