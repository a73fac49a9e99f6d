#ifndef DEVLINK_API_H
#define DEVLINK_API_H
/*
 * What every Devlink header shares: fixed-width types and the export mark.
 * devlink.h is the one header callers include; it includes the headers of
 * each area of the interface.
 */

#include <stdint.h>

#if defined(DEVLINK_BUILDING)
#define DEVLINK_API __attribute__((visibility("default")))
#else
#define DEVLINK_API
#endif

#endif
