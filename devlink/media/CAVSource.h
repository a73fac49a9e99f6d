#pragma once
// Base of every stream source: one thread that fills the client's conduits
// and feeds its record channels (IRecord).
//
// A subclass supplies Open (session, extra threads, buffers), Close (frees
// what Open made; safe twice and without Open), Run (the run loop), Stop
// (sets its own stop conditions, wakes its waits, then StopSource) and
// SetSpeed. The client context creates the source, calls Open, Start, and at
// the end Stop and Close, all from the caller's thread; the subclass's
// destructor calls Stop (when its thread may still run) and Close before its
// members go.
//
// Threads: Run is the only writer of the conduits. Stop, the record
// operations and the indicators are called from the caller's threads. The
// stop flag is polled by every run loop at least every 100 ms; a run loop
// also calls FlushStalledRecords at least that often while it waits.
//
// Events: through the context's RaiseClientEvent (callback, else notify
// window, else nowhere).

#include <atomic>
#include <cstdint>

#include "core/ClientContext.h"
#include "core/IClientSource.h"
#include "media/IRecord.h"
#include "threadkit/JThread.h"

namespace devlink {

class CAVDisplay;

class CAVSource : public JThread, public IRecord, public IClientSource {
public:
    // The context outlives the source. The conduits are the context's
    // conduits in use.
    explicit CAVSource(ClientContext& context);
    CAVSource(ClientContext& context, const IRecord::Settings& settings, IRecord::TickClock clock);
    ~CAVSource() override;

    // Runs on the source thread: ThreadStarted, then Run.
    void* ThreadBody() override;

    int GetRecordIndicator() const { return m_recordIndicator.load(); }
    // The record flag of the caller: non-zero makes the display draw "REC".
    void SetRecordIndicator(int value) { m_recordIndicator = value; }
    int GetAlarmIndicator() const { return m_alarmIndicator.load(); }
    // Set and clear the "ALARM" overlay. Both return 1.
    int SetAlarmIndicator();
    int ClearAlarmIndicator();

    // Starts the source thread: 0 when it started.
    int Start() override;

    int Open() override = 0;
    void Close() override = 0;
    virtual void* Run() = 0;
    int Stop() override = 0;
    // Replay speed step (-4 to +4); sources without a speed answer 1.
    virtual int SetSpeed(int step) = 0;
    // The display thread that draws this source's pictures; null for a
    // source without one. Owned by the source, alive from Open to Close.
    virtual CAVDisplay* Display() const { return nullptr; }

protected:
    // The shared stop: sets the stop flag, closes running records, waits for
    // the thread without limit and, once for a started source, raises
    // (EVENT_STREAM, STREAM_LOST).
    // Returns 0. Never called from the source thread itself.
    int StopSource();

    bool StopRequested() const { return m_stop.load() != 0; }

    ClientContext& m_context;
    ClientStartParams* const m_params;  // the context's block copy
    CIConduit* const m_videoConduit;
    CIConduit* const m_audioConduit;
    std::atomic<int> m_stop{0};

private:
    std::atomic<int> m_alarmIndicator{0};
    std::atomic<int> m_recordIndicator{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopReported{false};
};

}  // namespace devlink
