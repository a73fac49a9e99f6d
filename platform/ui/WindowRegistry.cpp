/*
 * Keeps an entry for each window handle, with indexes by widget, by parent, and by parent plus
 * control id. Entries and indexes must change together under the mutex; link() and unlink() do
 * this for the two parent indexes. Most getters read without the mutex and so belong to the GUI
 * thread, while isWindow() and snapshot() lock when called from another one. Changes that concern
 * top-level windows are reported to an observer once the mutex is released, so that it can call
 * back into the registry.
 */
#include "ui/WindowRegistry.h"

#include <algorithm>

namespace ui {

WindowRegistry WindowRegistry::s_instance;

const WindowRegistry::Entry* WindowRegistry::lookup(WindowHandle h) const
{
    auto it = entries_.find(toU32(h));
    return it == entries_.end() ? nullptr : &it->second;
}

// Remembers the last handle asked for and its entry, also when there is none. Even this const form
// writes the cache, so it is for the GUI thread; other threads go through lookup() under the
// mutex.
const WindowRegistry::Entry* WindowRegistry::get(WindowHandle h) const
{
    // A message reads one window's entry several times in a row.
    if (toU32(h) != cachedId_) {
        cachedEntry_ = lookup(h);
        cachedId_ = toU32(h);
    }
    return cachedEntry_;
}

WindowRegistry::Entry* WindowRegistry::get(WindowHandle h)
{
    return const_cast<Entry*>(static_cast<const WindowRegistry*>(this)->get(h));
}

// children_ keeps the order of linking, byCtrlId_ the order of ids. If windows 4 and 9 share a
// control id under one parent and 7 joins them, the list becomes 4, 7, 9 and findChild() still
// gives 4.
void WindowRegistry::link(std::uint32_t id, const Entry& e)
{
    children_[toU32(e.parent)].push_back(id);
    auto& same = byCtrlId_[ChildKey{toU32(e.parent), e.ctrlId}];
    same.insert(std::upper_bound(same.begin(), same.end(), id), id);
}

// The entry must still hold its old parent and control id, as they are the keys. Emptied lists are
// erased because findChild() takes the front of a list without checking.
void WindowRegistry::unlink(std::uint32_t id, const Entry& e)
{
    if (auto it = children_.find(toU32(e.parent)); it != children_.end()) {
        std::erase(it->second, id);
        if (it->second.empty()) children_.erase(it);
    }
    if (auto it = byCtrlId_.find(ChildKey{toU32(e.parent), e.ctrlId}); it != byCtrlId_.end()) {
        std::erase(it->second, id);
        if (it->second.empty()) byCtrlId_.erase(it);
    }
}

void WindowRegistry::notifyTopLevels() const
{
    if (topLevelObserver_) topLevelObserver_();
}

WindowHandle WindowRegistry::add(Entry entry)
{
    bool topLevel = false;
    std::uint32_t id = 0;
    // The adding thread is recorded as the GUI thread, so windows have to be added from that
    // thread.
    guiThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        // Ids rise and are not given out again after a remove, so sorting by id means sorting by
        // age.
        id = ++next_;
        // This id may have been asked for earlier and cached as having no entry.
        forgetCached();
        entry.widgetKey = entry.widget.data();
        if (entry.widgetKey) byWidget_[entry.widgetKey] = id;
        // setProc() leaves baseProc alone, so it stays the procedure the window began with.
        if (!entry.baseProc) entry.baseProc = entry.proc;
        topLevel = isTopLevel(entry);
        // Must come before the move below, which leaves entry without its contents.
        link(id, entry);
        entries_.emplace(id, std::move(entry));
    }
    if (topLevel) notifyTopLevels();
    return handleFromU32(id);
}

void WindowRegistry::remove(WindowHandle h)
{
    bool topLevel = false;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(toU32(h));
        if (it == entries_.end()) return;
        const Entry& e = it->second;
        // Goes by the address kept since add(), which stays set when the widget is gone.
        topLevel = e.parent == WindowHandle::None && e.widgetKey;
        if (e.widgetKey) {
            auto w = byWidget_.find(e.widgetKey);
            // A newer widget may have been given the same address and added under its own id; that
            // record must stay.
            if (w != byWidget_.end() && w->second == toU32(h)) byWidget_.erase(w);
        }
        unlink(toU32(h), e);
        retire(e.proc);  // a call of the window may be running
        retire(e.baseProc);
        if (cachedId_ == toU32(h)) forgetCached();
        entries_.erase(it);
    }
    if (topLevel) notifyTopLevels();
}

// The GUI thread makes the changes, so it can read without the lock. Other threads need the lock,
// and lookup() in place of the shared cache.
bool WindowRegistry::isWindow(WindowHandle h) const
{
    if (onGuiThread()) return get(h) != nullptr;
    std::lock_guard lock(mutex_);
    return lookup(h) != nullptr;
}

WindowSnapshot WindowRegistry::snapshot(WindowHandle h) const
{
    if (onGuiThread()) {
        const Entry* e = get(h);
        return e ? e->snapshot : WindowSnapshot{};
    }
    std::lock_guard lock(mutex_);
    const Entry* e = lookup(h);
    return e ? e->snapshot : WindowSnapshot{};
}

void WindowRegistry::setSnapshot(WindowHandle h, const WindowSnapshot& s)
{
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->snapshot = s;
}

