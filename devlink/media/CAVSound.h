#pragma once
// Audio player of a replay client (local file or recorder replay): decodes
// the frames of the client's own audio conduit and plays them on a CWaveOut.
// While the client's audio is off or it replays at another speed than x1,
// it plays silence of the same length. A decoder or device that does not
// open only makes the player drain the conduit, so the source never blocks.
//
// Threads: the owner (the client's source) starts and stops the player, as
// often as its stream starts and stops; the player's thread reads the
// client's audio type, audio-on flag and speed.
// The client context outlives the player.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/CIConduit.h"
#include "media/CAudioDec.h"
#include "media/CWaveOut.h"
#include "threadkit/JThread.h"

namespace devlink {

struct ClientContext;

class CAVSound : public JThread, public CAudioDec {
public:
    // Output buffers of the replay player; a frame read is at most this long.
    static constexpr int kDefaultBlockLength = 2500;

    explicit CAVSound(ClientContext& client);
    ~CAVSound() override;

    // Starts playing (again, after Stop): the audio type is read anew. 0
    // when the thread started.
    int Start();
    void* ThreadBody() override;
    // Frees what the player shares with others (nothing for a replay player).
    virtual void Release();
    // Sets the stop flag, waits for the thread without limit and closes the
    // output. After it returns no frame is read or played any more.
    virtual void Stop();

    // The output's sample rate while it is open, else 0. Any thread.
    int PlaybackRate() const { return m_playRate.load(); }

    // Rate a type plays at when the client gives none: 16000 Hz for AAC and
    // G.722, 8000 Hz for the others (PCM included, as the suite's streams
    // carry no rate of their own).
    static int RateOfType(int audioType);
    // Rate a client's audio plays at: its own sample rate when it gives
    // one (at least 1 Hz), else the rate of its type.
    static int PlaybackRateOf(const ClientContext& client);

protected:
    // client: null for the live player, which reads its conduit alone.
    CAVSound(ClientContext* client, CIConduit* conduit);

    // The player's own frames of decoded PCM: room for the largest
    // expansion (G.726 at 16 kbit/s, 8 bytes per byte) or for AAC units.
    static int PcmRoom(int frameBytes);

    // Opens the output at rate; false when the device did not open.
    bool OpenOutput(int rate, int bufferLength);
    void CloseOutput();

    ClientContext* m_client;  // null in the live player
    CIConduit* m_conduit;
    std::atomic<bool> m_stop{false};
    int m_blockLength = kDefaultBlockLength;
    CWaveOut m_waveOut;
    std::atomic<int> m_playRate{0};

private:
    // Plays len bytes in pieces of at most the buffer length, each retried
    // every 5 ms until taken; false when the stop flag ends the wait.
    bool WriteAll(const uint8_t* pcm, int len);
};

}  // namespace devlink
