#pragma once
// Marks the classes that the panekit shared library exports (the LX
// classes). Everything else in the library stays hidden.

#if defined(PANEKIT_BUILDING)
#define PANEKIT_API __attribute__((visibility("default")))
#else
#define PANEKIT_API
#endif
