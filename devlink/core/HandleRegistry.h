#pragma once
// Handles given to callers are IDs looked up here, never addresses: a
// stale, repeated or forged handle finds nothing. IDs are never reused
// within a process. Every member is safe from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace devlink {

template <typename T>
class HandleRegistry {
public:
    // A fresh ID, not yet findable (the object is made under it first).
    intptr_t Reserve()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_next++;
    }

    // Makes `object` findable under a reserved ID.
    void Insert(intptr_t id, std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_items.emplace(id, std::move(object));
    }

    // The object, kept alive while the caller holds the pointer; null for an
    // unknown ID.
    std::shared_ptr<T> Find(intptr_t id) const
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_items.find(id);
        return it == m_items.end() ? nullptr : it->second;
    }

    // Takes the object out; null when the ID is unknown (so of several
    // callers removing the same ID exactly one gets the object).
    std::shared_ptr<T> Remove(intptr_t id)
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_items.find(id);
        if (it == m_items.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        m_items.erase(it);
        return object;
    }

private:
    mutable std::mutex m_lock;  // guards both members
    std::unordered_map<intptr_t, std::shared_ptr<T>> m_items;
    intptr_t m_next = 1;
};

}  // namespace devlink
