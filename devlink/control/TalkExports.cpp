// The talk and voice broadcast exports. A client has at most one talk,
// kept here by client handle; broadcasts are found by validated IDs. The
// start and stop exports may come from any thread: each takes its object
// out of the table under the lock and stops it outside it.

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "control/CBroadcast.h"
#include "control/CTalk2VS.h"
#include "core/ClientContext.h"
#include "core/HandleRegistry.h"
#include "devlink/view.h"

namespace {

using devlink::CBroadcast;
using devlink::CTalk2VS;

std::mutex g_talkLock;  // guards g_talks
std::map<intptr_t, std::unique_ptr<CTalk2VS>> g_talks;

devlink::HandleRegistry<CBroadcast>& Broadcasts()
{
    static devlink::HandleRegistry<CBroadcast> registry;
    return registry;
}

std::unique_ptr<CTalk2VS> TakeTalk(intptr_t handle)
{
    std::lock_guard<std::mutex> g(g_talkLock);
    const auto it = g_talks.find(handle);
    if (it == g_talks.end())
        return nullptr;
    auto talk = std::move(it->second);
    g_talks.erase(it);
    return talk;
}

}  // namespace

extern "C" void DURED_ClientStopTalk(intptr_t handle)
{
    if (auto talk = TakeTalk(handle))
        talk->Stop();
}

extern "C" int DURED_ClientStartTalk(intptr_t handle)
{
    auto client = devlink::FindClient(handle);
    if (!client || client->params.transport == TRANSPORT_RAW_UDP)
        return 0;
    DURED_ClientStopTalk(handle);
    auto talk = std::make_unique<CTalk2VS>(std::move(client));
    if (!talk->StartTalk())
        return 0;
    std::unique_ptr<CTalk2VS> displaced;
    {
        std::lock_guard<std::mutex> g(g_talkLock);
        displaced = std::exchange(g_talks[handle], std::move(talk));
    }
    // A talk another caller started for the same client meanwhile ends here.
    return 1;
}

extern "C" int DURED_ClientIsTalking(intptr_t handle)
{
    std::lock_guard<std::mutex> g(g_talkLock);
    return g_talks.count(handle) ? 1 : 0;
}

extern "C" intptr_t VQClient2S_Start(const char* host, int port, int identifier, int flag)
{
    if (!host)
        return 0;
    const intptr_t id = Broadcasts().Reserve();
    auto broadcast = std::make_shared<CBroadcast>(id, host, port, identifier, flag);
    if (!broadcast->StartBroadcast())
        return 0;
    Broadcasts().Insert(id, std::move(broadcast));
    return id;
}

extern "C" void VQClient2S_Stop(intptr_t handle)
{
    if (auto broadcast = Broadcasts().Remove(handle))
        broadcast->Stop();
}
