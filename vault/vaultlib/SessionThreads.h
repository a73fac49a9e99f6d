#pragma once
// The threads that run the record file server's sessions. A thread whose
// session has ended waits for the next one instead of ending, so that an
// HTTP query, one short connection, starts no thread of its own; a thread
// that has had no session for `keepIdleMs` ends.
//
// Threads: Run from any thread; Stop from a thread that is not one of the
// pool's (it waits for them). m_lock guards every member below it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class SessionThreads {
public:
    using Job = std::function<void()>;

    SessionThreads(int32_t stackBytes, int keepIdleMs);
    ~SessionThreads();  // Stop()
    SessionThreads(const SessionThreads&) = delete;
    SessionThreads& operator=(const SessionThreads&) = delete;

    // Runs `job` on a waiting thread, else on a new one while fewer than
    // `maxThreads` run, else on the first thread that becomes free. False
    // (and `job` not run) only when no thread runs and none can start.
    bool Run(Job job, int maxThreads);
    // Runs the jobs already given to their end, then ends every thread.
    // Run may be called again afterwards.
    void Stop();
    // Threads that run or wait for a job, and of them those that wait.
    size_t ThreadCount();
    size_t WaitingThreadCount();

private:
    class Worker;
    void Work(Worker* self);
    // Joins the threads that have ended; caller does not hold m_lock.
    void JoinEnded();

    const int32_t m_stackBytes;
    const int m_keepIdleMs;
    std::mutex m_lock;
    std::condition_variable m_wake;   // a job queued, or Stop
    std::condition_variable m_ended;  // a thread left m_workers
    std::deque<Job> m_jobs;
    std::vector<std::unique_ptr<Worker>> m_workers;  // threads that run or wait
    std::vector<std::unique_ptr<Worker>> m_gone;     // threads that have ended or are ending, to join
    int m_waiting = 0;                               // threads of m_workers waiting for a job
    bool m_stopping = false;
};
