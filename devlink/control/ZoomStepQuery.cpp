#include "control/ZoomStepQuery.h"

#include "control/DeviceCommands.h"
#include "core/ClientContext.h"

namespace devlink {

int QueryZoomStep(ClientContext& context)
{
    int step = 0;
    if (!SendPtzCommand(context, kPtzZoomStepQuery, 0, &step))
        return 0;
    context.zoomStep = step;
    return 1;
}

}  // namespace devlink
