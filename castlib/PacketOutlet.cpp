#include "PacketOutlet.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

namespace castlib {

void PacketOutlet::Reset()
{
    m_reader = {};
    m_pending.clear();
    m_offset = 0;
}

PacketOutlet::Result PacketOutlet::Flush(int fd, const PacketRing& ring, uint64_t& sentBytes)
{
    for (;;) {
        if (m_pending.size() < kBatch)
            ring.ReadMany(m_reader, m_pending, kBatch - m_pending.size());
        if (m_pending.empty())
            return kDrained;
        iovec iov[kBatch];
        size_t count = 0, total = 0;
        for (const auto& p : m_pending) {
            if (count == kBatch)
                break;
            size_t skip = count == 0 ? m_offset : 0;
            iov[count++] = {const_cast<uint8_t*>(p->data()) + skip, p->size() - skip};
            total += p->size() - skip;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return kBlocked;
        if (n <= 0)
            return kFailed;
        sentBytes += uint64_t(n);
        auto left = size_t(n);
        while (!m_pending.empty() && left >= m_pending.front()->size() - m_offset) {
            left -= m_pending.front()->size() - m_offset;
            m_pending.pop_front();
            m_offset = 0;
        }
        m_offset += left;
        // A short send means the socket is full.
        if (size_t(n) < total)
            return kBlocked;
    }
}

}  // namespace castlib
