/*
 * Runs queued jobs on threads that outlive single jobs. Run puts a job into m_jobs and either
 * wakes a waiting thread or starts a new Worker, whose thread loops in Work. A thread that finds
 * no job for m_keepIdleMs moves its own Worker from m_workers to m_gone, and the next Run or Stop
 * joins it from there.
 */
#include "SessionThreads.h"

#include <algorithm>
#include <chrono>

#include "threadkit/JThread.h"

class SessionThreads::Worker : public JThread {
public:
    explicit Worker(SessionThreads& pool) : m_pool(pool) {}
    // Destroying a Worker joins its thread, so this must happen neither on that thread nor under
    // m_lock, which Work may still need.
    ~Worker() override { Wait(kInfinite); }

    void* ThreadBody() override
    {
        ThreadStarted();
        m_pool.Work(this);
        return nullptr;
    }

private:
    SessionThreads& m_pool;
};

SessionThreads::SessionThreads(int32_t stackBytes, int keepIdleMs) : m_stackBytes(stackBytes), m_keepIdleMs(keepIdleMs)
{
}

SessionThreads::~SessionThreads() { Stop(); }

bool SessionThreads::Run(Job job, int maxThreads)
{
    JoinEnded();
    std::lock_guard lock(m_lock);
    m_jobs.push_back(std::move(job));
    // A notified thread still counts in m_waiting until it wakes, so the queue length is compared:
    // with one waiting and two jobs queued, 2 <= 1 fails and a second thread may start.
    if (static_cast<int>(m_jobs.size()) <= m_waiting || static_cast<int>(m_workers.size()) >= maxThreads) {
        m_wake.notify_one();
        return true;
    }
    auto worker = std::make_unique<Worker>(*this);
    worker->SetThreadStack(m_stackBytes);
    // The new thread waits for m_lock, so the job is still last if it fails.
    if (worker->Start(false) != 0) {
        if (!m_workers.empty())
            return true;  // a running thread takes it when its session ends
        m_jobs.pop_back();
        return false;
    }
    m_workers.push_back(std::move(worker));
    return true;
}

void SessionThreads::Work(Worker* self)
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_jobs.empty()) {
            ++m_waiting;
            m_wake.wait_for(lock, std::chrono::milliseconds(m_keepIdleMs),
                            [&] { return m_stopping || !m_jobs.empty(); });
            --m_waiting;
            if (m_jobs.empty())
                break;  // idle too long, or stopping
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the next one starts
        lock.lock();
    }
    const auto it = std::find_if(m_workers.begin(), m_workers.end(), [&](const auto& w) { return w.get() == self; });
    // A thread cannot join itself, so it leaves its Worker for JoinEnded.
    m_gone.push_back(std::move(*it));
    m_workers.erase(it);
    m_ended.notify_all();
}

void SessionThreads::JoinEnded()
{
    std::vector<std::unique_ptr<Worker>> gone;
    {
        std::lock_guard lock(m_lock);
        gone.swap(m_gone);
    }
    gone.clear();  // each joins its thread, which no longer needs the lock
}

void SessionThreads::Stop()
{
    {
        std::unique_lock lock(m_lock);
        m_stopping = true;
        m_wake.notify_all();
        // Threads leave only when the queue is empty, so jobs already queued still run first.
        m_ended.wait(lock, [&] { return m_workers.empty(); });
        m_stopping = false;
    }
    JoinEnded();
}

size_t SessionThreads::ThreadCount()
{
    std::lock_guard lock(m_lock);
    return m_workers.size();
}

size_t SessionThreads::WaitingThreadCount()
{
    std::lock_guard lock(m_lock);
    return static_cast<size_t>(m_waiting);
}
