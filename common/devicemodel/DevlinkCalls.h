/*
 * Declares a struct of function pointers and two functions, one that returns the table in use and
 * one that swaps it. Callers fetch the table through Devlink() and call through a field, so a swap
 * takes effect at the next fetch, while a reference kept from before still names the old table.
 * The table is held by address and not copied, so a replacement has to stay alive as long as it is
 * in use.
 */
#pragma once
// The Devlink exports the device objects call, as one table. The program
// uses the library's own exports; a test may put a recording table in
// their place to check what a device object asks of Devlink.

#include <cstdint>

#include "devlink/devlink.h"

namespace devicemodel {

// DevlinkCalls.cpp fills the fields by position, so a field added or moved here needs the same
// change there. A table with fewer initialisers than fields leaves the last pointers null, and
// they must not be called. Text arguments are narrow strings while DeviceRecord holds UTF-16, so
// record texts need converting first.
struct DevlinkCalls {
    // The result is pointer-sized; keeping it in an int would cut it on a 64-bit platform.
    intptr_t (*ClientStart)(const ClientStartParams* params);
    intptr_t (*ClientStartTrans)(const ClientStartParams* params, int deviceChannel, int relayFlag);
    int (*ClientStop)(intptr_t handle);
    int (*ClientStartView)(intptr_t handle);
    int (*ClientStopView)(intptr_t handle);
    int (*ClientSetWnd)(intptr_t handle, uintptr_t window);
    void (*ClientSetRecordFlag)(intptr_t handle, int value);
    int (*ClientStartRecord)(intptr_t handle, const char* path, int seconds);
    int (*ClientStopRecord)(intptr_t handle);
    int (*ClientStartAlarmRecord)(intptr_t handle, const char* path, int seconds);
    void (*SetLiveViewPerformance)(intptr_t handle, int delayMs);
    // Recorders and relay servers.
    intptr_t (*NVRConnectAlarm)(const char* host, int port, const char* user, const char* password,
                                intptr_t userValue);
    int (*NVRDisConnectAlarm)(intptr_t handle);
    int (*GetPLQTalkChannels)(const char* host, int port, const char* cookie, int* localChannel,
                              int* remoteChannels, int tls);
    int (*SetPLQVoiceChannel)(const char* host, int port, const char* cookie, int voiceChannel, int tls);
    int (*SetPLQTalkChannel)(const char* host, int port, const char* cookie, int channel, int value, int tls);
    // Here tls comes before login, while in the PLQ calls above it is the last argument. Both are
    // plain ints, so a mix-up compiles.
    int (*NVRGetChannels)(const char* host, int port, const char* user, const char* password,
                          NVRChannelList* list, int tls, int login);
    int (*NVRPtzGetPreset)(const char* host, int port, int channel, PresetList* list, const char* user,
                           const char* password, int tls, int login);
    // The preset goes by address, so the library can write to it; NVRPtzGotoRemovePreset takes the
    // number by value.
    int (*NVRPtzSetPreset)(const char* host, int port, int channel, int* preset, const char* cookie,
                           const char* name, const char* user, const char* password, int tls, int reserved);
    int (*NVRPtzGotoRemovePreset)(const char* host, int port, int channel, int preset, int command,
                                  const char* cookie, const char* user, const char* password, int tls,
                                  int reserved);
    int (*GetServerChannels)(const char* host, int port, const char* user, const char* password,
                             RelayChannelReply* reply);
    // No length goes with body, so caller and library have to agree on its size.
    int (*UpdateServerChannel)(const char* host, int port, const char* user, const char* password,
                               const int32_t* body, RelayChannelReply* reply);
    // Media, PTZ and alarm output on a running client.
    int (*ClientCapturePicture)(intptr_t handle, const char* path);
    int (*ClientPlayAudio)(intptr_t handle);
    int (*ClientStopAudio)(intptr_t handle);
    int (*ClientStartTalk)(intptr_t handle);
    void (*ClientStopTalk)(intptr_t handle);
    int (*ClientPTZCtrl)(intptr_t handle, int command, int value, PtzReplyCallback callback);
    int (*ClientNVRPTZCtrl)(intptr_t handle, int command, int value, const char* cookie, int tls);
    void (*ClientSetZoomStep)(intptr_t handle, int step);
    int (*ClientGetZoomStep)(intptr_t handle);
    int (*ClientSetVideoParam)(intptr_t handle, int value1, int value2, int value3, int selector);
    // The values come back as bytes, 0 to 255, although ClientSetVideoParam takes ints.
    int (*ClientGetVideoParam)(intptr_t handle, uint8_t* value1, uint8_t* value2, uint8_t* value3);
    int (*ClientRefreshWnd)(intptr_t handle);
    void (*SetLocalRect)(intptr_t handle, int x, int y, int width, int height);
    void (*ShowLocalRect)(intptr_t handle, int on);
    int (*GetClientParam)(intptr_t handle, StreamInfo* info);
    int (*GetClientState)(intptr_t handle);
    int (*ClientStartAlarmOut)(intptr_t handle, const char* host, int port, int channel, const char* user,
                               const char* password, int textMode);
    int (*ClientStopAlarmOut)(intptr_t handle, const char* host, int port, int channel, const char* user,
                              const char* password, int textMode);
};

// The table in use. Any thread.
const DevlinkCalls& Devlink();

// Replaces the table (null: the library's exports). Tests only, while no
// device object is connected.
void UseDevlinkCalls(const DevlinkCalls* calls);

}  // namespace devicemodel
