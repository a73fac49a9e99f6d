#pragma once
// Delivery of messages to window procedures: posted messages in FIFO order
// across windows, sends on the GUI thread, sends from other threads as
// post-and-wait with a time-out, and work handed to the GUI thread.
//
// The dispatcher lives on the thread of the QApplication (the GUI thread);
// it is created by the first window or by instance(), and installs the
// Qt-free ui::post() of Post.h.

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "ui/MessageStructs.h"
#include "ui/Post.h"
#include "ui/UiTypes.h"

namespace ui {

class Dispatcher : public QObject {
public:
    static Dispatcher& instance();

    // See ui::post in Post.h.
    bool post(WindowHandle h, MsgId m, WParam w, LParam l, DropFn onDrop);

    // GUI thread only: runs the window's procedure chain now (re-entrant).
    // 0 for a dead handle.
    LResult send(WindowHandle h, MsgId m, WParam w, LParam l);

    // Any thread. On the GUI thread the same as send(). From another thread
    // the call is queued for the GUI thread and the caller waits up to
    // timeout_ms. When the time runs out before the procedure has started,
    // the call is withdrawn (the procedure never runs) and false returns;
    // once it has started, the caller waits for its end, since lParam may
    // point into the caller's stack. False also for a dead handle.
    bool sendTimeout(WindowHandle h, MsgId m, WParam w, LParam l, LResult* result, unsigned timeout_ms = 5000);

    // Any thread: runs fn on the GUI thread and waits for it without limit.
    void invokeOnGui(const std::function<void()>& fn);

    // GUI thread: waits until pred() holds or timeout_ms passes, running the
    // sends that other threads queue meanwhile (and nothing else). Returns
    // the last value of pred().
    bool waitServingSends(const std::function<bool()>& pred, unsigned timeout_ms);

    // The message being delivered on the GUI thread (empty outside one).
    const Msg& currentMessage() const { return current_; }
    // Sets the current message; returns the previous one, for restoring.
    Msg exchangeCurrentMessage(const Msg& m);

    static bool isGuiThread();
    // Logs the call and aborts the process unless it runs on the GUI thread
    // (the thread of the QApplication); checked in every build, as a window
    // touched from another thread corrupts state silently.
    static void requireGuiThread(const char* what);

    // The pointer's screen position as the last input event gave it; sent
    // and posted messages carry it without asking the window system.
    Point lastCursorPos() const { return cursor_; }
    void noteCursorPos(Point p) { cursor_ = p; }
    // The time of the last input or posted message, which sent messages
    // carry too (a send is part of handling that message).
    std::uint32_t lastMessageTime() const { return time_; }
    void noteMessageTime(std::uint32_t ms) { time_ = ms; }

protected:
    void customEvent(QEvent* e) override;

private:
    struct Call;
    Dispatcher();
    void runQueuedCalls();
    void deliverPosted(WindowHandle h, MsgId m, WParam w, LParam l, DropFn& onDrop);

    std::mutex mutex_;
    std::condition_variable queued_;           // signalled when calls_ grows
    std::deque<std::shared_ptr<Call>> calls_;  // guarded by mutex_
    Msg current_;                              // GUI thread only
    Point cursor_;                             // GUI thread only
    std::uint32_t time_ = 0;                   // GUI thread only
};

// Shorthands for the dispatcher's operations.
inline LResult send(WindowHandle h, MsgId m, WParam w = 0, LParam l = 0)
{
    return Dispatcher::instance().send(h, m, w, l);
}
inline bool sendTimeout(WindowHandle h, MsgId m, WParam w, LParam l, LResult* result = nullptr,
                        unsigned timeout_ms = 5000)
{
    return Dispatcher::instance().sendTimeout(h, m, w, l, result, timeout_ms);
}
inline void invokeOnGui(const std::function<void()>& fn) { Dispatcher::instance().invokeOnGui(fn); }
inline bool waitServingSends(const std::function<bool()>& pred, unsigned timeout_ms)
{
    return Dispatcher::instance().waitServingSends(pred, timeout_ms);
}
inline const Msg& currentMessage() { return Dispatcher::instance().currentMessage(); }
// The screen position of the pointer when the current message was made.
inline Point messagePos() { return Dispatcher::instance().currentMessage().pt; }
// Asks the window system where the pointer is now (a round trip to the X
// server); GUI thread only.
Point getCursorPos();
// Moves the pointer to a screen position, as if the user had; GUI thread
// only.
void setCursorPos(Point screen);

}  // namespace ui
