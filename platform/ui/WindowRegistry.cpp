#include "ui/WindowRegistry.h"

#include <algorithm>

namespace ui {

WindowRegistry& WindowRegistry::instance() {
    static WindowRegistry registry;
    return registry;
}

const WindowRegistry::Entry* WindowRegistry::get(WindowHandle h) const {
    auto it = entries_.find(toU32(h));
    return it == entries_.end() ? nullptr : &it->second;
}

WindowRegistry::Entry* WindowRegistry::get(WindowHandle h) {
    auto it = entries_.find(toU32(h));
    return it == entries_.end() ? nullptr : &it->second;
}

WindowHandle WindowRegistry::add(Entry entry) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = ++next_;
    if (entry.widget) byWidget_[entry.widget.data()] = id;
    if (!entry.baseProc) entry.baseProc = entry.proc;
    entries_.emplace(id, std::move(entry));
    return handleFromU32(id);
}

void WindowRegistry::remove(WindowHandle h) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(toU32(h));
    if (it == entries_.end()) return;
    for (auto w = byWidget_.begin(); w != byWidget_.end(); ++w) {
        if (w->second == toU32(h)) {
            byWidget_.erase(w);
            break;
        }
    }
    entries_.erase(it);
}

bool WindowRegistry::isWindow(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    return get(h) != nullptr;
}

WindowSnapshot WindowRegistry::snapshot(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->snapshot : WindowSnapshot{};
}

void WindowRegistry::setSnapshot(WindowHandle h, const WindowSnapshot& s) {
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->snapshot = s;
}

QWidget* WindowRegistry::widget(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->widget.data() : nullptr;
}

Wnd* WindowRegistry::wnd(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->wnd : nullptr;
}

WindowHandle WindowRegistry::fromWidget(const QWidget* w) const {
    std::lock_guard lock(mutex_);
    auto it = byWidget_.find(w);
    return it == byWidget_.end() ? WindowHandle::None : handleFromU32(it->second);
}

WindowHandle WindowRegistry::parent(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->parent : WindowHandle::None;
}

int WindowRegistry::ctrlId(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->ctrlId : 0;
}

void WindowRegistry::setCtrlId(WindowHandle h, int id) {
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->ctrlId = id;
}

QString WindowRegistry::className(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->className : QString();
}

QString WindowRegistry::text(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->text : QString();
}

void WindowRegistry::setText(WindowHandle h, const QString& text) {
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->text = text;
}

std::uint32_t WindowRegistry::style(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->style : 0;
}

void WindowRegistry::setStyle(WindowHandle h, std::uint32_t style) {
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->style = style;
}

WndProcPtr WindowRegistry::proc(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->proc : nullptr;
}

WndProcPtr WindowRegistry::baseProc(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    const Entry* e = get(h);
    return e ? e->baseProc : nullptr;
}

WndProcPtr WindowRegistry::setProc(WindowHandle h, WndProcPtr proc) {
    std::lock_guard lock(mutex_);
    Entry* e = get(h);
    if (!e) return nullptr;
    std::swap(e->proc, proc);
    return proc;
}

std::vector<WindowHandle> WindowRegistry::children(WindowHandle h) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, e] : entries_)
        if (e.parent == h) ids.push_back(id);
    std::sort(ids.begin(), ids.end());  // handles grow with creation
    std::vector<WindowHandle> out;
    for (std::uint32_t id : ids) out.push_back(handleFromU32(id));
    return out;
}

void WindowRegistry::setParent(WindowHandle h, WindowHandle parentHandle) {
    std::lock_guard lock(mutex_);
    if (Entry* e = get(h)) e->parent = parentHandle;
}

WindowHandle WindowRegistry::findChild(WindowHandle parentHandle, int ctrlId) const {
    WindowHandle found = WindowHandle::None;
    std::lock_guard lock(mutex_);
    for (const auto& [id, e] : entries_) {
        if (e.parent == parentHandle && e.ctrlId == ctrlId && (found == WindowHandle::None || id < toU32(found)))
            found = handleFromU32(id);
    }
    return found;
}

std::vector<WindowHandle> WindowRegistry::find(const QString& className, const QString& text) const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, e] : entries_) {
        if (e.parent != WindowHandle::None || !e.widget) continue;
        if (!className.isEmpty() && e.className.compare(className, Qt::CaseInsensitive) != 0) continue;
        if (!text.isEmpty() && e.text != text) continue;
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<WindowHandle> out;
    for (std::uint32_t id : ids) out.push_back(handleFromU32(id));
    return out;
}

}  // namespace ui
