/*
 * Both constructors store the camera's Type once the base is built, replacing a record's own
 * value.
 */
#include "devicemodel/CIPCamera.h"

namespace devicemodel {

CIPCamera::CIPCamera() { StoreField(&DeviceRecord::Type, int32_t(kDeviceIpCamera)); }

CIPCamera::CIPCamera(const DeviceRecord& record) : CIDevice(record)
{
    StoreField(&DeviceRecord::Type, int32_t(kDeviceIpCamera));
}

}  // namespace devicemodel
