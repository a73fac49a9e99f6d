#pragma once
// The registry of live windows: handle -> widget, window object, parent,
// control ID, class, text, style, current window procedure and a snapshot
// of geometry and visibility.
//
// One mutex guards every entry. isWindow() and the snapshot getters may be
// called from any thread; every other member is for the GUI thread, which
// alone creates, changes and removes entries. Changes take the mutex
// against those other threads' reads; the GUI thread's own reads, which no
// change can overlap, go without it (every message reads the registry).

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ui/UiTypes.h"

namespace ui {

class Wnd;
class WindowHost;

using WndProc = std::function<LResult(WindowHandle, MsgId, WParam, LParam)>;
// Procedures compare by identity of the shared object.
using WndProcPtr = std::shared_ptr<const WndProc>;

struct WindowSnapshot {
    Rect windowRect;  // screen coordinates
    Rect clientRect;  // client coordinates: left and top are 0
    bool visible = false;
};

class WindowRegistry {
public:
    struct Entry {
        QPointer<QWidget> widget;    // null for message-only windows
        WindowHost* host = nullptr;  // the layer's own widget; null for adopted Qt controls
        Wnd* wnd = nullptr;          // the creator; null for adopted Qt controls
        Wnd* object = nullptr;       // bound by Wnd::attach() (a window's user data); null: the creator
        WindowHandle parent = WindowHandle::None;
        int ctrlId = 0;
        QString className;
        QString text;
        std::uint32_t style = 0;
        std::uint32_t exStyle = 0;
        const QWidget* widgetKey = nullptr;  // set by add(): the widget's address, kept after it dies
        WndProcPtr proc;                     // head of the procedure chain
        WndProcPtr baseProc;                 // the procedure given at registration
        WindowSnapshot snapshot;
    };

    // The process's registry (asked for by every message, hence inline).
    static WindowRegistry& instance() { return s_instance; }

    WindowHandle add(Entry entry);
    void remove(WindowHandle h);

    bool isWindow(WindowHandle h) const;
    WindowSnapshot snapshot(WindowHandle h) const;  // empty for a dead handle
    void setSnapshot(WindowHandle h, const WindowSnapshot& s);

    QWidget* widget(WindowHandle h) const;
    WindowHost* host(WindowHandle h) const;
    Wnd* wnd(WindowHandle h) const;
    // The object bound to the window by Wnd::attach(), or null.
    Wnd* object(WindowHandle h) const;
    void setObject(WindowHandle h, Wnd* object);
    WindowHandle fromWidget(const QWidget* w) const;
    WindowHandle parent(WindowHandle h) const;
    int ctrlId(WindowHandle h) const;
    void setCtrlId(WindowHandle h, int id);
    QString className(WindowHandle h) const;
    QString text(WindowHandle h) const;
    void setText(WindowHandle h, const QString& text);
    std::uint32_t style(WindowHandle h) const;
    void setStyle(WindowHandle h, std::uint32_t style);
    std::uint32_t exStyle(WindowHandle h) const;
    void setExStyle(WindowHandle h, std::uint32_t exStyle);
    WndProcPtr proc(WindowHandle h) const;
    // The head of the procedure chain, to call while a CallScope lives: it
    // stays valid until the outermost scope ends, even when the window dies
    // or is subclassed during the call (sends nest). Null for a dead handle.
    const WndProc* procForCall(WindowHandle h) const;
    class CallScope {
    public:
        explicit CallScope(WindowRegistry& r) : registry_(r) { ++registry_.calls_; }
        ~CallScope()
        {
            if (--registry_.calls_ == 0) registry_.retired_.clear();
        }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        WindowRegistry& registry_;
    };
    WndProcPtr baseProc(WindowHandle h) const;
    // Installs a new head of the procedure chain; returns the previous one
    // (null for a dead handle, which then stays dead).
    WndProcPtr setProc(WindowHandle h, WndProcPtr proc);

    // Direct children in creation order (a window moved in by setParent()
    // comes last); None gives the top-level windows.
    std::vector<WindowHandle> children(WindowHandle h) const;
    // The first direct child with the control ID, or None.
    WindowHandle findChild(WindowHandle parent, int ctrlId) const;
    // Top-level windows (no parent) with the class and/or text; an empty
    // argument matches any.
    std::vector<WindowHandle> find(const QString& className, const QString& text) const;
    // Moves the window under another parent (None: makes it top-level), at
    // the end of the new parent's children.
    void setParent(WindowHandle h, WindowHandle parent);

    // Called (GUI thread, no lock held) after a top-level window with a
    // widget is added, removed or retitled; null removes the observer.
    void setTopLevelObserver(std::function<void()> observer);

private:
    WindowRegistry() = default;
    static WindowRegistry s_instance;  // constructed when the library loads
    // Any thread holding mutex_.
    const Entry* lookup(WindowHandle h) const;
    // The GUI thread: lookup() through a one-entry cache.
    const Entry* get(WindowHandle h) const;
    Entry* get(WindowHandle h);
    void link(std::uint32_t id, const Entry& e);    // caller holds mutex_
    void unlink(std::uint32_t id, const Entry& e);  // caller holds mutex_
    static bool isTopLevel(const Entry& e) { return e.parent == WindowHandle::None && e.widget; }
    void notifyTopLevels() const;

    using ChildKey = std::pair<std::uint32_t, int>;  // parent, control ID
    struct ChildKeyHash {
        std::size_t operator()(const ChildKey& k) const
        {
            return std::hash<std::uint64_t>()((std::uint64_t{k.first} << 32) ^ static_cast<std::uint32_t>(k.second));
        }
    };

    bool onGuiThread() const { return std::this_thread::get_id() == guiThread_.load(std::memory_order_relaxed); }

    mutable std::mutex mutex_;
    std::atomic<std::thread::id> guiThread_{};                    // the thread that adds entries
    std::uint32_t next_ = 0;                                      // guarded by mutex_
    std::unordered_map<std::uint32_t, Entry> entries_;            // changed under mutex_
    std::unordered_map<const QWidget*, std::uint32_t> byWidget_;  // changed under mutex_
    // Per parent (0: top-level), children in creation order, a window moved
    // in by setParent() last. Changed under mutex_.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children_;
    // Per (parent, control ID), the children with that ID, sorted. Changed under mutex_.
    std::unordered_map<ChildKey, std::vector<std::uint32_t>, ChildKeyHash> byCtrlId_;
    std::function<void()> topLevelObserver_;  // GUI thread only
    // Procedures let go of while calls run, kept until the last call ends
    // (GUI thread only).
    void retire(const WndProcPtr& p)
    {
        if (calls_ > 0 && p) retired_.push_back(p);
    }
    int calls_ = 0;
    std::vector<WndProcPtr> retired_;
    // The entry of cachedId_ (null: none); handle 0 names no window.
    mutable std::uint32_t cachedId_ = 0;  // GUI thread only
    mutable const Entry* cachedEntry_ = nullptr;
    void forgetCached()
    {
        cachedId_ = 0;
        cachedEntry_ = nullptr;
    }
};

}  // namespace ui
