#ifndef DEVLINK_DEVLINK_H
#define DEVLINK_DEVLINK_H
/*
 * Devlink: the device library's exported C interface.
 *
 * Handles and user values are pointer-sized. Functions return 1 for success
 * and 0 for failure unless their comment lists other codes; none of them
 * throws.
 */

#include "devlink/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The process-wide event callback: (handle, code, value, user).
 * handle: the client, receiver or broadcast handle the event belongs to;
 * user: the value the caller gave when it created that handle.
 * Called on the library's own threads; it must be thread-safe and return
 * quickly.
 */
typedef void (*MessageCallback)(intptr_t handle, int code, int value, intptr_t user);

/* Event codes (second callback argument, or wParam of the notify message). */
enum ClientEventCode {
    EVENT_MOTION = 0,           /* motion: bit n set for each active region n;
                                    from the door alarm centre: the region line's value */
    EVENT_DOOR_TAMPER = 1,      /* door alarm centre: "CMD:TAMPER_ALARM" */
    EVENT_FILE_END = 7,         /* file replay reached the end (value 0) */
    EVENT_CAMERA_ALARM_2 = 20,  /* camera alarm of type 2 */
    EVENT_CAMERA_ALARM_3 = 21,  /* camera alarm of type 3 */
    EVENT_BROADCAST_RUNS = 40,  /* a broadcast runs (value 0) */
    EVENT_BROADCAST_ENDED = 41, /* a broadcast ended or failed to start (value 0) */
    EVENT_STREAM = 256,         /* stream status; value: enum StreamEventValue */
    EVENT_RECORD = 257,         /* recording; value: enum RecordEventValue */
    EVENT_RECORDER_ALARM = 258  /* recorder alarm: ((alarm & 0xFF) << 8) | channel */
};

/* Values of EVENT_STREAM; for client sources also the connection state. */
enum StreamEventValue {
    STREAM_RUNNING = 0,
    STREAM_CONNECTING = 1,
    STREAM_LOST = 3,     /* a running stream was lost, or the client was stopped */
    STREAM_RETRYING = 4, /* a connect failed; another attempt follows the pause */
    STREAM_GAVE_UP = 5,
    STREAM_UNAUTHORIZED = 6, /* the server answered 401 */
    STREAM_RELAY_QUERY_FAILED = 7,
    STREAM_RELAY_NO_CHANNEL = 8,
    STREAM_NOT_FOUND = 9,     /* the server answered 404 */
    DOOR_CENTRE_LOST = 10,    /* door alarm centre: connection failed or lost */
    DOOR_CENTRE_REFUSED = 11, /* door alarm centre: registration refused */
    DOOR_CENTRE_DATA = 12     /* door alarm centre: data arrived */
};

/* Values of EVENT_RECORD. */
enum RecordEventValue {
    RECORD_STARTED = 0,
    RECORD_STOPPED = 1,
    ALARM_RECORD_STARTED = 2,
    ALARM_RECORD_STOPPED = 3,
    RECORD_ENDED = 4,       /* the file changes: duration, new session, time jump, stream change, outage */
    ALARM_RECORD_ENDED = 5, /* the alarm record's duration was reached */
    RECORD_FAILED = 6,      /* a normal record's write failed: it ended; its file keeps what reached the disk */
    ALARM_RECORD_FAILED = 7 /* the same for the alarm record */
};

/*
 * Starts the library; call once per process before any other function.
 * The reserved words are kept and unused (callers pass 0). A callback is
 * taken only by the first call that names one; later calls keep it.
 * Returns 1 when the shared TLS context exists afterwards, 0 when it could
 * not be made (plain connections still work).
 */
DEVLINK_API int DURED_Startup(intptr_t reserved1, intptr_t reserved2, MessageCallback callback,
                              intptr_t reserved4);

/* Ends the library after every handle has been stopped. */
DEVLINK_API void DURED_Cleanup(void);

/*
 * Wait settings of the stream sources and event receivers started afterwards:
 * connectSeconds <= 0 gives 5; attempts -1 means no limit, other negatives
 * give 1; pauseSteps (100 ms each) < 0 gives 10. Always returns 1.
 */
DEVLINK_API int DURED_SetWaitTime(int connectSeconds, int attempts, int pauseSteps);

/*
 * Appends formatted text, without prefix, to the library's debug log when
 * that log is open (the library opens it with its first own line). Returns
 * what the formatted write returns, or 0 when the log is not open.
 */
DEVLINK_API int DURED_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* ---- Client start block and client handles ---- */

/* ClientStartParams.transport */
enum ClientTransport {
    TRANSPORT_RTSP_UDP = 0, /* RTSP with RTP over UDP */
    TRANSPORT_RTSP_TCP = 1, /* RTSP with interleaved TCP; the recorder's TCP view for DEVICE_RECORDER */
    TRANSPORT_RAW_UDP = 2   /* the devices' raw UDP stream */
};

