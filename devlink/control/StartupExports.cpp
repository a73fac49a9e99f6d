// DURED_Startup and DURED_Cleanup: the library frame's start-up arguments,
// and the process-wide parts of the media layer (the live audio conduit,
// the static audio players, the colour conversion tables) and of the
// network layer.

#include "core/DebugLog.h"
#include "core/LibraryFrame.h"
#include "core/LiveAudioConduit.h"
#include "devlink/devlink.h"
#include "media/CSound_Static.h"
#include "media/ColorConversion.h"
#include "video/VideoDevice.h"
#include "wirelib/CVQWirelib.h"

using namespace devlink;

extern "C" int DURED_Startup(intptr_t reserved1, intptr_t reserved2, MessageCallback callback,
                             intptr_t reserved4)
{
    ProgramDirectory();
    StoreStartupArguments(reserved1, reserved2, callback, reserved4);
    CreateLiveAudioConduit();
    InitStaticAudio();
    InitColorConversion();
    SetDirect3DAvailable(video::GetDeviceCaps().planarSinks);
    return CVQWirelib::InitSSL();
}

extern "C" void DURED_Cleanup(void)
{
    CVQWirelib::CloseSSL();
    CleanupStaticAudio();
    ReleaseLiveAudioConduit();
    CloseDebugLog();
}
