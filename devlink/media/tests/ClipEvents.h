#pragma once
// The clip events of the process for the clip download tests, as the clip
// callback hands them in: every event but progress, and the progress.

#include <mutex>
#include <vector>

#include "devlink/devlink.h"
#include "support/WaitFor.h"

namespace devlink::testing {

struct ClipEvents {
    std::mutex lock;
    std::vector<int> kinds;  // every clip event but progress
    std::vector<int> progress;

    void Add(int kind, int value)
    {
        std::lock_guard guard(lock);
        if (kind == CLIP_PROGRESS)
            progress.push_back(value);
        else
            kinds.push_back(kind);
    }

    // The kind that ended the clip, or 99 when none came within 10 s.
    int WaitForEnd()
    {
        int kind = 99;
        tarvo::testsupport::WaitFor(
            [&] {
                std::lock_guard guard(lock);
                if (!kinds.empty())
                    kind = kinds.front();
                return !kinds.empty();
            },
            10000);
        return kind;
    }
};

}  // namespace devlink::testing
