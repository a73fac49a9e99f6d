#pragma once
// A ring of the newest packets of one source, written by the source thread
// and read by any number of viewer threads at their own pace.
//
// Packets are reference-counted and immutable once written: a reader holds
// its packet while it sends it, so the writer never overwrites bytes that a
// reader is sending; it only drops the ring's reference. The lock guards the
// slot table and the sequence numbers only and is never held during I/O.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace castlib {

using PacketPtr = std::shared_ptr<const std::vector<uint8_t>>;

class PacketRing {
public:
    // One reader's position. Owned by the reader's thread.
    struct Reader {
        int64_t next = -1;       // sequence number to read next; -1: not started
        int64_t waitKeyAfter = -1;  // >= 0: resume only at a key packet after this sequence
    };

    // startAtKey: readers start (and resynchronise) at key packets only;
    // otherwise at the newest packet.
    PacketRing(size_t slotCount, bool startAtKey);

    // Source thread only.
    void Write(PacketPtr packet, bool key);

    // The next packet for the reader, or null when there is none yet. A new
    // reader starts at the newest key packet still in the ring (newest
    // packet for a ring without keys). A reader more than half the ring
    // behind jumps forward to a key packet that is ahead of it and still in
    // the ring; when there is none it waits for the next key packet.
    PacketPtr Read(Reader& reader) const;
    // As Read, up to max packets appended to out under one lock; how many.
    size_t ReadMany(Reader& reader, std::deque<PacketPtr>& out, size_t max) const;

    // Brings this ring up to date with source, a ring of as many slots and
    // the same start rule: its packets written since the last call, its
    // newest and key positions, under one take of its lock. A thread that
    // serves many readers of a shared ring reads its own follower instead,
    // so that the readers take no lock that other threads take and touch no
    // reference count that other threads touch: the follower's references
    // are counted apart (each holds one of the source's) to the same bytes.
    // Only one thread follows into a ring.
    void Follow(const PacketRing& source);

    // Sequence number of the newest packet; -1 before the first.
    int64_t NewestSequence() const;
    size_t SlotCount() const { return m_slots.size(); }
    bool StartsAtKey() const { return m_startAtKey; }

private:
    PacketPtr ReadLocked(Reader& reader) const;  // caller holds m_lock

    mutable std::mutex m_lock;
    std::vector<PacketPtr> m_slots;
    bool m_startAtKey;
    int64_t m_newest = -1;  // sequence number of the newest packet
    int64_t m_key = -1;     // sequence number of the newest key packet
};

}  // namespace castlib
