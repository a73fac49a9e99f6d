#pragma once
// A ring of the newest packets of one source, written by the source thread
// and read by any number of viewer threads at their own pace.
//
// Packets are reference-counted and immutable once written: a reader holds
// its packet while it sends it, so the writer never overwrites bytes that a
// reader is sending; it only drops the ring's reference. The lock guards the
// slot table and the sequence numbers only and is never held during I/O.
//
// Packets that the source thread writes one after another lie one after
// another in memory (PacketWriter), so that a viewer's run of them goes out
// as one range of a gathered send.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/uio.h>
#include <vector>

namespace castlib {

// One packet's bytes, in a block of memory shared with its neighbours,
// which lives as long as any of them.
class Packet {
public:
    Packet(std::shared_ptr<const uint8_t[]> block, const uint8_t* data, size_t size, bool fixedPages = false)
        : m_block(std::move(block)), m_data(data), m_size(size), m_fixedPages(fixedPages)
    {
    }
    // A packet of its own (an RTSP answer, a test's packet).
    static std::shared_ptr<const Packet> Copy(std::string_view bytes);

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    // The bytes' memory pages are never written again, not even once the
    // block is given back (PacketWriter's blocks are unmapped, never
    // reused): their pages may be lent to sockets (SplicePipe).
    bool FixedPages() const { return m_fixedPages; }

private:
    std::shared_ptr<const uint8_t[]> m_block;
    const uint8_t* m_data;
    size_t m_size;
    bool m_fixedPages;
};

using PacketPtr = std::shared_ptr<const Packet>;

// Makes the packets of one writer, each right behind the one before in
// blocks of kBlockSize bytes, mapped for themselves and unmapped when their
// last packet goes (their packets have FixedPages). One thread's object.
class PacketWriter {
public:
    static constexpr size_t kBlockSize = 256 * 1024;

    PacketPtr Make(const uint8_t* data, size_t size);

private:
    std::shared_ptr<uint8_t[]> m_block;
    size_t m_used = kBlockSize;
};

class PacketRing {
public:
    // One reader's position. Owned by the reader's thread.
    struct Reader {
        int64_t next = -1;          // sequence number to read next; -1: not started
        int64_t waitKeyAfter = -1;  // >= 0: resume only at a key packet after this sequence
    };

    // A run of packets for one gathered send (Gather).
    struct Run {
        static constexpr size_t kMost = 64;  // packets in one run
        iovec ranges[kMost];                 // adjacent packets make one range
        size_t rangeCount = 0;
        int64_t sequences[kMost];  // of each packet, in order
        size_t sizes[kMost];
        size_t count = 0;
        size_t bytes = 0;
        bool fixedPages = false;  // every packet's (Packet::FixedPages)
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

    // As Read, the reader's next packets (up to Run::kMost) without taking
    // a reference to them: for the one thread that writes this ring by
    // Follow, whose packets stay until its next Follow. The reader moves on
    // past all of them; the caller sets it back to what it did not send
    // (SentUpTo).
    void Gather(Reader& reader, Run& run) const;
    // The reader after a send of `sent` bytes of the run: past every whole
    // packet sent; the packet cut in the middle, if any, is returned with
    // the bytes of it that went out in `offset` (the caller holds it until
    // it is finished), and the reader is past it too.
    PacketPtr SentUpTo(Reader& reader, const Run& run, size_t sent, size_t& offset) const;

    // Brings this ring up to date with source, a ring of as many slots and
    // the same start rule: its packets written since the last call, its
    // newest and key positions, under one take of its lock. A thread that
    // serves many readers of a shared ring reads its own follower instead,
    // so that the readers take no lock that other threads take and touch no
    // reference count that other threads touch: the follower's references
    // are counted apart (each holds one of the source's) to the same bytes.
    // Only one thread follows into a ring. With a writer, the new packets
    // are copied into its blocks instead: the follower's pages are its
    // thread's own (a sender that lends them to sockets then shares their
    // reference counts with no other sender).
    void Follow(const PacketRing& source, PacketWriter* copyInto = nullptr);

    // Sequence number of the newest packet; -1 before the first.
    int64_t NewestSequence() const;
    size_t SlotCount() const { return m_slots.size(); }
    bool StartsAtKey() const { return m_startAtKey; }

private:
    const PacketPtr* ReadLocked(Reader& reader) const;  // caller holds m_lock

    mutable std::mutex m_lock;
    std::vector<PacketPtr> m_slots;
    bool m_startAtKey;
    int64_t m_newest = -1;  // sequence number of the newest packet
    int64_t m_key = -1;     // sequence number of the newest key packet
};

}  // namespace castlib
