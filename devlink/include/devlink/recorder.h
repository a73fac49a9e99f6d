#ifndef DEVLINK_RECORDER_H
#define DEVLINK_RECORDER_H
/*
 * Recorders, record file servers and relay servers: the recorder web API
 * ("GET /manager?action=..." with a challenge-and-MD5 login), the record
 * file server's queries over the same API, the relay server's account and
 * channel commands, and the recorder alarm channel.
 *
 * Every function runs on the caller's thread with a connection of its own
 * and closes it before it returns (the alarm receiver runs its own thread).
 * Texts are NUL-terminated; values placed in a query string are
 * percent-encoded by the library. The caller's lists are filled in place;
 * entries beyond a list's capacity and texts longer than their fields are
 * cut, never written past the list.
 */

#include "devlink/devlink.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Recorder web API ---- */

enum {
    NVR_CHANNEL_CAPACITY = 24,
    NVR_PRESET_CAPACITY = 100,
    RECORD_LIST_CAPACITY = 2400,
    VAULT_CHANNEL_CAPACITY = 200,
    RELAY_RECORD_CAPACITY = 200
};

/* Result codes of the recorder and record file server functions. */
enum RecorderResult {
    RECORDER_REFUSED = -1,           /* no "200 OK", a "Response=" with "Error", a refused login */
    RECORDER_NO_SUCH_USER = -2,      /* login refused with "User not exist" */
    RECORDER_ALREADY_LOGGED_IN = -3, /* login refused with "User already loged in" */
    RECORDER_SEND_FAILED = -4,
    RECORDER_RECEIVE_FAILED = -5,     /* also socket create/connect failures where documented */
    RECORDER_EMPTY_FILE = -6,         /* the file to upload is empty or cannot be read */
    RECORDER_NO_LIST = -7,            /* the list reply has no body or no "Data"/"Records" key */
    RECORDER_LOOKUP_FAILED = -11,     /* the host name did not resolve (record query: also connect) */
    RECORDER_UPGRADE_TIMED_OUT = -12, /* the upgrade did not finish within the poll limit */
    RECORDER_CANCELLED = -13          /* DURED_ClientNVRCancelUpgrades ended the call */
};

/* One camera of a recorder (392 bytes). */
typedef struct NVRChannelEntry {
    uint8_t flag;      /* not written by the library */
    char name[128];    /* not written by the library */
    char address[255]; /* the camera's IPv4 address, "%d.%d.%d.%d" */
    uint8_t reserved[4];
    int32_t channel; /* the recorder's channel number */
} NVRChannelEntry;

/* The recorder's channel list; the caller zeroes it. */
typedef struct NVRChannelList {
    uint8_t reserved0;
    char cookie[9]; /* session cookie: 8 characters and a zero byte */
    uint8_t reserved1[2];
    int32_t rtspPort; /* the recorder's RTSP port, 554 when it names none */
    int32_t count;    /* entries filled, at most NVR_CHANNEL_CAPACITY */
    NVRChannelEntry entries[NVR_CHANNEL_CAPACITY];
} NVRChannelList;

typedef struct PresetEntry {
    int32_t preset;
    char name[128];
} PresetEntry;

/* The preset list of one recorder channel. */
typedef struct PresetList {
    int32_t count;  /* entries filled, at most NVR_PRESET_CAPACITY */
    char cookie[8]; /* session cookie, 8 characters without terminator */
    uint8_t reserved[4];
    PresetEntry entries[NVR_PRESET_CAPACITY];
} PresetList;

/* One recording (48 bytes). */
typedef struct RecordEntry {
    int32_t channel;
    int32_t recordType;
    char begin[15]; /* "YYYYMMDDhhmmss" */
    char end[15];
    uint8_t reserved[2];
    int32_t lockFlag;
    int32_t recordId;
} RecordEntry;

/* Records of the recorder and record file server queries; the caller zeroes it. */
typedef struct RecordList {
    uint8_t reserved0;
    char cookie[9]; /* session cookie: 8 characters and a zero byte */
    uint8_t reserved1[2];
    int32_t count; /* records filled, at most RECORD_LIST_CAPACITY */
    RecordEntry records[RECORD_LIST_CAPACITY];
} RecordList;

/* kind 1: upload progress, 2: upgrade progress; percent 0..100. */
typedef void (*UpgradeProgressCallback)(int kind, int percent, intptr_t user);

/*
 * Talk channel settings: "settalkchan" with channel and value, "setvoicechan"
 * with the voice channel. 1 when the reply is "200 OK" without "Error" in
 * "Response=", else 0. tls nonzero: HTTPS.
 */
DEVLINK_API int DURED_ClientSetPLQTalkChannel(const char* host, int port, const char* cookie,
                                              int channel, int value, int tls);
