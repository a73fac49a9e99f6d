#include "core/LibraryFrame.h"

#include <atomic>

#include "paths/Paths.h"

namespace devlink {
namespace {

// Set once by the first DURED_Startup that names them; kept for the life of
// the process.
std::atomic<MessageCallback> g_callback{nullptr};
std::atomic<intptr_t> g_reserved1{0};
std::atomic<intptr_t> g_reserved2{0};
std::atomic<intptr_t> g_reserved4{0};

std::atomic<bool> g_direct3D{false};

std::atomic<int> g_connectWaitSeconds{5};
std::atomic<int> g_reconnectAttempts{-1};
std::atomic<int> g_reconnectPause{10};

// Fills an empty slot; a slot that holds a value keeps it.
template <typename T>
void StoreIfEmpty(std::atomic<T>& slot, T value)
{
    T empty{};
    slot.compare_exchange_strong(empty, value);
}

}  // namespace

void InvokeMessageCallback(intptr_t handle, int code, int value, intptr_t user)
{
    const MessageCallback callback = g_callback.load();
    if (!callback)
        return;
    try {
        callback(handle, code, value, user);
    } catch (...) {
        // A faulty callback loses its event but never ends our thread.
    }
}

bool HasMessageCallback()
{
    return g_callback.load() != nullptr;
}

bool Direct3DAvailable() { return g_direct3D.load(); }

int ConnectWaitSeconds() { return g_connectWaitSeconds.load(); }
int ReconnectAttempts() { return g_reconnectAttempts.load(); }
int ReconnectPause() { return g_reconnectPause.load(); }

void StoreStartupArguments(intptr_t reserved1, intptr_t reserved2, MessageCallback callback,
                           intptr_t reserved4)
{
    StoreIfEmpty(g_reserved1, reserved1);
    StoreIfEmpty(g_reserved2, reserved2);
    StoreIfEmpty(g_callback, callback);
    StoreIfEmpty(g_reserved4, reserved4);
}

void SetDirect3DAvailable(bool available) { g_direct3D = available; }

const std::string& ProgramDirectory()
{
    static const std::string dir = [] {
        std::string d = tarvo::paths::ProgramDir().string();
        if (d.empty() || d.back() != '/')
            d += '/';
        return d;
    }();
    return dir;
}

}  // namespace devlink

using namespace devlink;

extern "C" int DURED_SetWaitTime(int connectSeconds, int attempts, int pauseSteps)
{
    g_connectWaitSeconds = connectSeconds <= 0 ? 5 : connectSeconds;
    g_reconnectAttempts = (attempts >= 0 || attempts == -1) ? attempts : 1;
    g_reconnectPause = pauseSteps < 0 ? 10 : pauseSteps;
    return 1;
}
