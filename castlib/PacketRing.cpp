/*
 * Stores packets under rising sequence numbers, where a packet's slot is its number modulo the
 * slot count. Write and Follow advance the newest and key positions; Read and Gather both go
 * through ReadLocked, which alone decides where a reader starts, skips or waits. After Gather the
 * sender must call SentUpTo, since the reader has already moved past the whole run, sent or not.
 * PacketWriter supplies the adjacent memory that lets Gather merge packets into few ranges.
 */
#include "castlib/PacketRing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace castlib {

PacketPtr Packet::Copy(std::string_view bytes)
{
    std::shared_ptr<uint8_t[]> block(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
    memcpy(block.get(), bytes.data(), bytes.size());
    const uint8_t* data = block.get();
    return std::make_shared<const Packet>(std::move(block), data, bytes.size());
}

PacketPtr PacketWriter::Make(const uint8_t* data, size_t size)
{
    if (size > kBlockSize)
        return Packet::Copy({reinterpret_cast<const char*>(data), size});
    // m_used starts at kBlockSize, so the first packet with any bytes maps a block. A packet that
    // does not fit the rest of a block starts a new one, and the rest stays unused.
    if (kBlockSize - m_used < size) {
        void* block = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        // This drops only the writer's reference; the previous block stays mapped while any packet
        // still shares it.
        m_block.reset(static_cast<uint8_t*>(block), [](uint8_t* p) { munmap(p, kBlockSize); });
        m_used = 0;
    }
    uint8_t* at = m_block.get() + m_used;
    memcpy(at, data, size);
    m_used += size;
    return std::make_shared<const Packet>(m_block, at, size, true);
}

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
    const PacketPtr* p = ReadLocked(reader);
    return p ? *p : nullptr;
}

void PacketRing::Gather(Reader& reader, Run& run) const
{
    run.rangeCount = run.count = run.bytes = 0;
    run.fixedPages = true;
    std::lock_guard lock(m_lock);
    while (run.count < Run::kMost) {
        const PacketPtr* p = ReadLocked(reader);
        if (!p)
            break;
        const Packet& packet = **p;
        iovec* last = run.rangeCount ? &run.ranges[run.rangeCount - 1] : nullptr;
        if (last && static_cast<const uint8_t*>(last->iov_base) + last->iov_len == packet.data())
            last->iov_len += packet.size();
        else
            run.ranges[run.rangeCount++] = {const_cast<uint8_t*>(packet.data()), packet.size()};
        // ReadLocked has already moved the reader on, so the packet just read is next - 1.
        run.sequences[run.count] = reader.next - 1;
        run.sizes[run.count++] = packet.size();
        run.bytes += packet.size();
        run.fixedPages = run.fixedPages && packet.FixedPages();
    }
}

PacketPtr PacketRing::SentUpTo(Reader& reader, const Run& run, size_t sent, size_t& offset) const
{
    offset = 0;
    if (run.count == 0)
        return nullptr;
    reader.waitKeyAfter = -1;
    for (size_t i = 0; i < run.count; ++i) {
        // With sizes 100 and 200 and 150 bytes sent, 50 remain at the second packet: it is
        // returned with offset 50 and the reader stands behind it. If exactly 100 went out,
        // nothing of the second was sent, so the reader is set back to it and no packet is held.
        if (sent < run.sizes[i]) {
            reader.next = run.sequences[i] + (sent > 0 ? 1 : 0);
            if (sent == 0)
                return nullptr;
            offset = sent;
            std::lock_guard lock(m_lock);
            return m_slots[size_t(run.sequences[i]) % m_slots.size()];
        }
        sent -= run.sizes[i];
    }
    reader.next = run.sequences[run.count - 1] + 1;
    return nullptr;
}

const PacketPtr* PacketRing::ReadLocked(Reader& reader) const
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

    // With 8 slots and newest 20, a reader at 16 counts as lagging and jumps to a key at 18.
    // Without a newer key it reads on from 16, because 13 is the oldest still held; at 12 it waits
    // for a key after 20. A position below oldest is at least a whole ring behind, so it is caught
    // here.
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
    return &m_slots[size_t(reader.next++) % m_slots.size()];
}

void PacketRing::Follow(const PacketRing& source, PacketWriter* copyInto)
{
    std::scoped_lock lock(m_lock, source.m_lock);
    const size_t count = m_slots.size();
    // With 8 slots, own newest 3 and source newest 20, only 13 to 20 are taken; 4 to 12 are
    // already overwritten in the source.
    for (int64_t seq = std::max(m_newest + 1, source.m_newest - int64_t(count) + 1); seq <= source.m_newest; ++seq) {
        const PacketPtr& packet = source.m_slots[size_t(seq) % count];
        // The new pointer has its own count, and its deleter keeps a copy of the source's pointer
        // alive until the follower's last reference goes.
        m_slots[size_t(seq) % count] = copyInto ? copyInto->Make(packet->data(), packet->size())
                                                : PacketPtr(packet.get(), [held = packet](const Packet*) {});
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