/* ClientStartParams.deviceKind */
enum DeviceKind {
    DEVICE_CAMERA = 0, /* the maker's camera or encoder */
    DEVICE_RECORDER = 2,
    DEVICE_OTHER = 4 /* no camera event receiver, no zoom-step query */
};

/*
 * The start block of a live or recorder client. Callers zero it before
 * filling it. Field order and meaning are those of the suite's 308-byte
 * block; the window, notify window and user value fields are pointer-sized,
 * so on 64-bit systems the block is 328 bytes (offsets checked where the
 * library is built). Strings are NUL-terminated.
 */
typedef struct ClientStartParams {
    uint16_t transport;     /* enum ClientTransport */
    uint16_t viewFlag;      /* 1: decoded frames are drawn */
    int32_t channelCode;    /* cameras: channel + stream * 4 - 1; recorders: channel * 10 + stream */
    uintptr_t videoWindow;  /* window the display draws into; 0 until DURED_ClientSetWnd */
    uintptr_t notifyWindow; /* window for posted events when no callback is registered; 0: none */
    uint32_t notifyMessage; /* message posted there: wParam = code, lParam = value */
    uint8_t direct3D;       /* 1: draw through the Direct3D renderer, 0: DirectDraw */
    uint8_t deviceKind;     /* enum DeviceKind */
    uint8_t reserved1[2];
    int32_t webPort;        /* recorders: their web port */
    int32_t bufferingDelay; /* live buffering delay in ms; 0 none; -1 from the bit rate */
    uint8_t reserved2[12];
    intptr_t userValue; /* fourth argument of every callback of this client */
    char address[161];  /* host or IP ("[v6]" for IPv6), optionally ":port" (default 554), then "/path" */
    char user[33];
    char password[66];
} ClientStartParams;

/*
 * MotionRegionSet: per-region flags of 16 motion regions, then their
 * rectangles (left, top, right, bottom as the device gives them).
 */
typedef struct MotionRegionSet {
    uint8_t active[16];
    int32_t rect[16][4];
} MotionRegionSet;

/*
 * Creates a live client from the start block and starts its stream source.
 * Returns the client handle, or 0 when the block is null, its transport is
 * unknown, or the conduits or the source cannot be made or started.
 */
DEVLINK_API intptr_t DURED_ClientStart(const ClientStartParams* params);

/*
 * As DURED_ClientStart, for a device reached through a relay server: with
 * relayFlag exactly 1 the RTSP-over-TCP source asks the relay for the relay
 * channel of deviceChannel before it connects. Returns the handle or 0.
 */
DEVLINK_API intptr_t DURED_ClientStart_Trans(const ClientStartParams* params, int deviceChannel,
                                             int relayFlag);

/*
 * Creates a recorder replay client. startTime: "%04d%02d%02d%02d%02d%02d"
 * (at most 18 characters are kept); recordId > 0 names one record; speed is
 * the replay speed step (-4 to +4). Returns the handle or 0.
 */
DEVLINK_API intptr_t DURED_ClientNVRReplay(const ClientStartParams* params, const char* startTime,
                                           int recordId, int speed);

/*
 * Opens a local record file for replay into videoWindow, starting at
 * startSeconds; openMode is the file source's format code (0 for record
 * files). Returns the handle, or 0 when path is null or 260 bytes or longer,
 * or the file source cannot be made or started.
 */
DEVLINK_API intptr_t DURED_OpenFile(const char* path, uintptr_t videoWindow, int startSeconds,
                                    int openMode);

/*
 * Stop a client: its conduits, its source (which reports 256/3) and its
 * other threads are stopped before the call returns; no event of the client
 * arrives afterwards. The handle is invalid from then on. Return 1, or 0
 * for a null, unknown or already stopped handle. Both accept every client.
 */
DEVLINK_API int DURED_ClientStop(intptr_t handle);
DEVLINK_API int DURED_CloseFile(intptr_t handle);

/* ---- View and display ----
 * Each takes a client handle; a null, unknown or stopped handle has no
 * effect and gives the result named in the comment.
 */

/* Decoded frames of the client are drawn from now on. 1; 0 for a bad handle. */
DEVLINK_API int DURED_ClientStartView(intptr_t handle);
/*
 * Frames are no longer drawn; returns once the display has finished the
 * picture it was drawing. 1; 0 for a bad handle.
 */
DEVLINK_API int DURED_ClientStopView(intptr_t handle);
/*
 * The window the client draws into: a non-null window's size becomes the
 * client's window size, and a window other than the current one replaces
 * it. Always 1, also for a bad handle.
 */
