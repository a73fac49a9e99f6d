/*
 * Sends one viewer's packets in order without losing its place when the socket takes only part of
 * them. Flush first finishes m_held through FlushHeld, then alternates between gathering a run
 * from the ring and sending it. A packet cut by a short send moves into m_held, and m_offset
 * records how much of it is gone, so the next call resumes at that byte.
 */
#include "castlib/PacketOutlet.h"

#include "castlib/NetUtil.h"
#include "castlib/SplicePipe.h"

namespace castlib {

void PacketOutlet::Reset()
{
    m_reader = {};
    m_held.clear();
    m_offset = 0;
}

PacketOutlet::Result PacketOutlet::FlushHeld(int fd, uint64_t& sentBytes)
{
    while (!m_held.empty()) {
        iovec ranges[PacketRing::Run::kMost];
        size_t count = 0, total = 0;
        for (const auto& p : m_held) {
            if (count == PacketRing::Run::kMost)
                break;
            const size_t skip = count == 0 ? m_offset : 0;
            ranges[count++] = {const_cast<uint8_t*>(p->data()) + skip, p->size() - skip};
            total += p->size() - skip;
        }
        bool full = false;
        const ssize_t n = SendGathered(fd, ranges, count, total, full);
        if (n < 0)
            return kFailed;
        sentBytes += uint64_t(n);
        auto left = size_t(n);
        // With packets of 1000 and 500 bytes, m_offset 300 and 900 bytes sent, the first packet's
        // last 700 go and it is popped; the other 200 become the second one's m_offset.
        while (!m_held.empty() && left >= m_held.front()->size() - m_offset) {
            left -= m_held.front()->size() - m_offset;
            m_held.pop_front();
            m_offset = 0;
        }
        m_offset += left;
        if (full)
            return kBlocked;
    }
    return kDrained;
}

PacketOutlet::Result PacketOutlet::Flush(int fd, const PacketRing& ring, uint64_t& sentBytes, SplicePipe* pipe)
{
    PacketRing::Run run;
    for (;;) {
        // First what a run cut in the middle (a full socket, a pipe that
        // took part of the run).
        if (const Result held = FlushHeld(fd, sentBytes); held != kDrained)
            return held;
        ring.Gather(m_reader, run);
        if (run.count == 0)
            return kDrained;
        bool full = false;
        const ssize_t n = pipe && run.fixedPages ? pipe->Send(fd, run.ranges, run.rangeCount, run.bytes, full)
                                                 : SendGathered(fd, run.ranges, run.rangeCount, run.bytes, full);
        if (n < 0)
            return kFailed;
        sentBytes += uint64_t(n);
        // m_held is empty here, so the cut packet becomes its front, which is the packet that
        // m_offset describes.
        if (PacketPtr cut = ring.SentUpTo(m_reader, run, size_t(n), m_offset))
            m_held.push_back(std::move(cut));
        if (full)
            return kBlocked;
        // Only this thread writes the ring: a run that ended before its
        // limit took everything there is.
        if (size_t(n) == run.bytes && run.count < PacketRing::Run::kMost)
            return kDrained;
    }
}

}  // namespace castlib
