#pragma once
// FLV writer: one H.264 video stream from Annex-B access units with 90 kHz
// RTP time stamps. Audio is accepted and dropped. The writer opens and closes
// its own file.
//
// Calling order: zero-fill the record; FLV_Open; FLV_set_video; FLV_Init;
// FLV_write_frame per access unit; FLV_close.
// A record belongs to one thread at a time; the functions take no lock.

#include <cstdint>
#include <cstdio>

#include "muxkit/MuxkitApi.h"

struct flv_tag {
    FILE* file;              // null until FLV_Open, null again after FLV_close
    uint8_t header_written;  // the AVC sequence header tag is in the file
    int sps_length;
    uint8_t* sps;  // first SPS seen, without start code; freed by FLV_close
    int pps_length;
    uint8_t* pps;  // first PPS seen, without start code; freed by FLV_close
    int width;
    int height;
    double frame_rate;
    int video_codec_id;          // 7, AVC
    uint32_t previous_tag_size;  // size of the last tag, written in front of the next
    uint32_t last_rtp_ts;        // 90 kHz time of the last frame written, host order
    int64_t time_90k;            // time of the last frame since the first key frame, 90 kHz
    uint32_t video_tags;         // frame tags written
    int write_failed;            // a write of the file failed
    char* file_buffer;           // output buffer of a file FLV_Open opened; freed by FLV_close
};

// Opens `path` for writing unless the record holds a file.
// 0: a file is open. -1: it could not be opened.
MUXKIT_API int FLV_Open(flv_tag* flv, const char* path);

// Stores the picture size and frame rate; the codec is always AVC (id 7).
MUXKIT_API void FLV_set_video(flv_tag* flv, int width, int height, double frame_rate,
                              const char* codec);

// Stores the frame rate announced in the metadata.
MUXKIT_API void FLV_Set_fps(flv_tag* flv, double frame_rate);

// Accepted for symmetry with the other writers; FLV files here carry no audio.
MUXKIT_API void FLV_set_audio(flv_tag* flv, int channels, long sample_rate, int bits_per_sample,
                              int format);

// Writes the file header and the onMetaData tag. `flag` is not consulted.
// 0: written. -1: no file, or the write failed.
MUXKIT_API int FLV_Init(flv_tag* flv, bool flag);

// Writes one Annex-B access unit as a video tag, each NAL unit with its own
// 4-byte length (SPS and PPS go into the sequence header instead). The first
// access unit with an IDR slice after an SPS and a PPS starts the file (the
// sequence header tag, time 0); access units before it are dropped.
// `timestamp`: 90 kHz clock in network byte order, as an RTP header carries
// it; wrap-around is followed. `flag` is not consulted.
// Returns the NAL bytes written, or 0 when nothing was written (no start
// code, no key frame yet, nothing but parameter sets, a write failed).
MUXKIT_API long FLV_write_frame(flv_tag* flv, const unsigned char* data, long length,
                                unsigned long timestamp, bool flag);

// Returns `length`; writes nothing.
MUXKIT_API long FLV_write_audio(flv_tag* flv, const unsigned char* data, long length,
                                unsigned long timestamp);

// Writes the last tag's PreviousTagSize, fills duration and file size into
// onMetaData and closes the file. 0: done or no file open; -1: a write or the
// close failed.
MUXKIT_API int FLV_close(flv_tag* flv);
