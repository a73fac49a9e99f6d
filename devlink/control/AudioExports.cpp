// The audio exports. A live client's audio goes through the process's one
// live player (CSound_Static): playing selects the client there, stopping
// lets the player close its output once the client's frames stop coming. A
// file or recorder replay plays its own audio; stopping it drops the audio
// still queued. The audio-on flag is what the sources and players read to
// pass or mute a client's audio.

#include "core/ClientContext.h"
#include "devlink/view.h"
#include "media/CSound_Static.h"

using namespace devlink;

namespace {

bool IsReplay(const ClientContext& c) { return c.fileReplay != 0 || c.recorderReplay != 0; }

}  // namespace

extern "C" int DURED_ClientPlayAudio(intptr_t handle)
{
    try {
        const auto c = FindClient(handle);
        if (!c)
            return 0;
        if (!IsReplay(*c))
            SelectLiveAudioClient(c);
        c->audioOn = 1;
        return 1;
    } catch (...) {
        return 0;  // the selection is as it was
    }
}

extern "C" int DURED_ClientStopAudio(intptr_t handle)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    c->audioOn = 0;
    if (!IsReplay(*c))
        DeselectLiveAudioClient();
    else if (c->audioConduit)
        c->audioConduit->Reset();
    return 1;
}

extern "C" int DURED_ClientIsAudioOpen(intptr_t handle)
{
    const auto c = FindClient(handle);
    return c ? c->audioOn.load() : 0;
}
