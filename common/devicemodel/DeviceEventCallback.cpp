#include "devicemodel/DeviceEventCallback.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "devicemodel/CIDevice.h"
#include "devicemodel/DeviceServices.h"
#include "winpost/WindowPost.h"

namespace devicemodel {

namespace {

std::atomic<uint32_t> g_frameWindow{0};

// Guards g_sessions, and holds a session alive while its event is posted:
// a session unregisters only after its device stopped its clients.
std::mutex g_sessionLock;
std::unordered_set<const StreamSession*> g_sessions;

}  // namespace

void PublishMainFrameWindow(uint32_t window) { g_frameWindow = window; }

uint32_t MainFrameWindow() { return g_frameWindow; }

void RegisterSession(const StreamSession* session)
{
    std::lock_guard lock(g_sessionLock);
    g_sessions.insert(session);
}

void UnregisterSession(const StreamSession* session)
{
    std::lock_guard lock(g_sessionLock);
    g_sessions.erase(session);
}

void DeviceEventCallback(intptr_t, int code, int value, intptr_t user)
{
    const auto* session = reinterpret_cast<const StreamSession*>(user);
    std::lock_guard lock(g_sessionLock);
    if (!session || !g_sessions.count(session) || !session->owner)
        return;
    // Not through the virtual slot: the device may be in its destructor,
    // between stopping its clients and unregistering its sessions.
    const intptr_t lParam = DeviceEventParam(session->owner->CIDevice::GetID(), session->streamIndex);
    const uintptr_t wParam = (uintptr_t(uint32_t(code) & 0xFFFF) << 16) | (uint32_t(value) & 0xFFFF);
    tarvo::PostWindowMessage(g_frameWindow, kMsgDeviceEvent, wParam, lParam);
}

}  // namespace devicemodel
