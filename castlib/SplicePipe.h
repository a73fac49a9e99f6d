#pragma once
// Sends bytes to a socket without copying them for it: their pages are lent
// to a pipe (vmsplice) and moved on to the socket (splice), so that the
// socket's buffers hold the very pages the bytes lie in. A sender that
// gives the same bytes to many viewers then has the kernel neither
// allocate nor fill pages for each of them.
//
// The kernel keeps the pages until the peer has read them, which may be
// long after the send and after the memory was given back: lend only bytes
// that are never written again and whose memory is never used again
// (Packet::FixedPages). The socket must be non-blocking, and the calling
// thread must hold SIGPIPE blocked: splice has no MSG_NOSIGNAL (a closed
// peer's signal is taken back). One thread's object; its pipe is empty
// between calls.

#include "sys/UniqueFd.h"

#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

namespace castlib {

class SplicePipe {
public:
    SplicePipe();  // Valid() is false when the pipe could not be made

    bool Valid() const { return m_read && m_write && m_discard; }
    // Blocks SIGPIPE in the calling thread, as Send needs.
    static void BlockPipeSignal();

    // As SendGathered (NetUtil.h): one non-blocking send of the ranges'
    // bytes, of which the pipe may take fewer than `total` at a time (then
    // the result is short and full false). Sends them by sendmsg when the
    // pages cannot be lent.
    ssize_t Send(int socket, const iovec* ranges, size_t count, size_t total, bool& full);

private:
    static constexpr int kPipeBytes = 256 * 1024;  // a run of packets (PacketRing::Run) in one go

    tarvo::sys::UniqueFd m_read, m_write;
    tarvo::sys::UniqueFd m_discard;  // /dev/null: takes what a full socket left in the pipe
};

}  // namespace castlib
