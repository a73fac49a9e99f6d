#pragma once
// The device discovery calls of the search dialog, over DeviceSearch with
// the settings of Data/config.ini (DiscoverySettings). The caller registers
// one callback (Discovery_Startup), starts searches, each with its own user
// value, and stops them by handle.
//
// The callback runs on the library's threads, one call at a time per
// search, with the search's handle, the record's length (220, or 0 without a
// record), the record (null after each second in which no datagram arrived)
// and the user value given to Discovery_StartDiscover. The record is the
// device's reply with its text terminators forced, and is valid during the
// call only. The kinds taken are device replies (1) and the outcome reports
// of device operations (4).
//
// No call throws. Discovery_StopDiscover and Discovery_Cleanup must not be
// called from the callback (they wait for the callback's own thread).

#include <cstdint>

#include "discovery/SearchDatagrams.h"

using DiscoveryRecord = tarvo::discovery::SearchReply;
using DiscoveryCallback = void (*)(int handle, int length, const DiscoveryRecord* record, std::intptr_t user);

// Registers the callback for the searches started from now on. 0, or -1 for
// a null callback.
int Discovery_Startup(DiscoveryCallback callback);

// Reads the settings, starts a search and sends its requests (from the
// library's thread; this call returns at once). `reserved` is 0. Returns
// the search's handle (1 or more), or 0 before Discovery_Startup or when the
// search cannot start.
int Discovery_StartDiscover(std::intptr_t user, int reserved);

// Stops the search: when this returns, its callback is not called any more.
// 0, -1 for an unknown handle, -2 when called from the callback.
int Discovery_StopDiscover(int handle);

// Stops every search and forgets the callback.
void Discovery_Cleanup();
