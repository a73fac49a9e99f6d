/*
 * Plays a live RTSP stream whose media arrives over UDP. Open builds the session and the workers
 * that use it; Run then connects, starts the workers through StartStream and waits on two events,
 * one set by Stop and one handed to the video receiver. A lost stream is stopped, torn down and
 * connected again after a pause, while a failed connect is retried as long as attempts remain.
 * Stalled records are flushed during both the pauses and the wait.
 */
#include "media/CAVSource_RTSP_UDP.h"

#include <array>

#include "core/ClientSourceFactory.h"
#include "core/LibraryFrame.h"
#include "media/CAVDisplay.h"
#include "media/CAVSound.h"
#include "media/CRTCPInstance.h"
#include "media/CRTPAudioReceiver.h"
#include "media/CRTPVideoReceiver.h"
#include "media/CRtspSession.h"
#include "media/RecordFileFormat.h"

namespace devlink {

CAVSource_RTSP_UDP::CAVSource_RTSP_UDP(ClientContext& context) : CAVSource_RTSP(context) {}

std::unique_ptr<IClientSource> CAVSource_RTSP_UDP::Make(ClientContext& context)
{
    return std::make_unique<CAVSource_RTSP_UDP>(context);
}

CAVSource_RTSP_UDP::~CAVSource_RTSP_UDP()
{
    if (IsRunning()) Stop();
    Close();
}

int CAVSource_RTSP_UDP::Open()
{
    m_session = std::make_unique<CRtspSession>(&m_context);
    m_stopEvent.Create(0, 0);
    m_lostEvent.Create(0, 0);
    // m_lostEvent goes to the video receiver and not to the audio receiver, so it is lost video
    // that makes Run reconnect.
    m_videoReceiver = std::make_unique<CRTPVideoReceiver>(*m_session, *m_videoConduit,
                                                          m_lostEvent, this, m_context);
    m_audioReceiver =
        std::make_unique<CRTPAudioReceiver>(*m_session, *m_audioConduit, this, m_context);
    m_keepAlive = std::make_unique<CRTCPInstance>(m_session.get());
    MakePlayers();
    return 1;
}

// The session is released last because the receivers and the keep-alive were built on it.
void CAVSource_RTSP_UDP::Close()
{
    m_audioPlayer.reset();
    m_display.reset();
    m_keepAlive.reset();
    m_audioReceiver.reset();
    m_videoReceiver.reset();
    m_session.reset();
}

int CAVSource_RTSP_UDP::Stop()
{
    // The flag goes up before the event and the abort, so a loop woken by either one finds the
    // stop request.
    m_stop = 1;
    m_stopEvent.Set();
    if (m_session) m_session->Abort();
    return StopSource();
}

// Five seconds are 50 waits of 100 ms, with the records flushed before each; zero seconds just
// reports whether a stop was requested.
bool CAVSource_RTSP_UDP::PauseSeconds(int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        FlushStalledRecords();
        if (m_stopEvent.Wait(100) == 0 || StopRequested()) return false;
    }
    return !StopRequested();
}

bool CAVSource_RTSP_UDP::StartStream()
{
    if (m_display->OpenDecoder() && m_display->Start() != 0) return false;
    if (m_audioPlayer && m_context.audioType != recordfile::kNoAudio && m_audioPlayer->Start() != 0) {
        // StopStream also reaches workers that have not been started yet, so their Stop has to
        // accept that.
        StopStream();
        return false;
    }
    if (m_videoReceiver->Start() != 0) {
        StopStream();
        return false;
    }
    if (m_session->HasAudio() && m_audioReceiver->Start() != 0) {
        StopStream();
        return false;
    }
    // Every server gets keep-alives before its session time-out, not only
    // recorders.
    if (m_keepAlive->Start() != 0) {
        StopStream();
        return false;
    }
    return true;
}

void CAVSource_RTSP_UDP::StopStream()
{
    m_videoReceiver->Stop();
    m_audioReceiver->Stop();
    m_keepAlive->Stop();
    m_display->Stop();
    m_display->CloseDecoder();
    if (m_audioPlayer) m_audioPlayer->Stop();
}

void* CAVSource_RTSP_UDP::Run()
{
    int attempts = ReconnectAttempts();
    bool failedBefore = false;
    bool connectedOnce = false;
    bool endedByItself = false;
    bool playing = false;
    StreamValues before;
    const std::unique_ptr<ICameraEvents> cameraEvents = MakeCameraEvents(m_context);

    while (!StopRequested()) {
        // With 3 attempts the first connect is free and the next three count down to 2, 1 and 0;
        // the failure at 0 ends the source, after four connects. -1 means no limit.
        if (failedBefore && attempts != -1) --attempts;
        m_lostEvent.Reset();
        m_context.SetStreamState(STREAM_CONNECTING);
        if (m_session->Open() != 0) {
            endedByItself = !StopRequested();
            break;
        }
        int result = m_session->Connect();
        if (StopRequested()) break;
        if (result != 1) {
            if (result == -1) m_context.SetStreamState(STREAM_UNAUTHORIZED);
            if (result == -2) m_context.SetStreamState(STREAM_NOT_FOUND);
            failedBefore = true;
            if (attempts != -1 && attempts <= 0) {
                endedByItself = true;
                break;
            }
            if (!PauseSeconds(ReconnectPause())) break;
            m_context.SetStreamState(STREAM_RETRYING);
            continue;
        }

        StreamValues now = CurrentValues();
        // Records begun with the earlier stream's values are ended when a reconnect brings
        // different ones. This comes before BeginSession and the new workers.
        if (connectedOnce && !(now == before)) EndRecordsBySource();
        m_context.SetStreamState(STREAM_RUNNING);
        BeginSession();
        if (!StartStream()) {
            endedByItself = true;
            break;
        }
        playing = true;
        connectedOnce = true;
        before = now;
        if (cameraEvents && cameraEvents->Login(m_session->SessionId()) == 1) cameraEvents->Start();

        // Until stopped or lost.
        std::array<CVQEvent*, 2> events = {&m_stopEvent, &m_lostEvent};
        int which = -1;
        while (which != 0 && which != 1 && !StopRequested()) {
            // Index 0 is the stop event and 1 the lost event; other results flush the records and
            // wait again.
            which = CVQEvent::WaitAny(events, 100);
            FlushStalledRecords();
        }
        if (which != 1 || StopRequested()) break;

        m_context.SetStreamState(STREAM_LOST);
        StopStream();
        playing = false;
        m_session->Teardown();
        if (cameraEvents) cameraEvents->Stop();
        failedBefore = false;
        // Once a stream has run, failed connects no longer use up attempts.
        attempts = -1;
        if (!PauseSeconds(ReconnectPause())) break;
    }

    if (cameraEvents) cameraEvents->Stop();
    if (playing) StopStream();
    // After a loss the session is already torn down and playing is false, so this covers a stop
    // during playback.
    if (playing && StopRequested()) m_session->Teardown();
    m_session->Close();
    if (endedByItself && !StopRequested()) m_context.SetStreamState(STREAM_GAVE_UP);
    return nullptr;
}

}  // namespace devlink
