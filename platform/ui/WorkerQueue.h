#pragma once
// Work that would keep the GUI thread waiting on a device, a server or a
// disk, run on a thread of its own: jobs run one after another in the order
// they were queued, and each job's completion then runs on the GUI thread,
// in the same order. The window that owns the queue stays usable meanwhile;
// it shows that work goes on while busy() and refuses or queues a second
// request as its user expects.
//
// Created, fed and destroyed on the GUI thread. Destroying the queue drops
// the jobs not yet started and the completions not yet run, asks the running
// job to stop (through its stop token) and waits for it, serving the sends
// of other threads meanwhile. A job must therefore not use anything that
// goes before the queue does: declare the queue after what its jobs use, or
// give the jobs copies.
//
// A call that cannot be interrupted (statvfs of a hung network drive, say)
// would hold the window's close as long as it waits: a queue made with
// RunningJob::abandon leaves its running job to end on its thread instead,
// which then ends too. Its jobs must own everything they use (copies,
// shared_ptr) and send to no window; their completions never run once the
// queue is gone.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace ui {

class WorkerQueue {
public:
    // What destroying the queue or cancel() does with the running job.
    enum class RunningJob {
        wait,     // asks it to stop and waits for it
        abandon,  // asks it to stop and leaves it to end by itself
    };

    explicit WorkerQueue(RunningJob running = RunningJob::wait);
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    // Queues work(stop) for the worker thread; done(result) runs on the GUI
    // thread once it is over (done() when work returns nothing). A job that
    // can wait long ends early when the stop token asks it to. Both, and the
    // result, are copyable (a large result travels in a shared_ptr).
    template <class Work, class Done>
    void run(Work work, Done done)
    {
        queue([work = std::move(work), done = std::move(done)](std::stop_token stop) mutable -> Completion {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&, std::stop_token>>) {
                work(stop);
                return [done = std::move(done)]() mutable { done(); };
            } else {
                return [done = std::move(done), result = work(stop)]() mutable { done(std::move(result)); };
            }
        });
    }

    // What destroying the queue does, after which it takes new jobs: drops
    // the jobs not yet started and the completions not yet run, asks the
    // running job to stop and waits for it. For a window whose jobs must be
    // over before it does something else.
    void cancel();

    // Jobs queued, running, or whose completion has not run yet.
    int pending() const;
    bool busy() const { return pending() > 0; }

private:
    using Completion = std::function<void()>;
    using Job = std::function<Completion(std::stop_token)>;
    struct Shared;

    void queue(Job job);

    RunningJob running_;
    std::shared_ptr<Shared> shared_;
    std::jthread thread_;
};

}  // namespace ui
