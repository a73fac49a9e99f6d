/*
 * Wraps two libxcb functions under their own names, adds one to a shared atomic counter at each
 * call and passes the arguments on unchanged. xReplyWaits() reads that counter, so a test takes
 * the difference of two readings.
 */
#include "ui/testing/XReplyCounter.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<std::uint64_t> g_waits{0};

template <class Fn>
Fn next(const char* name)
{
    // RTLD_NEXT searches only behind this definition; an ordinary lookup could find the wrapper
    // again and recurse.
    void* fn = dlsym(RTLD_NEXT, name);
    if (!fn) {
        std::fprintf(stderr, "XReplyCounter: %s not found behind the counter\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(fn);
}

}  // namespace

// libxcb's signatures, with its types left opaque.
extern "C" __attribute__((visibility("default"))) void* xcb_wait_for_reply(void* c, unsigned int request, void** e)
{
    using Fn = void* (*)(void*, unsigned int, void**);
    // Looked up once, at the first call; the language makes this initialisation thread-safe.
    static const Fn real = next<Fn>("xcb_wait_for_reply");
    g_waits.fetch_add(1, std::memory_order_relaxed);
    return real(c, request, e);
}

extern "C" __attribute__((visibility("default"))) void* xcb_wait_for_reply64(void* c, std::uint64_t request, void** e)
{
    using Fn = void* (*)(void*, std::uint64_t, void**);
    static const Fn real = next<Fn>("xcb_wait_for_reply64");
    g_waits.fetch_add(1, std::memory_order_relaxed);
    return real(c, request, e);
}

namespace ui::testing {

std::uint64_t xReplyWaits() { return g_waits.load(std::memory_order_relaxed); }

}  // namespace ui::testing
