#pragma once
// Marks the classes that the wirelib shared library exports. Everything
// else in the library stays hidden.

#if defined(WIRELIB_BUILDING)
#define WIRELIB_API __attribute__((visibility("default")))
#else
#define WIRELIB_API
#endif
