#pragma once
// A single-stream IP camera: the base device with Type 3.

#include "devicemodel/CIDevice.h"

namespace devicemodel {

class CIPCamera : public CIDevice {
public:
    CIPCamera();
    explicit CIPCamera(const DeviceRecord& record);
};

}  // namespace devicemodel
