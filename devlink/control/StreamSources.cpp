// The library's stream sources, and the event channel and zoom step query
// of live camera streams, entered into the source factory when the library
// loads (before any export can be called).

#include <memory>

#include "control/CEventReceiver.h"
#include "control/ZoomStepQuery.h"
#include "core/ClientSourceFactory.h"
#include "media/CAVSource_File.h"
#include "media/CAVSource_PLQ_TCP.h"
#include "media/CAVSource_RTSP_TCP.h"
#include "media/CAVSource_RTSP_UDP.h"
#include "media/CAVSource_UDP.h"

namespace devlink {
namespace {

std::unique_ptr<ICameraEvents> MakeCameraEventReceiver(ClientContext& context)
{
    return CEventReceiver::MakeFor(context);
}

bool EnterStreamSources()
{
    SetClientSourceMaker(ClientSourceKind::File, &CAVSource_File::Make);
    SetClientSourceMaker(ClientSourceKind::RtspUdp, &CAVSource_RTSP_UDP::Make);
    SetClientSourceMaker(ClientSourceKind::RtspTcp, &CAVSource_RTSP_TCP::Make);
    SetClientSourceMaker(ClientSourceKind::RecorderTcp, &CAVSource_PLQ_TCP::Make);
    SetClientSourceMaker(ClientSourceKind::RawUdp, &CAVSource_UDP::Make);
    SetCameraEventsMaker(&MakeCameraEventReceiver);
    SetZoomStepQuery(&QueryZoomStep);
    return true;
}

const bool g_entered = EnterStreamSources();

}  // namespace
}  // namespace devlink
