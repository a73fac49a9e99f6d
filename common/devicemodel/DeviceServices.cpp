/*
 * Keeps one process-wide copy of the service pointers and returns it by reference.
 */
#include "devicemodel/DeviceServices.h"

namespace devicemodel {

namespace {
DeviceServices g_services;
}

void SetDeviceServices(const DeviceServices& services) { g_services = services; }

const DeviceServices& GetDeviceServices() { return g_services; }

}  // namespace devicemodel
