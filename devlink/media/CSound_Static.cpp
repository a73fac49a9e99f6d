/*
 * Plays the audio of one selected live client on a thread of its own. Selecting stores a weak
 * client reference, counts up a generation and sets an event; the thread wakes, prepares decoder
 * and output for that client, then moves frames from the conduit through the decoder to the
 * output. Play returns a reason that decides whether the thread ends, sleeps or takes the
 * selection again. Stop has to finish before the player is freed, because the thread uses the
 * player's members.
 */
#include "media/CSound_Static.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/ClientContext.h"
#include "core/LiveAudioConduit.h"
#include "voice/AvcodecVoice.h"
#include "voice/VoiceTypes.h"

namespace devlink {

using namespace tarvo::voice;

namespace {

constexpr int kLiveBufferLength = 3096;
constexpr uint32_t kFrameWaitMs = 60;
constexpr auto kRetryStep = std::chrono::milliseconds(5);

// The selection, shared by the exports and the player.
struct LiveSelection {
    std::mutex lock;                      // guards client and generation
    std::weak_ptr<ClientContext> client;  // the client heard; expired: none
    // Compared by the player to notice a new selection, even one of the same client.
    unsigned long generation = 0;         // counts selections
    std::atomic<bool> switching{true};    // the switch flag
    // Stays set while a selection plays, so leaving Play with Reselect passes the next wait at
    // once.
    CVQEvent selectEvent;                 // manual reset: a selection waits
    std::mutex playerLock;                // guards player (init and clean-up)
    std::unique_ptr<CSound_Static> player;

    LiveSelection() { selectEvent.Create(1, 0); }

