#include "control/ClientSourceFactory.h"

#include <atomic>

#include "media/CAVSource_File.h"
#include "media/CAVSource_PLQ_TCP.h"
#include "media/CAVSource_RTSP_TCP.h"
#include "media/CAVSource_RTSP_UDP.h"
#include "media/CAVSource_UDP.h"

namespace devlink {
namespace {

// One slot per ClientSourceKind, in its order. Each stream source enters its
// maker here when it joins the library.
std::atomic<ClientSourceMaker> g_makers[kClientSourceKinds] = {
    &CAVSource_File::Make,  // File
    &CAVSource_RTSP_UDP::Make,  // RtspUdp
    &CAVSource_RTSP_TCP::Make,  // RtspTcp
    &CAVSource_PLQ_TCP::Make,  // RecorderTcp
    &CAVSource_UDP::Make,  // RawUdp
};

}  // namespace

ClientSourceMaker SetClientSourceMaker(ClientSourceKind kind, ClientSourceMaker maker)
{
    return g_makers[static_cast<int>(kind)].exchange(maker);
}

std::unique_ptr<IClientSource> MakeClientSource(ClientSourceKind kind, ClientContext& context)
{
    const ClientSourceMaker maker = g_makers[static_cast<int>(kind)].load();
    return maker ? maker(context) : nullptr;
}

}  // namespace devlink
