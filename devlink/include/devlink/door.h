#ifndef DEVLINK_DOOR_H
#define DEVLINK_DOOR_H
/*
 * Door stations: door control, the keep-door-open schedule, the record
 * server address and the alarm centre channel. The commands take host and
 * port directly (no client handle) and run on the caller's thread over a
 * connection of their own.
 */

#include "devlink/devlink.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the door control commands. */
enum DoorResult {
    DOOR_OK = 0,
    DOOR_FAILED = -3,  /* any other failure (reply form, send, receive) */
    DOOR_REFUSED = -8, /* the device refused the challenge response */
    DOOR_CONNECT_FAILED = -10
};

/*
 * Door control with the challenge-and-MD5 login (connect and send 3 s,
 * receive 5 s): open door `door` (0-based), close the door, or hold it open
 * with `value`. A device that carries the command out without asking for a
 * response also gives DOOR_OK. Returns enum DoorResult.
 */
DEVLINK_API int DURED_ClientDRXOpenDoor(const char* host, int port, const char* password, int door);
DEVLINK_API int DURED_ClientDRXCloseDoor(const char* host, int port, const char* password);
DEVLINK_API int DURED_ClientDRXHoldDoor(const char* host, int port, const char* password, int value);

/*
 * The keep-door-open schedule, `length` bytes at `text`, in the door
 * encoding (DURED_SetDRXAlphabet).
 * get 0: sends the schedule; DOOR_OK once it went out (no reply is read).
 * get != 0: reads it into text: at most `length` bytes are written, and a
 * zero byte follows when fewer were. Nothing is written on failure.
 * Returns DOOR_OK, DOOR_CONNECT_FAILED or DOOR_FAILED (also for a null text
 * or a length below 1).
 */
DEVLINK_API int DURED_ClientDRXKeepDoorOpen(const char* host, int port, char* text, int length, int get);

/*
 * Tells the door station its record server: serverAddress and the low 16
 * bits of serverPort, with the four texts sent in standard Base64. 1 when
 * the device answered "200 OK"; 0 on any failure, also without sending when
 * a text's Base64 form is longer than 255 characters or the address holds
 * '@', CR or LF. 5 s for connect, send and receive each.
 */
DEVLINK_API int DURED_ClientSetDRXRecordServerUrl(const char* host, int port, const char* text1,
                                                  const char* text2, const char* serverAddress,
                                                  int serverPort, const char* text3, const char* text4);

/*
 * The door encoding's alphabet: 64 characters, each standard Base64
 * character once, in the order the door stations use. The default is
 * "0123456789+/abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ".
 * Returns 1 when `alphabet` was taken, 0 (nothing changes) when it is null
 * or not such a permutation. Safe from any thread.
 */
DEVLINK_API int DURED_SetDRXAlphabet(const char* alphabet);

/*
 * The alarm centre channel of a door station at host:port (0: 554), with
 * user (at most 31 characters kept) and password (63). The receiver
 * registers, sends a keep-alive every 10 s and raises, with its handle and
 * userValue: (EVENT_STREAM, state) at every new attempt and (EVENT_STREAM,
 * DOOR_CENTRE_DATA) when data arrives; ("CMD:ALARM" first value, second
 * value); (EVENT_DOOR_TAMPER, value); (EVENT_MOTION, value) per region line.
 * It reconnects by itself after the wait settings' pause.
 * Returns the receiver handle, or 0 when it cannot be started.
 */
DEVLINK_API intptr_t DURED_StartDRXHeartBeat(const char* host, int port, const char* user,
                                             const char* password, intptr_t userValue);
/*
 * Stops the receiver and waits for its thread; no event of it arrives
 * afterwards. 1, or 0 for a null or unknown handle.
 */
DEVLINK_API int DURED_StopDRXHeartBeat(intptr_t handle);
/*
 * The receiver's state: -1 before its first attempt, DOOR_CENTRE_LOST,
 * DOOR_CENTRE_REFUSED or DOOR_CENTRE_DATA; 2 for a null or unknown handle.
 */
DEVLINK_API int DURED_GetDRXHeartBeatState(intptr_t handle);

#ifdef __cplusplus
}
#endif

#endif
