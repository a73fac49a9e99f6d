#include "castlib/SplicePipe.h"

#include "castlib/NetUtil.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace castlib {

namespace {

sigset_t PipeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

void SplicePipe::BlockPipeSignal()
{
    const sigset_t set = PipeSignal();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SplicePipe::SplicePipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read.reset(ends[0]);
    m_write.reset(ends[1]);
    // A smaller pipe (the system's limit on pipe memory) only means more
    // sends for a long run.
    (void)fcntl(m_write.get(), F_SETPIPE_SZ, kPipeBytes);
    m_discard.reset(open("/dev/null", O_WRONLY | O_CLOEXEC));
}

ssize_t SplicePipe::Send(int socket, const iovec* ranges, size_t count, size_t total, bool& full)
{
    full = false;
    ssize_t lent;
    do
        lent = vmsplice(m_write.get(), ranges, count, SPLICE_F_NONBLOCK);
    while (lent < 0 && errno == EINTR);
    if (lent <= 0)
        return SendGathered(socket, ranges, count, total, full);

    size_t sent = 0;
    ssize_t broken = 0;
    while (sent < size_t(lent)) {
        const ssize_t n = splice(m_read.get(), nullptr, socket, nullptr, size_t(lent) - sent,
                                 SPLICE_F_NONBLOCK);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                broken = -1;
                // A closed peer raised SIGPIPE, blocked in this thread
                // (splice has no MSG_NOSIGNAL): taken back here.
                if (errno == EPIPE) {
                    const sigset_t set = PipeSignal();
                    const timespec now{};
                    (void)sigtimedwait(&set, nullptr, &now);
                }
            }
            break;
        }
    }
    // What the socket did not take leaves the pipe; the caller sends it
    // again later from its own memory.
    for (size_t left = size_t(lent) - sent; left > 0;) {
        const ssize_t n = splice(m_read.get(), nullptr, m_discard.get(), nullptr, left, SPLICE_F_NONBLOCK);
        if (n <= 0 && errno != EINTR) {
            // Never leave bytes behind for the next socket.
            m_read.reset();
            m_write.reset();
            break;
        }
        if (n > 0)
            left -= size_t(n);
    }
    if (broken < 0 && sent == 0)
        return -1;
    full = sent < size_t(lent);
    return ssize_t(sent);
}

}  // namespace castlib