DEVLINK_API int DURED_ClientSetWnd(intptr_t handle, uintptr_t window);
/*
 * Asks for the next decoded picture as a JPEG file at path (at most 255
 * characters are kept), creating the path's missing folders. 1; 0 for a bad
 * handle, a null or empty path, folders that cannot be made, or a client
 * without a display.
 */
DEVLINK_API int DURED_ClientCapturePicture(intptr_t handle, const char* path);
/*
 * The client's connection state: the last EVENT_STREAM value (0 for a file
 * client); 65535 for a bad handle.
 */
DEVLINK_API int DURED_GetClientState(intptr_t handle);

/* ---- Device commands over MCTP/1.0 ----
 * Each opens its own connection to the client's host and port on the
 * caller's thread, sends one request and judges the reply. All return 0 for
 * a null or unknown handle and on every failure (lookup, socket, send,
 * receive, reply form, result field); those marked "raw UDP: 0" also return
 * 0 without sending for a client of transport 2. Nothing in the client
 * changes on failure.
 */

/*
 * Process-wide PTZ reply callback: (client handle, command, reply number, 0).
 * Every command export that takes a callback stores it here, replacing the
 * previous one (null clears it); only a successful PTZ command calls it, on
 * the thread that sent the command.
 */
typedef void (*PtzReplyCallback)(intptr_t handle, int command, int replyNumber, int reserved);

/* Picture settings: the three values (0 to 255) of the client's channel. raw UDP: 0. */
DEVLINK_API int DURED_ClientGetVideoParam(intptr_t handle, uint8_t* value1, uint8_t* value2,
                                          uint8_t* value3);
/*
 * Sets the picture settings (low byte of each value); selector 1 and 2 pick
 * the device's operations 3 and 4, any other the operation 2. raw UDP: 0.
 */
DEVLINK_API int DURED_ClientSetVideoParam(intptr_t handle, int value1, int value2, int value3,
                                          int selector);
/* Stops device alarm `alarm` on the client's channel. raw UDP: 0. */
DEVLINK_API int DURED_ClientStopAlarm(intptr_t handle, int alarm);
/* Starts / stops motion detection on the client's channel. raw UDP: 0. */
DEVLINK_API int DURED_ClientStartMD(intptr_t handle);
DEVLINK_API int DURED_ClientStopMD(intptr_t handle);
/*
 * Saves the 16 motion regions of `regions` to the device; on success the
 * client keeps a copy. 0 also for a null set. raw UDP: 0.
 */
DEVLINK_API int DURED_ClientSaveMDInfo(intptr_t handle, const MotionRegionSet* regions);
/*
 * Reads the 16 motion regions into `regions` (regions are filled in order as
 * they read; a reply that breaks off leaves the first ones filled and
 * returns 0); on success the client keeps a copy. raw UDP: 0.
 */
DEVLINK_API int DURED_ClientGetMDInfo(intptr_t handle, MotionRegionSet* regions);
/*
 * PTZ `command` with `value`; stores `callback` as the PtzReplyCallback and
 * calls it after an "OK" reply. raw UDP: 0.
 */
DEVLINK_API int DURED_ClientPTZCtrl(intptr_t handle, int command, int value,
                                    PtzReplyCallback callback);
/* Privacy cover and click-to-centre positions; the reply is not read. */
DEVLINK_API void DURED_SetCoverPosit(intptr_t handle, int a, int b, int c, int d, int e, int f);
DEVLINK_API void DURED_Set3DPosit(intptr_t handle, int a, int b, int c, int d);
/*
 * Service commands, 1 when the reply holds "OK". The MAC text must not hold
 * '@', CR or LF (0 without sending). Those taking a callback store it as
 * the PtzReplyCallback; `reserved` is unused. CheckZoom sends the wide check
 * when the text's integer value is 1, else the tele check.
 */
DEVLINK_API int DURED_ClientSetMac(intptr_t handle, const char* mac, PtzReplyCallback callback);
DEVLINK_API int DURED_ClientClearMac(intptr_t handle, PtzReplyCallback callback);
DEVLINK_API int DURED_ClientClearCorrectData(intptr_t handle, int reserved,
                                             PtzReplyCallback callback);
DEVLINK_API int DURED_ClientCheckCorrectData(intptr_t handle, int reserved,
                                             PtzReplyCallback callback);
DEVLINK_API int DURED_ClientCheckZoom(intptr_t handle, const char* text);
DEVLINK_API int DURED_ClientExportCorrectData(intptr_t handle, int reserved);

#ifdef __cplusplus
}
#endif

/* The other areas of the interface, one header each. */
#include "devlink/alarm.h"
#include "devlink/door.h"
#include "devlink/entrance_guard.h"
#include "devlink/image.h"
#include "devlink/recorder.h"
#include "devlink/replay.h"
#include "devlink/view.h"

#endif
