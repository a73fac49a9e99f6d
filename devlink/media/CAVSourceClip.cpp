/*
 * Keeps the process-wide callback that clip threads report through and derives each output part's
 * path from the clip's destination.
 */
#include "media/CAVSourceClip.h"

namespace devlink {
namespace {

std::atomic<CAVSourceClip::Callback> g_callback{nullptr};

}  // namespace

CAVSourceClip::CAVSourceClip(std::string destination, intptr_t user)
    : m_user(user), m_destination(std::move(destination))
{
}

CAVSourceClip::Callback CAVSourceClip::SetCallback(Callback callback)
{
    g_callback = callback;
    return callback;
}

void CAVSourceClip::Report(int kind, int value) const
{
    // Loaded once, so a null stored by another thread between test and call cannot be called.
    if (const Callback callback = g_callback.load())
        callback(m_handle, kind, value, m_user);
}

std::string CAVSourceClip::PartPath(int part, const char* extension) const
{
    if (part == 0)
        return m_destination;
    // Avoids unsigned wrap-around on short names: "clip.avi" as part 2 gives "clip_2.avi", "a.b"
    // gives "_2.avi".
    const size_t stem = m_destination.size() >= 4 ? m_destination.size() - 4 : 0;
    return m_destination.substr(0, stem) + "_" + std::to_string(part) + extension;
}

}  // namespace devlink
