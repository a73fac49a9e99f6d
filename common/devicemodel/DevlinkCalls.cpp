/*
 * Routes Devlink calls through one atomic pointer to a table of function pointers. It starts at
 * the constant table of the library's exports, and UseDevlinkCalls can point it at another table
 * or back again.
 */
#include "devicemodel/DevlinkCalls.h"

#include <atomic>

namespace devicemodel {

namespace {

// Filled by position, so the order here must match the fields of DevlinkCalls. Neighbours with the
// same signature, such as ClientStartView and ClientStopView, would swap without a compile error.
constexpr DevlinkCalls kLibrary{
    &DURED_ClientStart,
    &DURED_ClientStart_Trans,
    &DURED_ClientStop,
    &DURED_ClientStartView,
    &DURED_ClientStopView,
    &DURED_ClientSetWnd,
    &DURED_ClientSetRecordFlag,
    &DURED_ClientStartRecord,
    &DURED_ClientStopRecord,
    &DURED_ClientStartAlarmRecord,
    &DURED_SetLiveViewPerformance,
    &DURED_ClientNVRConnectAlarm,
    &DURED_ClientNVRDisConnectAlarm,
    &DURED_ClientGetPLQTalkChannels,
    &DURED_ClientSetPLQVoiceChannel,
    &DURED_ClientSetPLQTalkChannel,
    &DURED_ClientNVRGetChannels,
    &DURED_ClientNVRPtzGetPreset,
    &DURED_ClientNVRPtzSetPreset,
    &DURED_ClientNVRPtzGotoRemovePreset,
    &DURED_ClientGetServerChannels,
    &DURED_ClientUpdateServerChannel,
    &DURED_ClientCapturePicture,
    &DURED_ClientPlayAudio,
    &DURED_ClientStopAudio,
    &DURED_ClientStartTalk,
    &DURED_ClientStopTalk,
    &DURED_ClientPTZCtrl,
    &DURED_ClientNVRPTZCtrl,
    &DURED_ClientSetZoomStep,
    &DURED_ClientGetZoomStep,
    &DURED_ClientSetVideoParam,
    &DURED_ClientGetVideoParam,
    &DURED_ClientRefreshWnd,
    &DURED_SetLocalRect,
    &DURED_ShowLocalRect,
    &DURED_GetClientParam,
    &DURED_GetClientState,
    &DURED_ClientStartAlarmOut,
    &DURED_ClientStopAlarmOut,
};

std::atomic<const DevlinkCalls*> g_calls{&kLibrary};

}  // namespace

// The acquire load pairs with the release store in UseDevlinkCalls, so a thread that sees a new
// table also sees its contents.
const DevlinkCalls& Devlink() { return *g_calls.load(std::memory_order_acquire); }

void UseDevlinkCalls(const DevlinkCalls* calls)
{
    g_calls.store(calls ? calls : &kLibrary, std::memory_order_release);
}

}  // namespace devicemodel
