/*
 * Forwards posts through an atomic function pointer; until one is installed, post() returns false
 * and does not call onDrop.
 */
#include "ui/Post.h"

#include <atomic>

namespace ui {
namespace {
std::atomic<PostFunction> g_post{nullptr};
}

bool post(WindowHandle h, MsgId message, WParam w, LParam l, DropFn onDrop)
{
    const PostFunction fn = g_post.load(std::memory_order_acquire);
    return fn != nullptr && fn(h, message, w, l, std::move(onDrop));
}

void installPostFunction(PostFunction fn) { g_post.store(fn, std::memory_order_release); }

}  // namespace ui
