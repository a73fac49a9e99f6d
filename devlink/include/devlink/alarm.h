#ifndef DEVLINK_ALARM_H
#define DEVLINK_ALARM_H
/*
 * Alarm outputs (relay contacts) of devices, switched on the caller's thread
 * over a connection of their own (3 s for connect, send and receive each).
 */

#include "devlink/devlink.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Switches alarm output `channel` of the device at host on (Start) or off
 * (Stop).
 * textMode 1: the text command on `port` (the device's or relay server's
 * RTSP port). textMode 0: the device's web form with Basic authorization of
 * user and password, on port 80 when `port` is 554, else on port - 2000.
 * Returns 1 when the device answered "200 OK", 0 on any failure (also for a
 * host holding CR or LF in web mode). With a live client handle, success
 * also sets (Start) or clears (Stop) that client's "ALARM" indicator; with
 * 0 only the output is switched.
 */
DEVLINK_API int DURED_ClientStartAlarmOut(intptr_t handle, const char* host, int port, int channel,
                                          const char* user, const char* password, int textMode);
DEVLINK_API int DURED_ClientStopAlarmOut(intptr_t handle, const char* host, int port, int channel,
                                         const char* user, const char* password, int textMode);

#ifdef __cplusplus
}
#endif

#endif
