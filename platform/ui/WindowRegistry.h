#pragma once
// The registry of live windows: handle -> widget, window object, parent,
// control ID, class, text, style, current window procedure and a snapshot
// of geometry and visibility.
//
// One mutex guards every entry. isWindow() and the snapshot getters may be
// called from any thread; every other member is for the GUI thread, which
// alone creates, changes and removes entries.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ui/UiTypes.h"

namespace ui {

class Wnd;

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
        QPointer<QWidget> widget;       // null for message-only windows
        Wnd* wnd = nullptr;             // null for adopted Qt controls
        WindowHandle parent = WindowHandle::None;
        int ctrlId = 0;
        QString className;
        QString text;
        std::uint32_t style = 0;
        const QWidget* widgetKey = nullptr;  // set by add(): the widget's address, kept after it dies
        WndProcPtr proc;                // head of the procedure chain
        WndProcPtr baseProc;            // the procedure given at registration
        WindowSnapshot snapshot;
    };

    static WindowRegistry& instance();

    WindowHandle add(Entry entry);
    void remove(WindowHandle h);

    bool isWindow(WindowHandle h) const;
    WindowSnapshot snapshot(WindowHandle h) const;  // empty for a dead handle
    void setSnapshot(WindowHandle h, const WindowSnapshot& s);

    QWidget* widget(WindowHandle h) const;
    Wnd* wnd(WindowHandle h) const;
    WindowHandle fromWidget(const QWidget* w) const;
    WindowHandle parent(WindowHandle h) const;
    int ctrlId(WindowHandle h) const;
    void setCtrlId(WindowHandle h, int id);
    QString className(WindowHandle h) const;
    QString text(WindowHandle h) const;
    void setText(WindowHandle h, const QString& text);
    std::uint32_t style(WindowHandle h) const;
    void setStyle(WindowHandle h, std::uint32_t style);
    WndProcPtr proc(WindowHandle h) const;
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
    const Entry* get(WindowHandle h) const;  // caller holds mutex_
    Entry* get(WindowHandle h);
    void link(std::uint32_t id, const Entry& e);    // caller holds mutex_
    void unlink(std::uint32_t id, const Entry& e);  // caller holds mutex_
    static bool isTopLevel(const Entry& e) { return e.parent == WindowHandle::None && e.widget; }
    void notifyTopLevels() const;

    using ChildKey = std::pair<std::uint32_t, int>;  // parent, control ID
    struct ChildKeyHash {
        std::size_t operator()(const ChildKey& k) const {
            return std::hash<std::uint64_t>()((std::uint64_t{k.first} << 32) ^ static_cast<std::uint32_t>(k.second));
        }
    };

    mutable std::mutex mutex_;
    std::uint32_t next_ = 0;                              // guarded by mutex_
    std::unordered_map<std::uint32_t, Entry> entries_;    // guarded by mutex_
    std::unordered_map<const QWidget*, std::uint32_t> byWidget_;  // guarded by mutex_
    // Per parent (0: top-level), children in creation order, a window moved
    // in by setParent() last. Guarded by mutex_.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children_;
    // Per (parent, control ID), the children with that ID, sorted. Guarded by mutex_.
    std::unordered_map<ChildKey, std::vector<std::uint32_t>, ChildKeyHash> byCtrlId_;
    std::function<void()> topLevelObserver_;  // GUI thread only
};

}  // namespace ui
