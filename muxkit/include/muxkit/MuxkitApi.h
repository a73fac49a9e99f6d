#pragma once
// Export marker of the Muxkit shared library: only functions carrying
// MUXKIT_API are visible outside it (the build hides everything else).

#define MUXKIT_API extern "C" __attribute__((visibility("default")))