    unsigned long Generation()
    {
        std::lock_guard g(lock);
        return generation;
    }
    // Resets the select event unless a newer selection came meanwhile.
    void ResetUnlessNewer(unsigned long seen)
    {
        // Shares the lock with selecting, so a newer Set is never erased: with seen 4 and
        // generation now 5, the event stays set and the loop takes 5.
        std::lock_guard g(lock);
        if (generation == seen) selectEvent.Reset();
    }
};

LiveSelection& Live()
{
    static LiveSelection live;
    return live;
}

}  // namespace

CSound_Static::CSound_Static() : CAVSound(nullptr, LiveAudioConduit())
{
    m_blockLength = kLiveBufferLength;
}

CSound_Static::~CSound_Static()
{
    CSound_Static::Stop();
}

void CSound_Static::Release()
{
    Live().selectEvent.Reset();
}

void CSound_Static::Stop()
{
    m_stop = true;
    // Set after the flag, so that the woken thread finds m_stop true and leaves instead of taking
    // a selection.
    Live().selectEvent.Set();
    // The thread writes to the output, so it must have ended before the output is closed here.
    Wait(JThread::kInfinite);
    CloseOutput();
}

bool CSound_Static::Prepare(int type, int rate)
{
    switch (type) {
    case kAudioAlaw:
    case kAudioUlaw:
        m_voiceSelector = type == kAudioAlaw ? 'a' : 'u';
        avcodec_Voice_DecInit(&m_voiceSelector);
        break;
    case kAudioAac:
    case kAudioG722:
        break;  // AAC opens with its first frame; G.722 opened at start
    default:
        if (HI_VOICE_DecReset(&m_voiceState, type) != kVoiceOk) return false;
        break;
    }
    if (OpenOutput(rate, kLiveBufferLength)) return true;
    CloseOutput();
    return false;
}

void* CSound_Static::ThreadBody()
{
    ThreadStarted();
    LiveSelection& live = Live();
    if (!OpenG722() || !m_conduit) return nullptr;
    for (;;) {
        live.selectEvent.Wait(CVQEvent::kInfinite);
        if (m_stop) break;
        std::shared_ptr<ClientContext> client;
        unsigned long generation = 0;
        {
            std::lock_guard g(live.lock);
            // The strong reference keeps the client alive through Prepare and Play, even if its
            // owner lets go meanwhile.
            client = live.client.lock();
            generation = live.generation;
            live.switching = false;
        }
        if (!client) {
            // Without this reset the event would stay set and the loop would spin on an expired
            // client.
            live.ResetUnlessNewer(generation);
            continue;
        }
        const int type = client->audioType;
        if (!Prepare(type, PlaybackRateOf(*client))) {
            live.ResetUnlessNewer(generation);
            continue;
        }
        const Leave why = Play(client, type, generation);
        CloseOutput();
        if (why == Leave::Stop) break;
        // Reselect skips the reset, so a changed codec reopens the output without a new selection.
        if (why == Leave::Idle) live.ResetUnlessNewer(generation);
    }
    CloseOutput();
    return nullptr;
}

CSound_Static::Leave CSound_Static::Play(const std::shared_ptr<ClientContext>& client, int type,
                                         unsigned long generation)
{
    LiveSelection& live = Live();
    std::vector<uint8_t> frame(kLiveBufferLength);
    // PcmRoom counts bytes; the vector holds 16-bit samples, hence the halving.
    std::vector<int16_t> pcm(static_cast<size_t>(PcmRoom(kLiveBufferLength)) / 2);
    for (;;) {
        if (m_stop) return Leave::Stop;
        if (live.Generation() != generation) return Leave::Reselect;
        int count = 0;
        ConduitFrameInfo info;
        const int n = m_conduit->WaitFrame(frame.data(), kLiveBufferLength, &count, &info, kFrameWaitMs);
        if (n <= 0) {
            // Tested only when no frame came, so frames still queued after a deselect are decoded
            // first.
            if (live.switching) return Leave::Idle;
            continue;
        }
        if (m_stop) return Leave::Stop;
        // A reconnection may have changed the stream's codec: reopen for it.
        if (client->audioType != type) return Leave::Reselect;
        // Passed in as the room in bytes, and read back as the bytes decoded.
        int len = static_cast<int>(pcm.size() * 2);
        if (Decode(type, frame.data(), n, pcm.data(), &len) != 0 || len == 0) continue;
        Leave why = Leave::Stop;
        if (!WritePcm(reinterpret_cast<const uint8_t*>(pcm.data()), len, generation, &why)) return why;
    }
}

bool CSound_Static::WritePcm(const uint8_t* pcm, int len, unsigned long generation, Leave* why)
{
    LiveSelection& live = Live();
    for (int at = 0; at < len;) {
        // Splits long PCM: 7000 bytes go out as 3096, 3096 and 808.
        const int n = std::min(kLiveBufferLength, len - at);
        // A refused piece is retried every 5 ms until it is taken or a reason to leave appears.
        while (!m_waveOut.Write(pcm + at, n)) {
            if (m_stop) {
                *why = Leave::Stop;
                return false;
            }
            if (live.switching) {
                *why = Leave::Idle;
                return false;
            }
            if (live.Generation() != generation) {
                *why = Leave::Reselect;
                return false;
            }
            std::this_thread::sleep_for(kRetryStep);
        }
        at += n;
    }
    return true;
}

bool InitStaticAudio()
{
    LiveSelection& live = Live();
    std::lock_guard g(live.playerLock);
    if (live.player) live.player->Stop();
    live.player.reset();
    if (!LiveAudioConduit()) return false;
    {
        // Clears the old selection before the new thread starts, so it sleeps until the next one.
        std::lock_guard s(live.lock);
        live.client.reset();
        live.switching = true;
        live.selectEvent.Reset();
    }
    auto player = std::make_unique<CSound_Static>();
    if (player->Start() != 0) return false;
    live.player = std::move(player);
    return true;
}

void CleanupStaticAudio()
{
    LiveSelection& live = Live();
    std::lock_guard g(live.playerLock);
    if (!live.player) return;
    live.player->Stop();
    live.player->Release();
    live.player.reset();
}

void SelectLiveAudioClient(const std::shared_ptr<ClientContext>& client)
{
    LiveSelection& live = Live();
    std::lock_guard g(live.lock);
    live.client = client;
    ++live.generation;
    live.selectEvent.Set();
}

void DeselectLiveAudioClient()
{
    // Client and generation stay as they are; the player acts on the flag when frames or output
    // run dry.
    Live().switching = true;
}

int LiveAudioPlaybackRate()
{
    LiveSelection& live = Live();
    std::lock_guard g(live.playerLock);
    // The lock keeps the player from being freed during the call.
    return live.player ? live.player->PlaybackRate() : 0;
}

}  // namespace devlink
