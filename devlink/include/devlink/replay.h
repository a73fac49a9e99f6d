#ifndef DEVLINK_REPLAY_H
#define DEVLINK_REPLAY_H
/*
 * Replay of local files (DURED_OpenFile) and recorder recordings
 * (DURED_ClientNVRReplay), and clip export.
 *
 * The replay exports set and read the replay fields of a client; its source
 * and display threads act on them. A null, unknown or stopped handle gives 0
 * and has no effect. Times are in seconds for local files.
 */

#include "devlink/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 once the replay has reached the end of its file (until a seek). */
DEVLINK_API int DURED_ReplayIsEnd(intptr_t handle);
/* The replay's length: for local files the span of the file's key frames. */
DEVLINK_API int DURED_ReplayTotalTime(intptr_t handle);
/*
 * The position shown in seconds: for a local file its time into the file,
 * never above the total time; for a recorder replay the time since the
 * replay's first picture (its total time is not known).
 */
DEVLINK_API int DURED_ReplayCurTime(intptr_t handle);
/*
 * Asks the source to go on from `time` (cut to the total time). 0 while the
 * total time is 0 (nothing known to seek in), else 1. A paused replay shows
 * the picture at the new position.
 */
DEVLINK_API int DURED_ReplaySeek(intptr_t handle, int time);

/*
 * Speed exponents from -4 to +4 play at 2^speed times normal speed (0
 * normal). SetSpeed (and its recorder twin) tells a recorder replay's server
 * too; 0 for a speed outside -4..+4, which is left unchanged.
 */
DEVLINK_API int DURED_GetSpeed(intptr_t handle);
DEVLINK_API int DURED_SetSpeed(intptr_t handle, int speed);
DEVLINK_API int DURED_ClientNVRReplaySpeed(intptr_t handle, int speed);
/* One step slower / back to normal / one step faster, locally only. Slow
 * gives 0 at -4 or below and Fast 0 at 4 or above (no change); else 1. */
DEVLINK_API int DURED_SpeedSlow(intptr_t handle);
DEVLINK_API int DURED_SpeedNormal(intptr_t handle);
DEVLINK_API int DURED_SpeedFast(intptr_t handle);

/*
 * Single steps. on != 0: show one more frame; unless keep != 0 the current
 * mode is saved first and stepping begins. on == 0: back to the saved mode.
 * 1 for a live handle.
 */
DEVLINK_API int DURED_ReplayStepByStep(intptr_t handle, int on, int keep);
DEVLINK_API int DURED_ReplayPause(intptr_t handle);
DEVLINK_API int DURED_ReplayContinue(intptr_t handle);
/* pause != 0 pauses, 0 plays on. 1 for a live handle. */
DEVLINK_API int DURED_ClientNVRReplayPause(intptr_t handle, int pause);
/* Stepping (nothing saved), one more frame. 1 for a live handle. */
DEVLINK_API int DURED_ClientNVRReplayStepByStep(intptr_t handle);
/* Replaces the start time text (at most 18 characters kept) that the
 * recorder replay requests when it next starts its stream. Always 0. */
DEVLINK_API int DURED_ClientNVRUpdateReplayTime(intptr_t handle, const char* timeText);

/* ---- Clip export ----
 * A clip job copies part of local record files into an AVI file (output
 * type 0), a raw H.264/H.265 stream (type 1) or an MP4 file (type 2, H.264
 * only, complete once the clip is stopped).
 * Progress and results arrive through the process-wide ClipCallback on the
 * clip's thread:
 *   kind 0: value = percent done;  kind 1: the current source file is done;
 *   -2: the output type cannot hold the source's stream (MP4 of H.265);
 *   -4: the source is not a usable record file;  -5: the output cannot be
 *   made;  -6: the source file cannot be opened.
 * A clip handle is an ID valid from the start export to the stop export.
 */
typedef void (*ClipCallback)(intptr_t clip, int kind, int value, intptr_t user);

enum ClipEventKind {
    CLIP_PROGRESS = 0,
    CLIP_DONE = 1,
    CLIP_CANNOT_CONVERT = -2,
    CLIP_CONNECT_FAILED = -3,
    CLIP_BAD_SOURCE = -4,
    CLIP_BAD_OUTPUT = -5,
    CLIP_CANNOT_OPEN = -6
};

/* Stores the callback for every clip (null: none). Returns it. */
DEVLINK_API ClipCallback DURED_SetClipCallback(ClipCallback callback);
/*
 * Starts a clip job from source (a record file) into destination, from
 * start seconds to end seconds (-1: to the end of the file). Paths of 259
 * characters or more are refused. Later parts of a long AVI clip are named
 * "<destination without its 4-character extension>_<n>.avi" (".h264" for
 * raw clips, ".mp4" for MP4). Returns the clip handle, or 0 when the thread did not start.
 */
DEVLINK_API intptr_t DURED_ClientReplayStartClip(const char* source, const char* destination, int start,
                                                 int end, intptr_t user, int outputType);
/* Pauses the clip's copying. Returns the handle (0 for an unknown one). */
DEVLINK_API intptr_t DURED_ClientReplayPauseClip(intptr_t clip);
/*
 * end != 0: the next source file, copied into the same output once the
 * current one is done. end == 0: ends a pause (the other arguments unused).
 */
DEVLINK_API void DURED_ClientReplayContinueClip(intptr_t clip, const char* source, int start, int end);
/* Stops the clip, finishes its output file and frees the handle. */
DEVLINK_API void DURED_ClientReplayStopClip(intptr_t clip);
/*
 * Starts downloading recorder channel `channel` between the time texts
 * begin and end (as the recorder takes them, e.g. "20261214100000") over
 * the "vq_backup" exchange into the AVI file destination. The clip reports
 * progress, then CLIP_DONE, or CLIP_CONNECT_FAILED / CLIP_BAD_SOURCE /
 * CLIP_BAD_OUTPUT. Limits: host 127 characters, user 31, password 63, each
 * time 19, destination 259; longer texts are refused. reserved and
 * outputType are not used. Returns the clip handle (stop it with
 * DURED_ClientReplayStopClip), or 0.
 */
DEVLINK_API intptr_t DURED_ClientNVRReplayStartClip(const char* host, int port, int channel, const char* user,
                                                    const char* password, int reserved, const char* begin,
                                                    const char* end, const char* destination, intptr_t userValue,
                                                    int outputType);

#ifdef __cplusplus
}
#endif

#endif
