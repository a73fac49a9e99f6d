#ifndef CASTLIB_VQTRANSMIT_H
#define CASTLIB_VQTRANSMIT_H
/*
 * Castlib: the RTSP relay engine. One device stream is pulled once and served
 * to many RTSP viewers on one TCP port, which also carries the viewers'
 * message connections, MCTP device commands, talk, the relay account
 * commands and "SYSTEM QUERY KEY" requests.
 *
 * Every export returns an int and never throws. Common codes:
 *   -101  the engine is not set up, or not running (already running for
 *         VQTransmitServerRun)
 *   -102  a bad argument
 * Exports run on the host's thread; the engine calls the query callback and
 * the notification sink from its own threads, possibly several at once.
 */

#include <stddef.h>
#include <stdint.h>

#if defined(CASTLIB_BUILDING)
#define CASTLIB_API __attribute__((visibility("default")))
#else
#define CASTLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The run block, 264 bytes, copied by VQTransmitServerRun. */
typedef struct TransmitServerParam {
    char address[256];     /* dotted IPv4 listening address, NUL-terminated ("0.0.0.0": all) */
    uint16_t port;         /* TCP port, host byte order */
    uint16_t padding;      /* zero */
    uint32_t notifyWindow; /* window the notification messages are posted to */
} TransmitServerParam;

/* Answer block of query types 0 and 1, 524 bytes, zeroed by the engine. */
typedef struct TransmitSourceInfo {
    int32_t result;    /* type 0: 0 = may be streamed; other values refuse */
    int32_t transport; /* type 0: 1 = RTP interleaved on the RTSP connection */
    char host[256];    /* type 0: device host, dotted IPv4 or name */
    int32_t channel;   /* type 0 out: device channel; type 1 in: channel asked for */
    int32_t rtspPort;  /* type 0: device RTSP port (low 16 bits used) */
    char user[64];     /* type 0 */
    char password[64]; /* type 0 */
    uint8_t unused1[116];
    int32_t relayChannel; /* type 1 out: the relay channel */
    int32_t unused2;
} TransmitSourceInfo;

/* Filled by VQTransmitGetClientInfo, 20 bytes. */
typedef struct TransmitPeerInfo {
    int32_t reserved; /* 0 */
    uint32_t address; /* viewer's IPv4 address, host byte order */
    uint16_t port;    /* viewer's port, host byte order */
    uint16_t zero;
    int32_t sourceId; /* source the viewer is attached to; -1 before DESCRIBE */
    int32_t zero2;
} TransmitPeerInfo;

/*
 * The host's query callback: (id, out, type, io). Types:
 *   0 source lookup: id = source id, out = zeroed TransmitSourceInfo, io = int
 *     holding 0; the host fills the block and sets *io = 1 when it knows id.
 *   1 channel query: out = TransmitSourceInfo with the device channel set;
 *     the host writes relayChannel and sets *io non-zero when found.
 *   2 channel list: out = 204,800 zeroed bytes, io = 256-byte decoded AUTH
 *     text; the host writes the reply and its byte count over io's first 4
 *     bytes.
 *   3 update body: out = 204,800 zeroed bytes, io = 1,024-byte client body;
 *     the engine sends 79,208 bytes of out.
 *   4 update authorisation: as type 2; non-zero int over io = accepted.
 *   5 alarm output: out = 102,400 zeroed bytes, io = 8-byte block (state
 *     byte, 3 zero bytes, int32 channel); int 1 over io = done.
 * Buffers belong to the engine and are valid only during the call. The
 * result is ignored. Must be thread-safe; only type 0 may throw.
 */
typedef int (*TransmitQueryCallback)(int id, void* out, int type, void* io);

/* Notification messages (wParam, lParam). */
enum {
    WM_SOURCE_OPENED = 1524,      /* source id, 0 */
    WM_SOURCE_OPEN_FAILED = 1525, /* source id, -1 not created / -2 not opened */
    WM_SOURCE_CLOSED = 1526,      /* source id, -100 no viewer, else an error code */
    WM_CLIENT_STARTED = 1535,     /* viewer handle, source id */
    WM_CLIENT_ENDED = 1536        /* viewer handle, source id or -1 when evicted */
};

