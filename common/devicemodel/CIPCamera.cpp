#include "devicemodel/CIPCamera.h"

namespace client {

CIPCamera::CIPCamera() { StoreField(&DeviceRecord::Type, int32_t(kDeviceIpCamera)); }

CIPCamera::CIPCamera(const DeviceRecord& record) : CIDevice(record)
{
    StoreField(&DeviceRecord::Type, int32_t(kDeviceIpCamera));
}

}  // namespace client
