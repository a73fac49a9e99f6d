#pragma once
// Posting a message to a window from code that has no Qt: libraries and
// worker threads call post(); the GUI side installs the function that
// queues the message (the window layer's dispatcher does so when it starts).

#include "ui/UiTypes.h"

namespace ui {

// Queues (message, w, l) for the window and returns at once; any thread.
// Messages are delivered in the order they were posted, across windows.
// False, with nothing queued, when no window layer runs or the handle names
// no live window; the caller then still owns any payload. When the window
// dies before delivery the message is dropped and onDrop runs on the GUI
// thread to free the payload.
bool post(WindowHandle h, MsgId message, WParam w, LParam l, DropFn onDrop = {});

// The same for handles stored in 32-bit fields.
inline bool post(std::uint32_t h, MsgId message, WParam w, LParam l, DropFn onDrop = {})
{
    return post(handleFromU32(h), message, w, l, std::move(onDrop));
}

using PostFunction = bool (*)(WindowHandle, MsgId, WParam, LParam, DropFn);

// Installs the queueing function (null uninstalls). Called by the window
// layer at start and at shutdown, before any worker thread runs and after
// every worker thread has ended.
void installPostFunction(PostFunction fn);

}  // namespace ui
