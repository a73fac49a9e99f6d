/*
 * Runs a media source on a thread that also carries the client's recording: the thread body hands
 * over to Run, and StopSource raises the stop flag, closes open recordings and waits without limit
 * for the thread. The conduits are copied from the context at construction.
 */
#include "media/CAVSource.h"

namespace devlink {

CAVSource::CAVSource(ClientContext& context)
    : CAVSource(context, IRecord::Settings{}, &IRecord::SystemTicks)
{
}

CAVSource::CAVSource(ClientContext& context, const IRecord::Settings& settings, IRecord::TickClock clock)
    : IRecord(context, settings, std::move(clock)),
      m_context(context),
      m_params(&context.params),
      m_videoConduit(context.videoConduit),
      m_audioConduit(context.audioConduit)
{
}

CAVSource::~CAVSource() = default;

void* CAVSource::ThreadBody()
{
    ThreadStarted();
    return Run();
}

int CAVSource::Start()
{
    const int started = JThread::Start();
    if (started == 0)
        m_started = true;
    return started;
}

int CAVSource::SetAlarmIndicator()
{
    m_alarmIndicator = 1;
    return 1;
}

int CAVSource::ClearAlarmIndicator()
{
    m_alarmIndicator = 0;
    return 1;
}

int CAVSource::StopSource()
{
    m_stop = 1;
    if (IsRecording())
        CloseRecord();
    if (IsAlarmRecording())
        CloseAlarmRecord();
    Wait(kInfinite);
    // A source that never started reports nothing, and exchange returns the old value, so a
    // repeated StopSource stays silent.
    if (m_started && !m_stopReported.exchange(true))
        m_context.SetStreamState(STREAM_LOST);
    return 0;
}

}  // namespace devlink
