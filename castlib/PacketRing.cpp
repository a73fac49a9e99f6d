#include "PacketRing.h"

#include <algorithm>

namespace castlib {

PacketRing::PacketRing(size_t slotCount, bool startAtKey)
    : m_slots(slotCount ? slotCount : 1), m_startAtKey(startAtKey)
{
}

void PacketRing::Write(PacketPtr packet, bool key)
{
    std::lock_guard lock(m_lock);
    ++m_newest;
    m_slots[size_t(m_newest) % m_slots.size()] = std::move(packet);
    if (key)
        m_key = m_newest;
}

PacketPtr PacketRing::Read(Reader& reader) const
{
    std::lock_guard lock(m_lock);
    return ReadLocked(reader);
}

size_t PacketRing::ReadMany(Reader& reader, std::deque<PacketPtr>& out, size_t max) const
{
    std::lock_guard lock(m_lock);
    size_t count = 0;
    for (; count < max; ++count) {
        PacketPtr p = ReadLocked(reader);
        if (!p)
            break;
        out.push_back(std::move(p));
    }
    return count;
}

PacketPtr PacketRing::ReadLocked(Reader& reader) const
{
    const auto count = int64_t(m_slots.size());
    const int64_t oldest = m_newest - count + 1;  // oldest sequence still held
    const bool keyHeld = m_key >= 0 && m_key >= oldest;

    if (reader.waitKeyAfter >= 0) {
        if (!(keyHeld && m_key > reader.waitKeyAfter))
            return nullptr;
        reader.next = m_key;
        reader.waitKeyAfter = -1;
    } else if (reader.next < 0) {
        if (m_newest < 0)
            return nullptr;
        if (m_startAtKey) {
            if (!keyHeld) {
                reader.waitKeyAfter = m_newest;
                return nullptr;
            }
            reader.next = m_key;
        } else {
            reader.next = m_newest;
        }
    }
    if (reader.next > m_newest)
        return nullptr;

    if (m_newest - reader.next >= count / 2) {
        // Lagging: never go back, never read a slot that was overwritten.
        if (!m_startAtKey) {
            reader.next = m_newest;
        } else if (keyHeld && m_key > reader.next) {
            reader.next = m_key;
        } else if (reader.next < oldest) {
            reader.waitKeyAfter = m_newest;
            return nullptr;
        }
    }
    return m_slots[size_t(reader.next++) % m_slots.size()];
}

void PacketRing::Follow(const PacketRing& source)
{
    std::scoped_lock lock(m_lock, source.m_lock);
    const size_t count = m_slots.size();
    for (int64_t seq = std::max(m_newest + 1, source.m_newest - int64_t(count) + 1); seq <= source.m_newest; ++seq) {
        const PacketPtr& packet = source.m_slots[size_t(seq) % count];
        m_slots[size_t(seq) % count] = PacketPtr(packet.get(), [held = packet](const std::vector<uint8_t>*) {});
    }
    m_newest = source.m_newest;
    m_key = source.m_key;
}

int64_t PacketRing::NewestSequence() const
{
    std::lock_guard lock(m_lock);
    return m_newest;
}

}  // namespace castlib