DEVLINK_API int DURED_ClientSetPLQVoiceChannel(const char* host, int port, const char* cookie,
                                               int voiceChannel, int tls);
/*
 * Reads the local talk channel into *localChannel and up to 24 remote talk
 * channels into remoteChannels (24 entries). Returns the number of remote
 * channels stored (0 when either key is missing), -1 for a missing reply or
 * one without "200 OK", 0 when the connection fails.
 */
DEVLINK_API int DURED_ClientGetPLQTalkChannels(const char* host, int port, const char* cookie,
                                               int* localChannel, int* remoteChannels, int tls);

/*
 * PTZ presets of a recorder channel. GotoRemovePreset: command 1 goes to,
 * 2 removes the preset. SetPreset: *preset 0 adds a preset named `name` and
 * stores the recorder's number for it in *preset (1 when that is not 0);
 * another number renames that preset (1 when accepted). user, password and
 * reserved are not used. 1 / 0.
 */
DEVLINK_API int DURED_ClientNVRPtzGotoRemovePreset(const char* host, int port, int channel,
                                                   int preset, int command, const char* cookie,
                                                   const char* user, const char* password,
                                                   int tls, int reserved);
DEVLINK_API int DURED_ClientNVRPtzSetPreset(const char* host, int port, int channel, int* preset,
                                            const char* cookie, const char* name,
                                            const char* user, const char* password, int tls,
                                            int reserved);
/*
 * Fills `list` with the channel's presets. login nonzero: logs in first and
 * stores the session cookie in the list; otherwise the list's cookie is
 * sent. 1, a login code (-1 to -5), or 0 for other failures.
 */
DEVLINK_API int DURED_ClientNVRPtzGetPreset(const char* host, int port, int channel,
                                            PresetList* list, const char* user,
                                            const char* password, int tls, int login);

/*
 * A PTZ command to the recorder of a client (its host and the block's web
 * port) for channel code / 10, with `value` as both arguments. 1 when a
 * reply arrived; 0 for an unknown handle or a raw-UDP client; -4 send
 * failed; -5 no reply; -11 lookup, create or connect failed.
 */
DEVLINK_API int DURED_ClientNVRPTZCtrl(intptr_t handle, int command, int value,
                                       const char* cookie, int tls);

/*
 * Fills `list` with the recorder's cameras and its RTSP port. login nonzero:
 * logs in first and stores the cookie in the list; otherwise the list's
 * cookie is sent. Returns the number of entries, 0 when the recorder has no
 * camera, or a RecorderResult (-1, -2, -3, -4, -5, -7, -11).
 */
DEVLINK_API int DURED_ClientNVRGetChannels(const char* host, int port, const char* user,
                                           const char* password, NVRChannelList* list, int tls,
                                           int login);

/*
 * Installs the firmware uploaded before, reporting (2, percent, userValue) as the
 * recorder goes through its stages, then reboots it. 0 done; -1 refused;
 * -4 send failed; -5 connection, reply or upgrade failure; -12 the upgrade
 * did not finish within the poll limit.
 */
DEVLINK_API int DURED_ClientNVRManualUpdate(const char* host, int port, const char* cookie,
                                            UpgradeProgressCallback callback,
                                            intptr_t userValue, int tls);
/*
 * Logs in, checks the upgrade state and uploads the file, reporting
 * (1, percent, userValue) in steps of at least 10. The session cookie (8
 * characters and a zero byte) goes to cookieOut when it is not null. 0
 * uploaded; the recorder's upgrade status when it is neither 0 nor 2; -1,
 * -2, -3, -4, -5 (also create/connect failures) or -6.
 */
DEVLINK_API int DURED_ClientNVRUploadFile(const char* host, int port, const char* user,
                                          const char* password, const char* path,
                                          char* cookieOut, UpgradeProgressCallback callback,
                                          intptr_t userValue, int tls);

/*
 * Ends every DURED_ClientNVRUploadFile and DURED_ClientNVRManualUpdate running
 * in the process, from any thread: their connections are shut down and
 * their pauses cut short, so each returns RECORDER_CANCELLED at once. Calls
 * that start later run as usual. For a program that must end while
 * upgrades run: cancel, wait for the calls to return, then DURED_Cleanup.
 */
DEVLINK_API void DURED_ClientNVRCancelUpgrades(void);

/*
 * Records of one day for channels 1 to channelCount (channels[i] is the
 * value sent for channel i + 1; channels up to 4 not given are sent as 0).
 * date "YYYY-MM-DD", startTime "hh:mm:ss". login as for GetChannels. A
 * record that lists several types is stored once per type. Returns the
 * record count, 0 for "No Record Found", or -1, -2, -3, -4, -5, -7, -11.
 */