/*
 * Receives the notifications instead of the window poster (headless hosts,
 * tests). Called on engine threads; must not block and must not call back
 * into the engine. Returns non-zero when it took the message.
 */
typedef int (*TransmitNotifyCallback)(uint32_t message, uintptr_t wParam, intptr_t lParam);

/* 1 ready; 0 when the engine could not be created. */
CASTLIB_API int VQTransmitLibSetup(void);
/* 0; -101 while the server runs. Destroys the engine object. */
CASTLIB_API int VQTransmitLibClose(void);
/* 0; -101 not set up or already running; -102 null param; -1, -3 to -8 a
   failed start step (-5: the address is not dotted IPv4 or cannot be bound). */
CASTLIB_API int VQTransmitServerRun(const TransmitServerParam* param);
/* 0; -101 not running. Posts nothing. */
CASTLIB_API int VQTransmitServerStop(void);
/* 0. Allowed at any time. */
CASTLIB_API int VQTransmitSetQueryCallback(TransmitQueryCallback callback);
/* 0. Null sends notifications to the window of the run block again. */
CASTLIB_API int VQTransmitSetNotifyCallback(TransmitNotifyCallback callback);
/* 0; -102 null folder or a folder the log cannot start in. The engine's
   own log lines (refused connections, lost notifications, talk answers) go
   to the day files of this folder, the host's log folder, from now on.
   Allowed at any time; until it is called they are dropped. */
CASTLIB_API int VQTransmitSetLogFolder(const char* folder);
/* 0; -2 unknown id; -101. Closes the viewers' sockets and waits for them. */
CASTLIB_API int VQTransmitStopSource(int sourceId);
/* 0; -102 unknown handle; -101. sourceId -1 skips the detach step. */
CASTLIB_API int VQTransmitStopClient(uintptr_t handle, int sourceId);
/* 0; -1 unknown id; -101. limit 0 = none; evicts the oldest over it. */
CASTLIB_API int VQTransmitSetSourceLimitedConn(int sourceId, int limit);
/* 0; -102 a negative limit; -101 not set up. The limit of viewers every
   source starts with (0 = none), so that it holds from the first viewer;
   allowed at any time, kept across runs. */
CASTLIB_API int VQTransmitSetDefaultLimitedConn(int limit);
/* 0; -102 a negative count; -101 not set up. The most connections one
   peer address may hold on the relay port (0 = no limit); a connection
   beyond it is refused at once (reset) and the refusal logged once a minute
   per address. Allowed at any time, kept across runs. */
CASTLIB_API int VQTransmitSetAddressLimit(int most);
/* 0; -1 unknown id (out = 0); -102 null out; -101. Bits per millisecond. */
CASTLIB_API int VQTransmitGetSourceBitRate(int sourceId, int* out);
/* 0; -102 unknown handle or null out; -101. Bits per millisecond. */
CASTLIB_API int VQTransmitGetClientBitRate(uintptr_t handle, int* out);
/* 0; -102 unknown handle or null out; -101. */
CASTLIB_API int VQTransmitGetClientInfo(uintptr_t handle, TransmitPeerInfo* out);
/* Always -1. */
CASTLIB_API int VQTransmitGetSourceInfo(int sourceId, void* out);
/* 0; -1 unknown id (out = 0); -102 null out; -101. */
CASTLIB_API int VQTransmitGetSourceClientCount(int sourceId, int* out);
/* 0 with the handle of the index-th viewer (oldest first) in *out, or 0 when
   there is none; -1 unknown id (out = 0); -102 null out; -101. */
CASTLIB_API int VQTransmitGetSourceClient(int sourceId, int index, uintptr_t* out);
/* The number of registered sources; -101. */
CASTLIB_API int VQTransmitGetSourceCount(int unused);
/* 0; -102 null out; -101. Active sessions (until VQTransmitStopClient). */
CASTLIB_API int VQTransmitGetClientCount(int* out);

#ifdef __cplusplus
}
#endif

#endif
