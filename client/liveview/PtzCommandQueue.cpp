#include "client/liveview/PtzCommandQueue.h"

#include <iterator>

namespace client {

PtzCommandQueue::~PtzCommandQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Each lane finishes the request it is sending and drops the rest.
    for (auto& [id, lane] : m_lanes)
        if (lane->thread.joinable()) lane->thread.join();
}

void PtzCommandQueue::Push(uint32_t deviceId, Work work)
{
    std::lock_guard lock(m_lock);
    if (m_stopping) return;
    std::unique_ptr<Lane>& lane = m_lanes[deviceId];
    if (!lane) {
        lane = std::make_unique<Lane>();
        Lane* own = lane.get();
        own->work.push_back(std::move(work));
        own->thread = std::thread([this, own] { Run(*own); });
        return;
    }
    lane->work.push_back(std::move(work));
    m_changed.notify_all();
}

bool PtzCommandQueue::WaitIdle(uint32_t deviceId, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_lock);
    const auto found = m_lanes.find(deviceId);
    if (found == m_lanes.end()) return true;
    Lane& lane = *found->second;
    return m_changed.wait_for(lock, limit, [&] { return lane.work.empty() && !lane.busy; });
}

void PtzCommandQueue::Release(const std::vector<uint32_t>& deviceIds, std::shared_ptr<void> objects)
{
    std::vector<Work> dropped;  // may hold objects of the devices: freed outside the lock
    {
        std::lock_guard lock(m_lock);
        for (uint32_t id : deviceIds) {
            const auto found = m_lanes.find(id);
            if (found == m_lanes.end()) continue;
            Lane& lane = *found->second;
            std::move(lane.work.begin(), lane.work.end(), std::back_inserter(dropped));
            lane.work.clear();
            // A lane that runs work holds the objects until that work has
            // ended; the last holder frees them.
            if (lane.busy) lane.work.push_back([objects] {});
        }
    }
    m_changed.notify_all();
}

void PtzCommandQueue::Run(Lane& lane)
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !lane.work.empty(); });
        if (m_stopping) return;
        Work work = std::move(lane.work.front());
        lane.work.pop_front();
        lane.busy = true;
        lock.unlock();
        work();
        work = nullptr;  // what it held goes outside the lock
        lock.lock();
        lane.busy = false;
        m_changed.notify_all();
    }
}

}  // namespace client
