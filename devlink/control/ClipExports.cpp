// The clip exports. Clip handles are IDs of a registry, never addresses: a
// stale or forged handle finds nothing. None of the exports throws.

#include <cstring>
#include <memory>

#include "core/HandleRegistry.h"
#include "devlink/replay.h"
#include "media/CAVSourceClip_Local.h"
#include "media/CAVSourceClip_Remote.h"

using namespace devlink;

namespace {

constexpr size_t kMaxPath = 259;  // characters of a source or destination path

HandleRegistry<CAVSourceClip>& Clips()
{
    static HandleRegistry<CAVSourceClip> registry;
    return registry;
}

// The text, or false when it is null, empty or longer than limit.
bool TakeText(const char* text, size_t limit, std::string& out)
{
    if (!text)
        return false;
    const size_t n = strnlen(text, limit + 1);
    if (n == 0 || n > limit)
        return false;
    out.assign(text, n);
    return true;
}

bool TakePath(const char* text, std::string& out) { return TakeText(text, kMaxPath, out); }

// Registers and starts a clip; its handle, or 0 when it did not start.
intptr_t StartClip(const std::shared_ptr<CAVSourceClip>& clip)
{
    const intptr_t handle = Clips().Reserve();
    clip->SetHandle(handle);
    Clips().Insert(handle, clip);
    if (clip->Start() != 0) {
        Clips().Remove(handle);
        return 0;
    }
    return handle;
}

}  // namespace

extern "C" ClipCallback DURED_SetClipCallback(ClipCallback callback)
{
    return CAVSourceClip::SetCallback(callback);
}

extern "C" intptr_t DURED_ClientReplayStartClip(const char* source, const char* destination, int start, int end,
                                                intptr_t user, int outputType)
{
    try {
        std::string from, to;
        if (!TakePath(source, from) || !TakePath(destination, to))
            return 0;
        if (outputType != CAVSourceClip_Local::kAvi && outputType != CAVSourceClip_Local::kRaw &&
            outputType != CAVSourceClip_Local::kMp4)
            return 0;  // no writer for the other types: nothing would be made
        return StartClip(std::make_shared<CAVSourceClip_Local>(from, to, start, end, user, outputType));
    } catch (...) {
        return 0;
    }
}

extern "C" intptr_t DURED_ClientReplayPauseClip(intptr_t clip)
{
    try {
        auto* local = dynamic_cast<CAVSourceClip_Local*>(Clips().Find(clip).get());
        if (!local)
            return 0;
        local->Pause();
        return clip;
    } catch (...) {
        return 0;
    }
}

extern "C" void DURED_ClientReplayContinueClip(intptr_t clip, const char* source, int start, int end)
{
    try {
        const std::shared_ptr<CAVSourceClip> found = Clips().Find(clip);
        auto* local = dynamic_cast<CAVSourceClip_Local*>(found.get());
        if (!local)
            return;
        std::string from;
        if (end != 0 && !TakePath(source, from))
            return;
        local->Continue(from, start, end);
    } catch (...) {
    }
}

extern "C" void DURED_ClientReplayStopClip(intptr_t clip)
{
    try {
        if (const std::shared_ptr<CAVSourceClip> found = Clips().Remove(clip))
            found->Stop();
    } catch (...) {
    }
}

extern "C" intptr_t DURED_ClientNVRReplayStartClip(const char* host, int port, int channel, const char* user,
                                                   const char* password, int, const char* begin, const char* end,
                                                   const char* destination, intptr_t userValue, int)
{
    try {
        CAVSourceClip_Remote::Request r;
        std::string to;
        if (!TakeText(host, 127, r.host) || !TakeText(begin, 19, r.begin) || !TakeText(end, 19, r.end) ||
            !TakePath(destination, to) || port <= 0 || port > 65535)
            return 0;
        // Empty credentials are allowed; over-long ones are refused.
        if ((user && strnlen(user, 32) > 31) || (password && strnlen(password, 64) > 63))
            return 0;
        r.user = user ? user : "";
        r.password = password ? password : "";
        r.port = port;
        r.channel = channel;
        return StartClip(std::make_shared<CAVSourceClip_Remote>(r, to, userValue));
    } catch (...) {
        return 0;
    }
}
