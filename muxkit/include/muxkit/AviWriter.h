#pragma once
// AVI writer: one video stream (H.264, H.265 or Motion JPEG frames, one frame
// per call) and one audio stream (PCM or G.711 blocks) into a file the caller
// opened for writing raw bytes ("wb") and closes after AVI_close.
//
// The file starts with a fixed 524,288-byte header block (stream headers, the
// table of per-frame time stamps, a JUNK chunk with the maker's tag), so the
// data chunks never move; the header block is rewritten and the idx1 index
// appended by AVI_close. The suite's own file source reads that header at
// fixed offsets: its layout never changes.
//
// Calling order: zero-fill the record; open the file and store it in `file`;
// optionally set `size_limit`; AVI_set_video; AVI_set_audio; AVI_Init; any mix
// of AVI_write_frame and AVI_write_audio; AVI_close; fclose. Zero-fill the
// record again before the next file.
//
// A record belongs to one thread at a time; the functions take no lock.

#include <cstdint>
#include <cstdio>

#include "muxkit/MuxkitApi.h"

// Size limit applied when `size_limit` is 0: the file never passes it, which
// keeps every size and offset inside the 32-bit fields of RIFF and idx1.
#define AVI_DEFAULT_SIZE_LIMIT 4000000000ULL

struct avi_tag {
    FILE* file;          // opened and closed by the caller
    int width;           // pixels
    int height;          // pixels
    double frame_rate;   // from AVI_set_video; measured at close
    char compressor[5];  // "H264", "HEVC" or "MJPG" and a zero byte
    int video_frames;
    uint32_t frame_period_us;
    uint32_t suggested_buffer_size;
    int first_video_ts_ms;  // a caller may preset it before the first frame
    int last_video_ts_ms;
    uint32_t first_audio_ts_ms;
    uint32_t last_audio_ts_ms;
    int ts_count;           // entries in ts_table
    int* ts_table;          // one time stamp per video frame, ms
    uint32_t audio_format;  // WAVE code: 1 PCM, 6 A-law, 7 mu-law, 69 G.726
    int channels;
    int sample_rate;  // Hz
    int bits_per_sample;
    int audio_bytes;
    uint8_t* index;  // idx1 entries, 16 bytes each
    int index_count;
    uint32_t last_frame_length;
    uint64_t size_limit;    // bytes the file may reach; 0: AVI_DEFAULT_SIZE_LIMIT
    uint64_t write_offset;  // file offset of the next chunk
    int write_failed;       // a write of the file failed; the file is unusable
};

// Stores the picture size, the frame rate and the first four characters of
// `compressor` ("H264", "HEVC" or "MJPG"); derives the frame period (40000 us
// for heights that are multiples of 288 with width >= 352, else 33366) and the
// suggested buffer size.
MUXKIT_API void AVI_set_video(avi_tag* avi, int width, int height, double frame_rate,
                              const char* compressor);

// Stores the audio description (format: a WAVE format code).
MUXKIT_API void AVI_set_audio(avi_tag* avi, int channels, long sample_rate, int bits_per_sample,
                              int format);

// Reserves the index and time-stamp buffers and writes the placeholder header
// block at the start of the file.
// 0: started. -1: no file, no memory, or the header could not be written.
MUXKIT_API int AVI_Init(avi_tag* avi);

// Writes one encoded frame as a "00dc" chunk. Key frames are found from the
// payload (H.264: an IDR slice or an access unit led by SPS; H.265: an IRAP
// picture or an access unit led by VPS; Motion JPEG: every frame) and only
// they carry the key-frame flag in the index.
// 0: written. -1: no file (or AVI_Init did not run), a negative length, or a
// write failed (the file is unusable; close it). -2: file full (frame limit,
// index limit or size limit reached; nothing written; close the file and
// continue in a new one).
MUXKIT_API int AVI_write_frame(avi_tag* avi, const unsigned char* data, long length,
                               long timestamp_ms);

// Writes one audio block as a "01wb" chunk. Results as AVI_write_frame.
MUXKIT_API int AVI_write_audio(avi_tag* avi, const unsigned char* data, long length,
                               long timestamp_ms);

// Video frames written so far (entries of the time-stamp table).
MUXKIT_API int AVI_get_ts_count(const avi_tag* avi);

// Measures the frame rate from the time stamps, appends the idx1 index,
// rewrites the header block and flushes. Frees the buffers; the caller closes
// the file. 0: done. -1: no file, AVI_Init did not run, or a write failed.
MUXKIT_API int AVI_close(avi_tag* avi);
