#pragma once
// MP4 writer (ISO base media file format): one H.264 video track and one
// audio track. Samples go into the mdat box as they arrive; the sample
// tables stay in memory and the moov box is written at close. Files past
// 4 GiB get a 64-bit mdat size and 64-bit chunk offsets.
//
// Calling order: zero-fill the record; MP4_Open; MP4_Init; MP4_set_video;
// MP4_set_audio; writes; MP4_close.
// A record belongs to one thread at a time; the functions take no lock.

#include <cstdint>
#include <cstdio>

#include "muxkit/MuxkitApi.h"

struct mp4_movie;  // the movie model: tracks and their sample tables

struct mp4_tag {
    FILE* file;            // null until MP4_Open, null again after MP4_close
    mp4_movie* movie;      // made by MP4_Init, freed by MP4_close
    uint8_t config_built;  // the video track's avcC is built
    uint32_t mdat_start;   // file offset of the mdat box header (32)
    uint64_t mdat_size;    // 8 plus every byte written into mdat
    uint32_t first_video_ts_ms;
    uint32_t highest_video_ts_ms;
    uint32_t first_audio_ts_ms;
    uint32_t highest_audio_ts_ms;
    uint32_t audio_window_start_ms;  // start of the open time-to-sample entry
    uint32_t video_window_start_ms;
    uint16_t sps_length;
    uint8_t* sps;  // first SPS seen, without start code; freed by MP4_close
    uint16_t pps_length;
    uint8_t* pps;       // first PPS seen, without start code; freed by MP4_close
    int write_failed;   // a write of the file failed
    char* file_buffer;  // output buffer of a file MP4_Open opened; freed by MP4_close
};

// Opens `path` for writing unless the record holds a file.
// 0: a file is open. -1: it could not be opened.
MUXKIT_API int MP4_Open(mp4_tag* mp4, const char* path);

// Makes the movie model and writes ftyp, free and the mdat header.
// `flag` is not consulted. 0: written. -1: no file, or the write failed.
MUXKIT_API int MP4_Init(mp4_tag* mp4, bool flag);

// Adds the H.264 video track ("avc1"). The frame rate (1 to 1000; any other
// value counts as 25) only bounds how far a reordered picture may lie below
// the latest (see MP4_write_frame); the codec text is unused.
MUXKIT_API void MP4_set_video(mp4_tag* mp4, int width, int height, double frame_rate,
                              const char* codec);

// Adds the audio track. `format` is a WAVE format code and chooses the
// sample entry: 1 PCM ("sowt" for 16 bits little-endian, "raw " for 8 bits
// unsigned), 6 A-law ("alaw"), 7 mu-law ("ulaw"), 255 raw AAC LC frames
// ("mp4a"). Other formats add no track and their audio is not written.
MUXKIT_API void MP4_set_audio(mp4_tag* mp4, int channels, long sample_rate, int bits_per_sample,
                              int format);

// Does nothing; the time stamps give the timing.
MUXKIT_API void MP4_Set_fps(mp4_tag* mp4, double frame_rate);

// Writes one Annex-B access unit as a sample, each NAL unit with its own
// 4-byte length (SPS and PPS go into avcC instead). The track starts with
// the first key frame after an SPS and a PPS; access units before it are
// dropped. A sample is a sync sample when `key_frame` is set, it holds an
// IDR slice, or the access unit began with an SPS.
// Access units come in decode order, each with its presentation time. One
// stamped below the highest time so far is a reordered picture (a B-frame)
// while it lies within 16 frame periods of that time and not below the
// first sample's; the file then gets composition offsets (ctts) and an edit
// list, so that every picture is presented at its own time. A stream whose
// times only rise gets neither.
// Returns the NAL bytes written, or 0 when nothing was written (no start
// code, a late time stamp (below the first sample's, or further below the
// highest than a reordered picture may be), no key frame yet, the 108,000
// sample limit, no video track, a write failed).
MUXKIT_API long MP4_write_frame(mp4_tag* mp4, const unsigned char* data, long length,
                                unsigned long timestamp_ms, bool key_frame);

// Writes one audio block as a sample. Returns the length, or 0 when nothing
// was written (length 0, no audio track, the 216,000 sample limit, a write
// failed).
MUXKIT_API long MP4_write_audio(mp4_tag* mp4, const unsigned char* data, long length,
                                unsigned long timestamp_ms);

// Writes the moov box, patches the mdat size and closes the file.
// 0: done. -1: no file open, or a write or the close failed.
MUXKIT_API int MP4_close(mp4_tag* mp4);
