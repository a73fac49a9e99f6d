// The exported functions: thin, exception-proof wrappers over the one
// engine object of the process.

#include "castlib/VQTransmit.h"

#include "castlib/CTransmitEngine.h"
#include "castlib/HostQuery.h"
#include "castlib/Notifier.h"
#include "log/Log.h"

#include <memory>
#include <mutex>

using castlib::CTransmitEngine;

namespace {

// Guards g_engine against exports called from several host threads.
std::mutex g_lock;
// Null before VQTransmitLibSetup and after a successful VQTransmitLibClose; Guarded answers -101
// in that state.
std::unique_ptr<CTransmitEngine> g_engine;

// Holds g_lock for the whole of f, so no other export can destroy the engine under it. The mutex
// is not recursive: f must not lead back into a locking export on the same thread. Exceptions end
// here as -101, since they must not cross the C boundary.
template <typename F>
int Guarded(F&& f)
{
    try {
        std::lock_guard lock(g_lock);
        if (!g_engine)
            return -101;
        return f(*g_engine);
    } catch (...) {
        return -101;
    }
}

// Tests the running state under the same lock as f, so no start or stop through the exports can
// slip in between. A stopped engine answers -101, just like an absent one.
template <typename F>
int Running(F&& f)
{
    return Guarded([&](CTransmitEngine& e) { return e.Running() ? f(e) : -101; });
}

}  // namespace

extern "C" {

// A repeated call keeps the existing engine and still returns 1. Success is 1 and failure 0 here,
// unlike the exports that return 0 for success.
int VQTransmitLibSetup(void)
{
    try {
        std::lock_guard lock(g_lock);
        if (!g_engine)
            g_engine = std::make_unique<CTransmitEngine>();
        return 1;
    } catch (...) {
        return 0;
    }
}

int VQTransmitLibClose(void)
{
    std::lock_guard lock(g_lock);
    // A running engine is kept, so the host has to stop it first; with no engine at all, closing
    // succeeds.
    if (g_engine && g_engine->Running())
        return -101;
    g_engine.reset();
    return 0;
}

int VQTransmitServerRun(const TransmitServerParam* param)
{
    // Guarded rather than Running, because the engine must exist but not run yet. The state is
    // tested before the pointer: a null param gives -101 on a running engine and -102 on a stopped
    // one.
    return Guarded([&](CTransmitEngine& e) {
        if (e.Running())
            return -101;
        return param ? e.Run(*param) : -102;
    });
}

int VQTransmitServerStop(void)
{
    return Guarded([](CTransmitEngine& e) { return e.Stop(); });
}

int VQTransmitSetQueryCallback(TransmitQueryCallback callback)
{
    // Needs neither the engine nor g_lock, so the host can set it before VQTransmitLibSetup.
    castlib::HostQuery::Set(callback);
    return 0;
}

int VQTransmitSetNotifyCallback(TransmitNotifyCallback callback)
{
    castlib::Notifier::Instance().SetCallback(callback);
    return 0;
}

int VQTransmitSetLogFolder(const char* folder)
{
    // The engine holds its own copy of the log library, which the host's start does not reach.
    return folder && StartUpLog(folder) ? 0 : -102;
}

int VQTransmitStopSource(int sourceId)
{
    return Running([&](CTransmitEngine& e) { return e.Sources()->StopSource(sourceId); });
}

int VQTransmitStopClient(uintptr_t handle, int sourceId)
{
    return Running([&](CTransmitEngine& e) {
        auto client = e.Clients()->Find(handle);
        if (!client)
            return -102;
        // With -1 the detach is skipped; otherwise its outcome is not checked, and the viewer is
        // stopped either way.
        if (sourceId != -1)
            e.Sources()->DetachViewer(sourceId, client.get());
        e.Clients()->StopClient(handle);
        return 0;
    });
}

int VQTransmitSetSourceLimitedConn(int sourceId, int limit)
{
    return Running([&](CTransmitEngine& e) { return e.Sources()->SetLimit(sourceId, limit); });
}

int VQTransmitSetDefaultLimitedConn(int limit)
{
    // Tested before the engine is looked up, so a negative limit gives -102 even without one; zero
    // passes.
    if (limit < 0)
        return -102;
    return Guarded([&](CTransmitEngine& e) {
        e.SetDefaultViewerLimit(limit);
        return 0;
    });
}

int VQTransmitSetAddressLimit(int most)
{
    if (most < 0)
        return -102;
    return Guarded([&](CTransmitEngine& e) {
        e.SetAddressLimit(most);
        return 0;
    });
}

int VQTransmitGetSourceBitRate(int sourceId, int* out)
{
    return Running([&](CTransmitEngine& e) { return out ? e.Sources()->GetBitRate(sourceId, *out) : -102; });
}

int VQTransmitGetClientBitRate(uintptr_t handle, int* out)
{
    return Running([&](CTransmitEngine& e) {
        auto client = e.Clients()->Find(handle);
        if (!client || !out)
            return -102;
        *out = client->GetBitRate();
        return 0;
    });
}

int VQTransmitGetClientInfo(uintptr_t handle, TransmitPeerInfo* out)
{
    return Running([&](CTransmitEngine& e) {
        // An unknown handle and a null out give the same -102, and nothing is written.
        auto client = e.Clients()->Find(handle);
        if (!client || !out)
            return -102;
        *out = client->GetPeerInfo();
        return 0;
    });
}

int VQTransmitGetSourceInfo(int, void*) { return -1; }

int VQTransmitGetSourceClientCount(int sourceId, int* out)
{
    return Running([&](CTransmitEngine& e) { return out ? e.Sources()->GetClientCount(sourceId, *out) : -102; });
}

int VQTransmitGetSourceClient(int sourceId, int index, uintptr_t* out)
{
    return Running([&](CTransmitEngine& e) { return out ? e.Sources()->GetClient(sourceId, index, *out) : -102; });
}

int VQTransmitGetSourceCount(int)
{
    // The count is itself the return value, so a negative result means an error; the argument is
    // ignored.
    return Running([](CTransmitEngine& e) { return e.Sources()->Count(); });
}

int VQTransmitGetClientCount(int* out)
{
    return Running([&](CTransmitEngine& e) {
        if (!out)
            return -102;
        *out = e.Clients()->Count();
        return 0;
    });
}

}  // extern "C"

// The host passes these structs across the C interface, so a changed size has to fail the build
// here.
static_assert(sizeof(TransmitServerParam) == 264);
static_assert(sizeof(TransmitSourceInfo) == 524);
static_assert(sizeof(TransmitPeerInfo) == 20);
