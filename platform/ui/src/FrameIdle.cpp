#include "ui/src/FrameIdle.h"

#include <algorithm>
#include <vector>

#include "ui/FrameWnd.h"
#include "ui/Idle.h"

namespace ui::frameIdle {
namespace {

std::vector<FrameWnd*>& frames()
{
    static std::vector<FrameWnd*> list;  // GUI thread only
    return list;
}

void run()
{
    // A pass may create or destroy frames: walk a copy and skip the gone.
    const std::vector<FrameWnd*> now = frames();
    for (FrameWnd* frame : now)
        if (std::find(frames().begin(), frames().end(), frame) != frames().end()) frame->onIdle();
}

}  // namespace

void add(FrameWnd* frame) { frames().push_back(frame); }

void remove(FrameWnd* frame) { std::erase(frames(), frame); }

void request()
{
    if (!frames().empty()) Idle::request(&frames(), &run);
}

}  // namespace ui::frameIdle
