/*
 * Keeps a log of the view callbacks as short strings under one mutex, so a test thread can compare
 * or await what worker threads reported. Search results are kept apart: SearchEntries adds entries
 * and a batch size but no string, so Has and WaitFor do not see it. Readers get copies, which stay
 * valid while more calls arrive.
 */
#pragma once
// IPlayerViewEvents for tests: keeps every call in order, as the view
// would receive its messages, and waits by polling.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rewind2/PlayerViewEvents.h"

namespace rewind2::testing {

class ViewEventsRecorder : public IPlayerViewEvents {
public:
    // Held (HoldSearchStarts), the search's thread waits here until
    // ReleaseSearchStarts: a search that is known to be running.
    void SearchStarted(const std::string& deviceName) override
    {
        // Logged before the wait, so WaitFor can see a search that is still held. Add locks m_lock
        // itself, and the mutex is not recursive, so it comes before the lock below.
        Add("1327 " + deviceName);
        std::unique_lock lock(m_lock);
        // Waiting gives up m_lock, so other callbacks and the readers go on meanwhile. With no
        // hold set it passes at once.
        m_released.wait(lock, [this] { return !m_holdStarts; });
    }
    void SearchEntries(std::vector<recordserver::RECORDFILEINFO> entries) override
    {
        std::lock_guard lock(m_lock);
        // Batches of 3 and 2 entries give {3, 2} here and five entries in m_entries; an empty
        // batch still counts as 0.
        m_batches.push_back(entries.size());
        for (auto& e : entries)
            m_entries.push_back(std::move(e));
    }
    void SearchEnded() override { Add("1328"); }
    void SearchMessage(int stringId) override { Add("box " + std::to_string(stringId)); }
    void DownloadTaskStarted(const std::string& serverPath) override { Add("task " + serverPath); }
    void DownloadTaskDone(const std::string& serverPath) override { Add("done " + serverPath); }
    void FileDownloaded(uint64_t size, const std::string& localPath) override
    {
        Add("file " + std::to_string(size) + " " + localPath);
    }
    void DownloadFailed() override { Add("1224"); }
    void ServerUnreachable() override { Add("1228"); }
    void WaitServingSends(const std::function<bool()>& done) override
    {
        // Polled without m_lock, so done may call Has or the other readers.
        while (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::vector<recordserver::RECORDFILEINFO> Entries() const
    {
        std::lock_guard lock(m_lock);
        return m_entries;
    }
    std::vector<std::size_t> Batches() const
    {
        std::lock_guard lock(m_lock);
        return m_batches;
    }
    bool Has(const std::string& call) const
    {
        std::lock_guard lock(m_lock);
        for (const auto& c : m_calls) {
            if (c == call)
                return true;
        }
        return false;
    }
    // Polls up to 120 s for the call (a loaded machine answers late).
    bool WaitFor(const std::string& call) const
    {
        // 24000 sleeps of 5 ms; the lock is held only inside Has.
        for (int i = 0; i < 24000; ++i) {
            if (Has(call))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void HoldSearchStarts()
    {
        std::lock_guard lock(m_lock);
        m_holdStarts = true;
    }
    void ReleaseSearchStarts()
    {
        {
            // Changed under the lock, so a thread about to wait cannot miss the release.
            std::lock_guard lock(m_lock);
            m_holdStarts = false;
        }
        m_released.notify_all();
    }
    // Empties the records only; a hold on search starts stays in force.
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_calls.clear();
        m_entries.clear();
        m_batches.clear();
    }

private:
    void Add(std::string call)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_lock;
    std::condition_variable m_released;
    bool m_holdStarts = false;
    std::vector<std::string> m_calls;
    std::vector<recordserver::RECORDFILEINFO> m_entries;
    std::vector<std::size_t> m_batches;
};

}  // namespace rewind2::testing
