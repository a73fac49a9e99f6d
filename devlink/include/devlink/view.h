#ifndef DEVLINK_VIEW_H
#define DEVLINK_VIEW_H
/*
 * Display, recording, audio, talk and broadcast exports of a client handle.
 * Every function takes the client handle first and does nothing for a null,
 * stale or stopped handle, returning 0 unless its comment says otherwise.
 * They run on the caller's thread and set values that the client's source,
 * display and audio threads pick up at their next frame.
 */

#include "devlink/devlink.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Display ---- */

/*
 * Stream parameters of a client, 12 bytes: video payload type 96 H.264,
 * 98 H.265, 26 JPEG; bit rate in bits per second.
 */
typedef struct StreamInfo {
    uint16_t width;
    uint16_t height;
    uint16_t frameRate;
    uint8_t videoPayloadType;
    uint8_t audioType;
    uint32_t bitRate;
} StreamInfo;

/* Repaints and refits the last picture: 1 when one was shown again; 0 while
 * the view is off or before any renderer exists. */
DEVLINK_API int DURED_ClientRefreshWnd(intptr_t handle);
DEVLINK_API void DURED_ClientRotate180(intptr_t handle, int on);
DEVLINK_API void DURED_ClientVerticalFlip(intptr_t handle, int on);
/* Local zoom: while on, and while the rectangle (window pixels) is wider and
 * higher than 0, the picture shown is that part of it. */
DEVLINK_API void DURED_ShowLocalRect(intptr_t handle, int on);
DEVLINK_API void DURED_SetLocalRect(intptr_t handle, int x, int y, int width, int height);
/* Electronic zoom: adds delta to the zoom step, kept within 0..38, and
 * returns the new step. 0 switches electronic zoom off. */
DEVLINK_API int DURED_EptzZoom(intptr_t handle, int delta);
DEVLINK_API void DURED_ClientSetZoomStep(intptr_t handle, int step);
/* The zoom step; -1 until known. */
DEVLINK_API int DURED_ClientGetZoomStep(intptr_t handle);
/* Motion overlay bits: 1 region set, 2 recent motion (32 x 24), 4 cells and
 * grid, 8 recent motion on the grid. 1. */
DEVLINK_API int DURED_ClientShowMDRegion(intptr_t handle, int mode);
/* on: overlay of cells and grid with rows x columns; off: no overlay. */
DEVLINK_API void DURED_ClientShowMDGrid(intptr_t handle, int on, int rows, int columns);
/* Eight motion cell rectangles of 8 bytes each: u8 left, top, right,
 * bottom (grid cells), then a little-endian i32 kind (1 drawn yellow). */
DEVLINK_API void DURED_ClientSetEditMDInfo(intptr_t handle, const uint8_t* cells);
/* Live buffering delay in ms: 0 none; below 0 chosen from the bit rate.
 * Sets the pictures held back accordingly; both 0 while the frame rate is
 * unknown (0). */
DEVLINK_API void DURED_SetLiveViewPerformance(intptr_t handle, int delay);
/* which 0: the buffering delay; else the delay the bit rate would choose,
 * -1 while the frame rate is 0. -1 for a bad handle. */
DEVLINK_API int DURED_GetLiveViewPerformance(intptr_t handle, int which);
DEVLINK_API void DURED_SetRestoreFrame(intptr_t handle, int frames);
/* Kept for callers; it changes nothing. */
DEVLINK_API void DURED_SetVertBlank(intptr_t handle, int value);
/* Fills *info: 1, or 0 for a bad handle or a null pointer. */
DEVLINK_API int DURED_GetClientParam(intptr_t handle, StreamInfo* info);
/* The received bit rate (units of 1024 bit/s) and the latest video time
 * stamp (ms); a null pointer is skipped. 1. */
DEVLINK_API int DURED_GetBitStreamInfo(intptr_t handle, int* bitRate, int* timeStamp);
/* Kept for callers: 1, nothing else. */
DEVLINK_API int DURED_ClientShowcallback(intptr_t a, intptr_t b, intptr_t c);
/* Kept for callers: the pointer is ignored. */
DEVLINK_API void DURED_SetRGBDataCallback(void* callback);
DEVLINK_API void DURED_SetDecodeCallBack(void* callback);
DEVLINK_API void DURED_SetCaptureCallBack(void* callback);
DEVLINK_API void DURED_SetDrawCallback(void* callback);
DEVLINK_API void DURED_SetAVCallback(void* callback);

/* ---- Recording (EVENT_RECORD reports starts, stops and failures) ---- */

/*
 * Records the stream into the record file at path for seconds (0: until
 * stopped). 1 when a record already runs (the first path is kept); 0 for a
 * null or empty path, a client without recording or a file that cannot be
 * made; else 1.
 */
DEVLINK_API int DURED_ClientStartRecord(intptr_t handle, const char* path, int seconds);
/* 1 when no record runs; else 1 when it was closed. */
DEVLINK_API int DURED_ClientStopRecord(intptr_t handle);
/*
 * An alarm record of seconds. While one runs it is extended to end seconds
 * from now, at most 30 minutes from its start, and 1 is returned; otherwise
 * as DURED_ClientStartRecord.
 */
DEVLINK_API int DURED_ClientStartAlarmRecord(intptr_t handle, const char* path, int seconds);
DEVLINK_API int DURED_ClientStopAlarmRecord(intptr_t handle);
/* The caller's record indicator: non-zero shows "REC" in the picture. */
DEVLINK_API void DURED_ClientSetRecordFlag(intptr_t handle, int value);

/* ---- Audio and talk ---- */

/* Audio on; a live client becomes the one the live player plays. 1. */
DEVLINK_API int DURED_ClientPlayAudio(intptr_t handle);
/* Audio off; a replay drops its queued audio, the live player stops. 1. */
DEVLINK_API int DURED_ClientStopAudio(intptr_t handle);
/* 1 while the client's audio is on. */
DEVLINK_API int DURED_ClientIsAudioOpen(intptr_t handle);
/* Talk to the device: 1 when the talk started. */
DEVLINK_API int DURED_ClientStartTalk(intptr_t handle);
DEVLINK_API void DURED_ClientStopTalk(intptr_t handle);
/* 1 while a talk runs. */
DEVLINK_API int DURED_ClientIsTalking(intptr_t handle);

/* ---- Voice broadcast ---- */

/* Starts a broadcast to host:port; the broadcast handle or 0. */
DEVLINK_API intptr_t VQClient2S_Start(const char* host, int port, int identifier, int flag);
DEVLINK_API void VQClient2S_Stop(intptr_t handle);

#ifdef __cplusplus
}
#endif

#endif
