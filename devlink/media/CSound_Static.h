#pragma once
// The process's one player of live audio. Live sources put the audio frames
// of their clients into the live-audio conduit while the client's audio is
// on; this player decodes them by the selected client's audio type and
// plays them. At most one live client is selected at a time.
//
// Selecting a client never waits for the player: the selection is stored,
// the player notices it at its next frame (within one 60 ms frame wait or
// one 5 ms output wait), closes the output and reopens it for the new
// client. Deselecting sets the switch flag: once no more frames come, the
// player closes the output and waits for the next selection.
//
// Threads: InitStaticAudio and CleanupStaticAudio from the library's start-up
// and clean-up; Select/Deselect from the audio exports on any thread; the
// player's own thread. The selection lives under the selection lock.

#include <memory>

#include "media/CAVSound.h"
#include "threadkit/CVQEvent.h"

namespace devlink {

struct ClientContext;

class CSound_Static final : public CAVSound {
public:
    CSound_Static();
    ~CSound_Static() override;

    void* ThreadBody() override;
    // Closes the select event (the live-audio conduit belongs to the
    // library frame, which frees it after the player has stopped).
    void Release() override;
    // Stop flag, select event, wait without limit, close the output.
    void Stop() override;

private:
    enum class Leave { Stop,
                       Idle,
                       Reselect };
    // Plays the selection made at generation until it ends.
    Leave Play(const std::shared_ptr<ClientContext>& client, int type, unsigned long generation);
    bool WritePcm(const uint8_t* pcm, int len, unsigned long generation, Leave* why);
    // Prepares the decoder for the type and the output at rate; false when the
    // engine refuses the type or the device does not open.
    bool Prepare(int type, int rate);
};

// Starts the live player on the live-audio conduit (which must exist).
// False when there is no conduit or the thread does not start. An older
// player is stopped first.
bool InitStaticAudio();

// Stops the live player and frees it; before the live-audio conduit goes.
void CleanupStaticAudio();

// Makes client the one heard (the audio-start export of a live client).
// Returns at once. The selection keeps no reference: a client freed while
// selected is simply heard no more.
void SelectLiveAudioClient(const std::shared_ptr<ClientContext>& client);

// Sets the switch flag (the audio-stop export of a live client).
void DeselectLiveAudioClient();

// The live player's output rate while it plays, else 0. Any thread.
int LiveAudioPlaybackRate();

}  // namespace devlink
