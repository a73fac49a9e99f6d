#include "ui/WorkerQueue.h"

#include <QCoreApplication>
#include <climits>

#include "ui/Dispatcher.h"

namespace ui {

// What the worker thread and the completions share with the queue; the
// completions still waiting on the GUI thread keep it alive.
struct WorkerQueue::Shared {
    std::mutex lock;  // guards the members below
    std::condition_variable_any wake;
    std::deque<Job> jobs;
    bool closed = false;  // the queue is going: nothing more runs
    bool workerEnded = false;
    int pending = 0;  // queued, running or completion not yet run
};

WorkerQueue::WorkerQueue(RunningJob running) : running_(running), shared_(std::make_shared<Shared>()) {}

WorkerQueue::~WorkerQueue() { cancel(); }

void WorkerQueue::cancel()
{
    if (thread_.joinable()) {
        {
            std::lock_guard g(shared_->lock);
            shared_->closed = true;
            shared_->jobs.clear();
        }
        thread_.request_stop();
        shared_->wake.notify_all();
        if (running_ == RunningJob::abandon) {
            // The thread keeps what it shares and ends after its job.
            thread_.detach();
            thread_ = {};
            shared_ = std::make_shared<Shared>();
            return;
        }
        // A job may be sending to a window meanwhile.
        waitServingSends(
            [shared = shared_] {
                std::lock_guard g(shared->lock);
                return shared->workerEnded;
            },
            UINT_MAX);
        thread_.join();
        thread_ = {};
    }
    // The completions still queued keep the closed state they share.
    shared_ = std::make_shared<Shared>();
}

int WorkerQueue::pending() const
{
    std::lock_guard g(shared_->lock);
    return shared_->pending;
}

void WorkerQueue::queue(Job job)
{
    Dispatcher::requireGuiThread("WorkerQueue::run");
    {
        std::lock_guard g(shared_->lock);
        shared_->jobs.push_back(std::move(job));
        ++shared_->pending;
    }
    shared_->wake.notify_one();
    if (thread_.joinable())
        return;
    thread_ = std::jthread([shared = shared_](std::stop_token stop) {
        for (;;) {
            Job next;
            {
                std::unique_lock g(shared->lock);
                shared->wake.wait(g, stop, [&] { return !shared->jobs.empty(); });
                if (stop.stop_requested() || shared->closed) {
                    shared->workerEnded = true;
                    return;
                }
                next = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            Completion completion = next(stop);
            // Queued events run on the GUI thread in the order posted. An
            // abandoned thread posts nothing: the application may be gone.
            std::lock_guard posting(shared->lock);
            if (shared->closed) {
                shared->workerEnded = true;
                return;
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shared, completion = std::move(completion)] {
                    {
                        std::lock_guard g(shared->lock);
                        if (shared->closed)
                            return;
                        --shared->pending;
                    }
                    completion();
                },
                Qt::QueuedConnection);
        }
    });
}

}  // namespace ui