QWidget* WindowRegistry::widget(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->widget.data() : nullptr;
}

WindowHost* WindowRegistry::host(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->host : nullptr;
}

Wnd* WindowRegistry::wnd(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->wnd : nullptr;
}

Wnd* WindowRegistry::object(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->object : nullptr;
}

void WindowRegistry::setObject(WindowHandle h, Wnd* object)
{
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->object = object;
}

// Finds only the very widget that was added, not a window around it; a null pointer gives None.
WindowHandle WindowRegistry::fromWidget(const QWidget* w) const
{
    auto it = byWidget_.find(w);
    return it == byWidget_.end() ? WindowHandle::None : handleFromU32(it->second);
}

WindowHandle WindowRegistry::parent(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->parent : WindowHandle::None;
}

int WindowRegistry::ctrlId(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->ctrlId : 0;
}

void WindowRegistry::setCtrlId(WindowHandle h, int id)
{
    std::lock_guard lock(mutex_);
    Entry* e = get(h);
    if (!e || e->ctrlId == id) return;
    // Only this index is touched. Going through unlink() and link() would also move the window to
    // the end of its parent's children.
    auto& old = byCtrlId_[ChildKey{toU32(e->parent), e->ctrlId}];
    std::erase(old, toU32(h));
    if (old.empty()) byCtrlId_.erase(ChildKey{toU32(e->parent), e->ctrlId});
    e->ctrlId = id;
    auto& same = byCtrlId_[ChildKey{toU32(e->parent), id}];
    same.insert(std::upper_bound(same.begin(), same.end(), toU32(h)), toU32(h));
}

QString WindowRegistry::className(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->className : QString();
}

QString WindowRegistry::text(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->text : QString();
}

void WindowRegistry::setText(WindowHandle h, const QString& text)
{
    bool topLevel = false;
    {
        std::lock_guard lock(mutex_);
        Entry* e = get(h);
        if (!e || e->text == text) return;
        e->text = text;
        topLevel = isTopLevel(*e);
    }
    if (topLevel) notifyTopLevels();
}

std::uint32_t WindowRegistry::style(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->style : 0;
}

void WindowRegistry::setStyle(WindowHandle h, std::uint32_t style)
{
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->style = style;
}

std::uint32_t WindowRegistry::exStyle(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->exStyle : 0;
}

void WindowRegistry::setExStyle(WindowHandle h, std::uint32_t exStyle)
{
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->exStyle = exStyle;
}

WndProcPtr WindowRegistry::proc(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->proc : nullptr;
}

WndProcPtr WindowRegistry::baseProc(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->baseProc : nullptr;
}

WndProcPtr WindowRegistry::setProc(WindowHandle h, WndProcPtr proc)
{
    std::lock_guard lock(mutex_);
    Entry* e = get(h);
    if (!e) return nullptr;
    // After the swap, proc holds the old procedure, which is returned. It is also handed to
    // retire(), because procForCall() gives out a bare pointer and a call through it may still be
    // running.
    std::swap(e->proc, proc);
    retire(proc);
    return proc;
}

const WndProc* WindowRegistry::procForCall(WindowHandle h) const
{
    const Entry* e = get(h);
    return e ? e->proc.get() : nullptr;
}

// The list is a copy, so the caller may add or remove windows while going through it.
std::vector<WindowHandle> WindowRegistry::children(WindowHandle h) const
{
    std::vector<WindowHandle> out;
    auto it = children_.find(toU32(h));
    if (it == children_.end()) return out;
    out.reserve(it->second.size());
    for (std::uint32_t id : it->second) out.push_back(handleFromU32(id));
    return out;
}

WindowHandle WindowRegistry::findChild(WindowHandle parentHandle, int ctrlId) const
{
    auto it = byCtrlId_.find(ChildKey{toU32(parentHandle), ctrlId});
    return it == byCtrlId_.end() ? WindowHandle::None : handleFromU32(it->second.front());
}

// An empty class name or text matches any window; class names are compared without regard to case,
// texts exactly.
std::vector<WindowHandle> WindowRegistry::find(const QString& className, const QString& text) const
{
    std::vector<WindowHandle> out;
    auto top = children_.find(0);
    if (top == children_.end()) return out;
    for (std::uint32_t id : top->second) {
        const Entry& e = entries_.at(id);
        if (!e.widget) continue;
        if (!className.isEmpty() && e.className.compare(className, Qt::CaseInsensitive) != 0) continue;
        if (!text.isEmpty() && e.text != text) continue;
        out.push_back(handleFromU32(id));
    }
    std::sort(out.begin(), out.end());  // a window made top-level later keeps its place by age
    return out;
}

void WindowRegistry::setParent(WindowHandle h, WindowHandle parentHandle)
{
    bool topLevels = false;
    {
        std::lock_guard lock(mutex_);
        Entry* e = get(h);
        if (!e || e->parent == parentHandle) return;
        // Asked before and after the move, since the window may leave the top level or join it.
        topLevels = isTopLevel(*e);
        unlink(toU32(h), *e);
        e->parent = parentHandle;
        link(toU32(h), *e);
        topLevels = topLevels || isTopLevel(*e);
    }
    if (topLevels) notifyTopLevels();
}

// There is one observer: a new one replaces the last, and an empty one ends the reports.
void WindowRegistry::setTopLevelObserver(std::function<void()> observer) { topLevelObserver_ = std::move(observer); }

}  // namespace ui
