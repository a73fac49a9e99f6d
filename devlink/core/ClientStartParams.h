#pragma once
// The start block as the library keeps it, and the layout we build it with:
// the suite's 308-byte block with pointer-sized window, notify window and
// user value fields.

#include <cstddef>

#include "devlink/devlink.h"

namespace devlink {

// A copy of the caller's block whose three strings are NUL-terminated within
// their fields, whatever the caller left in them.
ClientStartParams CopyStartParams(const ClientStartParams& params);

}  // namespace devlink

#define DEVLINK_CHECK_OFFSET(field, p32, p64) \
    static_assert(offsetof(ClientStartParams, field) == (sizeof(void*) == 8 ? (p64) : (p32)))

DEVLINK_CHECK_OFFSET(transport, 0, 0);
DEVLINK_CHECK_OFFSET(viewFlag, 2, 2);
DEVLINK_CHECK_OFFSET(channelCode, 4, 4);
DEVLINK_CHECK_OFFSET(videoWindow, 8, 8);
DEVLINK_CHECK_OFFSET(notifyWindow, 12, 16);
DEVLINK_CHECK_OFFSET(notifyMessage, 16, 24);
DEVLINK_CHECK_OFFSET(direct3D, 20, 28);
DEVLINK_CHECK_OFFSET(deviceKind, 21, 29);
DEVLINK_CHECK_OFFSET(webPort, 24, 32);
DEVLINK_CHECK_OFFSET(bufferingDelay, 28, 36);
DEVLINK_CHECK_OFFSET(userValue, 44, 56);
DEVLINK_CHECK_OFFSET(address, 48, 64);
DEVLINK_CHECK_OFFSET(user, 209, 225);
DEVLINK_CHECK_OFFSET(password, 242, 258);
static_assert(sizeof(ClientStartParams) == (sizeof(void*) == 8 ? 328 : 308));
static_assert(sizeof(MotionRegionSet) == 16 + 16 * 16);

#undef DEVLINK_CHECK_OFFSET
