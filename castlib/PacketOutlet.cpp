#include "castlib/PacketOutlet.h"

#include <cerrno>
#include <sys/socket.h>

namespace castlib {

namespace {

// One non-blocking gathered send: the bytes sent, 0 when the socket is
// full, -1 when the connection is broken.
ssize_t SendRanges(int fd, iovec* ranges, size_t count)
{
    msghdr msg{};
    msg.msg_iov = ranges;
    msg.msg_iovlen = count;
    for (;;) {
        const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return n > 0 ? n : -1;
    }
}

}  // namespace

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
        const ssize_t n = SendRanges(fd, ranges, count);
        if (n < 0)
            return kFailed;
        sentBytes += uint64_t(n);
        auto left = size_t(n);
        while (!m_held.empty() && left >= m_held.front()->size() - m_offset) {
            left -= m_held.front()->size() - m_offset;
            m_held.pop_front();
            m_offset = 0;
        }
        m_offset += left;
        // A short send means the socket is full.
        if (size_t(n) < total)
            return kBlocked;
    }
    return kDrained;
}

PacketOutlet::Result PacketOutlet::Flush(int fd, const PacketRing& ring, uint64_t& sentBytes)
{
    if (const Result held = FlushHeld(fd, sentBytes); held != kDrained)
        return held;
    PacketRing::Run run;
    for (;;) {
        ring.Gather(m_reader, run);
        if (run.count == 0)
            return kDrained;
        const ssize_t n = SendRanges(fd, run.ranges, run.rangeCount);
        if (n < 0)
            return kFailed;
        sentBytes += uint64_t(n);
        if (PacketPtr cut = ring.SentUpTo(m_reader, run, size_t(n), m_offset))
            m_held.push_back(std::move(cut));
        if (size_t(n) < run.bytes)
            return kBlocked;
    }
}

}  // namespace castlib
