/*
 * Ties a session's registration to its lifetime and clears its running state.
 */
#include "devicemodel/StreamSession.h"

#include "devicemodel/DeviceEventCallback.h"

namespace devicemodel {

StreamSession::StreamSession(CIDevice* device, int32_t index) : owner(device), streamIndex(index)
{
    // The members are initialised by now, so owner and streamIndex are set before the session
    // becomes known.
    RegisterSession(this);
}

StreamSession::~StreamSession() { UnregisterSession(this); }

void StreamSession::Reset()
{
    client = 0;
    view = 0;
    recording = 0;
    spareFlag = 0;
    audio = 0;
    talk = 0;
    ptzCentre = 0;
}

}  // namespace devicemodel
