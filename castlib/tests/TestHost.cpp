/*
 * Stands in for the program around the relay. The static callbacks registered by the constructor
 * reach the live object through a file-wide pointer, answer queries from the tables a test has
 * filled and append each notification to a list the test reads later. Queries of type 2 and up can
 * be parked until the test releases them. The object must outlive all relay activity that may
 * still call back.
 */
#include "castlib/tests/TestHost.h"

#include <chrono>
#include <cstring>

namespace castlib::testing {

namespace {
TestHost* g_host = nullptr;
}

TestHost::TestHost()
{
    // Set before the callbacks are registered, because both dereference the pointer without
    // checking it; the destructor undoes the steps in the opposite order.
    g_host = this;
    VQTransmitSetQueryCallback(&TestHost::Query);
    VQTransmitSetNotifyCallback(&TestHost::Notify);
}

TestHost::~TestHost()
{
    VQTransmitSetQueryCallback(nullptr);
    VQTransmitSetNotifyCallback(nullptr);
    g_host = nullptr;
}

void TestHost::AddSource(int sourceId, Source source)
{
    std::lock_guard lock(m_lock);
    m_sources[sourceId] = std::move(source);
}

void TestHost::SetRelayChannel(int deviceChannel, int relayChannel)
{
    std::lock_guard lock(m_lock);
    m_relayChannels[deviceChannel] = relayChannel;
}

std::vector<Notification> TestHost::Notifications()
{
    std::lock_guard lock(m_lock);
    return m_notifications;
}

int TestHost::Count(uint32_t message)
{
    std::lock_guard lock(m_lock);
    int n = 0;
    for (const auto& m : m_notifications)
        n += m.message == message;
    return n;
}

void TestHost::HoldAccountQueries()
{
    std::lock_guard lock(m_holdLock);
    m_hold = true;
}

void TestHost::ReleaseAccountQueries()
{
    std::lock_guard lock(m_holdLock);
    m_hold = false;
    m_holdChanged.notify_all();
}

bool TestHost::WaitForHeldQuery(int timeoutMs)
{
    std::unique_lock lock(m_holdLock);
    // The predicate looks at the count, so a query that was parked before this call makes it
    // return true at once.
    return m_holdChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_heldQueries > 0; });
}

int TestHost::Notify(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard lock(g_host->m_lock);
    g_host->m_notifications.push_back({message, wParam, lParam});
    return 1;
}

int TestHost::Query(int id, void* out, int type, void* io)
{
    TestHost& h = *g_host;
    // The hold lock lives only as long as this if statement, so a parked query does not own m_lock
    // and notifications still get through. Types 0 and 1 pass even while the hold is on.
    if (std::unique_lock hold(h.m_holdLock); type >= 2 && h.m_hold) {
        ++h.m_heldQueries;
        h.m_holdChanged.notify_all();
        h.m_holdChanged.wait(hold, [&] { return !h.m_hold; });
        --h.m_heldQueries;
    }
    std::lock_guard lock(h.m_lock);
    auto* info = static_cast<TransmitSourceInfo*>(out);
    switch (type) {
    case 0: {
        auto it = h.m_sources.find(id);
        // The result is 0 for a known and an unknown source alike; only the 1 written to io marks
        // a hit.
        if (it == h.m_sources.end())
            return 0;
        info->transport = 1;
        strcpy(info->host, "127.0.0.1");
        info->channel = it->second.channel;
        info->rtspPort = it->second.port;
        strncpy(info->user, it->second.user.c_str(), sizeof info->user - 1);
        strncpy(info->password, it->second.password.c_str(), sizeof info->password - 1);
        *static_cast<int*>(io) = 1;
        return 0;
    }
    case 1: {
        // The block is input as well as output: the device channel is read from it and the relay
        // channel is written back.
        auto it = h.m_relayChannels.find(info->channel);
        if (it != h.m_relayChannels.end()) {
            info->relayChannel = it->second;
            *static_cast<int*>(io) = 1;
        }
        return 0;
    }
    case 2: {
        // The login text arrives in the same buffer that takes the count, so it is saved before
        // the overwrite.
        h.lastAuth = static_cast<const char*>(io);
        memcpy(out, h.channelList.data(), h.channelList.size());
        int32_t count = int32_t(h.channelList.size());
        memcpy(io, &count, sizeof count);
        return 0;
    }
    case 4: {
        h.lastAuth = static_cast<const char*>(io);
        memcpy(io, &h.updateAccepted, sizeof h.updateAccepted);
        return 0;
    }
    case 3:
        h.lastBody.assign(static_cast<uint8_t*>(io), static_cast<uint8_t*>(io) + 1024);
        memcpy(out, h.updateReply.data(), std::min<size_t>(h.updateReply.size(), 204800));
        return 0;
    case 5: {
        auto* block = static_cast<uint8_t*>(io);
        // State and channel are read first, since the answer overwrites the start of the same
        // block.
        h.lastAlarmState = block[0];
        memcpy(&h.lastAlarmChannel, block + 4, 4);
        memcpy(io, &h.alarmDone, sizeof h.alarmDone);
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace castlib::testing
