#pragma once
// The packets on their way to one viewer socket: what a short send left
// over, queued texts, then whatever a ring has next for the outlet's reader.
// Sends never block; what the socket does not take stays here (at most the
// packet cut in the middle and the queued texts) while the ring itself is
// the rest of the backlog, so a viewer that falls behind is resynchronised
// by the ring's lag rule.
//
// Not thread-safe: its owner serialises every call (CRTSPClient's output
// lock). The ring packets are sent from the ring given to Flush, which the
// calling thread alone writes (its follower, PacketRing::Gather); only the
// packet cut in the middle is held here.

#include "castlib/PacketRing.h"

#include <cstdint>
#include <deque>

namespace castlib {

class SplicePipe;

class PacketOutlet {
public:
    enum Result {
        kDrained,  // everything due has gone out
        kBlocked,  // the socket is full; the rest waits here and in the ring
        kFailed,   // the connection is broken
    };

    // Forgets the pending packets and starts the reader afresh.
    void Reset();
    // The reader starts after the given sequence number (of the ring's
    // newest packet, or -1) instead of at the ring's own start.
    void StartAfter(int64_t sequence) { m_reader.next = sequence + 1; }
    // A packet (e.g. an RTSP answer) sent after the pending ones and before
    // further ring packets.
    void Queue(PacketPtr packet) { m_held.push_back(std::move(packet)); }
    // Sends what is pending, then the ring's next packets, each run of them
    // in one gathered send, until the socket is full or nothing is left.
    // sentBytes grows by what went out. With a pipe, runs of packets with
    // FixedPages go out through it (SplicePipe: the socket must be
    // non-blocking).
    Result Flush(int fd, const PacketRing& ring, uint64_t& sentBytes, SplicePipe* pipe = nullptr);
    // Sends only what is pending (the packet cut in the middle, the queued
    // texts): for a thread other than the ring's.
    Result FlushHeld(int fd, uint64_t& sentBytes);

private:
    PacketRing::Reader m_reader;
    std::deque<PacketPtr> m_held;  // the packet cut in the middle (first), the queued texts
    size_t m_offset = 0;           // bytes of m_held.front() already sent
};

}  // namespace castlib
