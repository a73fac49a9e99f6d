/*
 * Holds replaceable function pointers through which sources and camera event channels are made and
 * the zoom step is queried, without naming their implementations; an empty slot yields null, or 0
 * for the query.
 */
#include "core/ClientSourceFactory.h"

#include <atomic>

namespace devlink {
namespace {

// One slot per ClientSourceKind, in its order; empty until the library
// enters its sources.
std::atomic<ClientSourceMaker> g_makers[kClientSourceKinds] = {};
std::atomic<CameraEventsMaker> g_cameraEvents{nullptr};
std::atomic<ZoomStepQuery> g_zoomStepQuery{nullptr};

}  // namespace

ClientSourceMaker SetClientSourceMaker(ClientSourceKind kind, ClientSourceMaker maker)
{
    return g_makers[static_cast<int>(kind)].exchange(maker);
}

std::unique_ptr<IClientSource> MakeClientSource(ClientSourceKind kind, ClientContext& context)
{
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread swaps the slot between them.
    const ClientSourceMaker maker = g_makers[static_cast<int>(kind)].load();
    return maker ? maker(context) : nullptr;
}

CameraEventsMaker SetCameraEventsMaker(CameraEventsMaker maker)
{
    return g_cameraEvents.exchange(maker);
}

ZoomStepQuery SetZoomStepQuery(ZoomStepQuery query)
{
    return g_zoomStepQuery.exchange(query);
}

std::unique_ptr<ICameraEvents> MakeCameraEvents(ClientContext& context)
{
    const CameraEventsMaker maker = g_cameraEvents.load();
    return maker ? maker(context) : nullptr;
}

int QueryZoomStepOf(ClientContext& context)
{
    const ZoomStepQuery query = g_zoomStepQuery.load();
    return query ? query(context) : 0;
}

}  // namespace devlink
