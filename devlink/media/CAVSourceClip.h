#pragma once
// Base of the clip export threads: one thread copies one clip job after the
// other into an output file and reports through the process-wide clip
// callback (kind, value) with the clip's handle and user value.
//
// Threads: the owner (the clip exports) sets the handle and user value
// before Start and calls Stop from its own thread; the callback runs on the
// clip thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "threadkit/JThread.h"

namespace devlink {

class CAVSourceClip : public JThread {
public:
    // The callback's shape: clip handle, kind, value, user value.
    using Callback = void (*)(intptr_t clip, int kind, int value, intptr_t user);

    // Kinds of the callback.
    static constexpr int kProgress = 0;        // value: percent done
    static constexpr int kDone = 1;            // the current job is finished
    static constexpr int kCannotConvert = -2;  // the output type cannot hold the source's stream
    static constexpr int kBadSource = -4;      // not a usable record file
    static constexpr int kBadOutput = -5;      // the output cannot be made or written
    static constexpr int kCannotOpen = -6;     // the source file cannot be opened

    CAVSourceClip(std::string destination, intptr_t user);
    ~CAVSourceClip() override = default;

    // Ends the thread's work and waits for it without limit; the output is
    // finished and closed when it returns. From the owner's thread only.
    virtual void Stop() = 0;

    void SetHandle(intptr_t handle) { m_handle = handle; }
    intptr_t Handle() const { return m_handle; }

    // Stores the callback of every clip (null: none); returns it. Any thread.
    static Callback SetCallback(Callback callback);

protected:
    // Calls the callback, when one is stored, with this clip's handle and
    // user value.
    void Report(int kind, int value) const;
    // The record path of output part n (0 first): the destination itself,
    // then the destination without its last 4 characters followed by
    // "_<n>" and the extension (".avi", ".h264").
    std::string PartPath(int part, const char* extension) const;

    intptr_t m_handle = 0;
    const intptr_t m_user;
    const std::string m_destination;
    std::atomic<bool> m_stop{false};
};

}  // namespace devlink