DEVLINK_API int DURED_ClientNVRRecordQuery(const char* host, int port, const char* user,
                                           const char* password, int channelCount,
                                           const int* channels, const char* date,
                                           const char* startTime, RecordList* list, int tls,
                                           int login);

/*
 * Opens the recorder's alarm channel: a thread that logs in with the
 * "vq_transmit" opener, reconnects by itself until closed, and reports each
 * alarm as EVENT_RECORDER_ALARM through the MessageCallback with the
 * returned handle and `userValue`. A failed connect or a refused login waits
 * 10 x the reconnect pause of DURED_SetWaitTime before the next attempt; a
 * lost connection is made again at once. Returns the handle, or 0 when the
 * thread could not start.
 */
DEVLINK_API intptr_t DURED_ClientNVRConnectAlarm(const char* host, int port, const char* user,
                                                 const char* password, intptr_t userValue);
/* Stops and frees the alarm channel; no event arrives after it returns. 1, or 0 for an unknown handle. */
DEVLINK_API int DURED_ClientNVRDisConnectAlarm(intptr_t handle);

/* ---- Record file server ---- */

typedef struct VaultChannelEntry {
    uint8_t type; /* 1: a four-channel encoder, else a single channel */
    char name[127];
    uint8_t reserved[4];
    int32_t channel;
} VaultChannelEntry;

/* The record file server's cameras; the caller zeroes it. */
typedef struct ChannelList {
    uint8_t count; /* entries filled, at most VAULT_CHANNEL_CAPACITY */
    uint8_t reserved[3];
    VaultChannelEntry entries[VAULT_CHANNEL_CAPACITY];
} ChannelList;

/*
 * The server's cameras. Returns the entry count (0 also for "No IPC Found"),
 * -1 no "200 OK", -4 send failed, -5 connect or receive failed, -7 no Data.
 */
DEVLINK_API int DURED_ClientVaulthostGetChannel(const char* host, int port, ChannelList* list);
/*
 * As DURED_ClientNVRRecordQuery without login (the list's cookie is sent);
 * a record's type is taken as one number. -11 when the connection fails.
 */
DEVLINK_API int DURED_ClientVaulthostRecordQuery(const char* host, int port, int channelCount,
                                                 const int* channels, const char* date,
                                                 const char* startTime, RecordList* list);

/* ---- Relay server ---- */

/* A channel of the relay server's list (392 bytes). */
typedef struct RelayListRecord {
    uint8_t flag;
    char name[128];
    char host[255];
    uint8_t channelCount;
    uint8_t reserved[3];
    int32_t deviceId;
} RelayListRecord;

/* The answer for one device ID of an update (396 bytes). */
typedef struct RelayUpdateRecord {
    int32_t state; /* 0 known, 1 a device the client did not list, 2 unknown */
    uint8_t flag;
    char name[128];
    char address[259];
    int32_t deviceId;
} RelayUpdateRecord;

/* The relay server's fixed-layout reply, little-endian. */
typedef struct RelayChannelReply {
    int32_t status; /* its low byte, as a signed number, is the result */
    int32_t count;  /* records stored, cut to 0..RELAY_RECORD_CAPACITY */
    union {
        RelayListRecord list[RELAY_RECORD_CAPACITY];
        RelayUpdateRecord update[RELAY_RECORD_CAPACITY];
    } records;
} RelayChannelReply;

/*
 * The relay channel that carries the device's channel: >= 0, or -1 refused
 * (no "SYSTEM OK" or no channel), -2 socket create failed, -3 connect
 * failed, -4 send failed, -5 receive failed, -11 lookup failed.
 */
DEVLINK_API int DURED_QueryServerChannel(const char* relayHost, int relayPort,
                                         const char* deviceHost, int deviceRtspPort, int channel,
                                         const char* user, const char* password);
/*
 * The relay server's channel list. Returns the status's low byte as a
 * signed number (-1 when the account is refused), or -2 create failed,
 * -3 connect failed, -4 send failed, -5 no status, -6 no count, -7 the
 * records did not arrive. The reply keeps what arrived before a failure.
 */
DEVLINK_API int DURED_ClientGetServerChannels(const char* host, int port, const char* user,
                                              const char* password, RelayChannelReply* reply);
/*
 * Sends the update body (int32 n, then n int32 device IDs) and reads the
 * answer for each ID. As above, with -1 for an answer without "200 OK" (the
 * body is then not sent), -6 an empty answer, -5 for the missing parts of
 * the reply.
 */
DEVLINK_API int DURED_ClientUpdateServerChannel(const char* host, int port, const char* user,
                                                const char* password, const int32_t* body,
                                                RelayChannelReply* reply);

#ifdef __cplusplus
}
#endif

#endif
