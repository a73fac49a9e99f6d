/*
 * Gives the simulated devices one byte stream over a socket, plain or TLS, with time limits on
 * reading. Receive and Send hide which of the two is in use, and the other methods build on them.
 * Bytes read past a terminator wait in m_pending, which ReadUntil and ReadExactly empty before
 * they turn to the socket. AcceptTls therefore belongs before the first read: the handshake reads
 * the socket directly and would miss bytes held there.
 */
#include "sim/SimConnection.h"

#include <openssl/ssl.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace devsim {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll would take a negative time as waiting without end.
int MsLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// >0 readable, 0 time-out, <0 error.
int PollReadable(int fd, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, waitMs);
}

}  // namespace

// The TLS close message needs the socket, which is still open here: members are destroyed only
// after this body.
SimConnection::~SimConnection()
{
    if (m_ssl) {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
}

bool SimConnection::AcceptTls(ssl_ctx_st* context, int timeoutMs)
{
    // OpenSSL writes to the socket without MSG_NOSIGNAL, so a peer that has gone would raise
    // SIGPIPE and end the process. The signal stays blocked for this thread after the return.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL* ssl = SSL_new(context);
    if (!ssl)
        return false;
    SSL_set_fd(ssl, m_fd.get());
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The handshake's reads wait for the peer like any other read.
    for (int done; (done = SSL_accept(ssl)) != 1;) {
        if (SSL_get_error(ssl, done) != SSL_ERROR_WANT_READ || PollReadable(m_fd.get(), MsLeft(deadline)) <= 0) {
            // Frees only the TLS state; the descriptor still belongs to m_fd.
            SSL_free(ssl);
            return false;
        }
    }
    // Set only after a complete handshake, so after a failure the connection still counts as
    // plain.
    m_ssl = ssl;
    return true;
}

// Returns the number of bytes, 0 when nothing is available yet, and -1 on an error or when the
// peer has closed. A recv result of 0 means the end of the stream and so becomes -1.
long SimConnection::Receive(char* buffer, size_t size, int waitMs)
{
    // Bytes that OpenSSL has already decrypted no longer show on the socket; polling for them
    // could wait out the whole time although data is there.
    if (!m_ssl || SSL_pending(m_ssl) == 0) {
        const int ready = PollReadable(m_fd.get(), waitMs);
        if (ready <= 0)
            return ready == 0 ? 0 : -1;
    }
    if (!m_ssl) {
        const ssize_t n = ::recv(m_fd.get(), buffer, size, 0);
        return n > 0 ? long(n) : -1;
    }
    const int n = SSL_read(m_ssl, buffer, int(size));
    if (n > 0)
        return n;
    // Only part of a record came: wait for the rest on the next call.
    return SSL_get_error(m_ssl, n) == SSL_ERROR_WANT_READ ? 0 : -1;
}

long SimConnection::Send(const char* data, size_t size)
{
    if (m_ssl)
        return SSL_write(m_ssl, data, int(size));
    return long(::send(m_fd.get(), data, size, MSG_NOSIGNAL));
}

// Moves at most maxBytes to the end of out and leaves the rest for the next read. False means that
// nothing was held.
bool SimConnection::TakePending(std::string& out, size_t maxBytes)
{
    if (m_pending.empty())
        return false;
    const size_t take = std::min(m_pending.size(), maxBytes);
    out.append(m_pending, 0, take);
    m_pending.erase(0, take);
    return true;
}

// Appends to out up to and including the terminator. maxBytes counts only the bytes added here. On
// failure out keeps what has arrived.
bool SimConnection::ReadUntil(std::string_view terminator, size_t maxBytes, int timeoutMs,
                              std::string& out)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const size_t start = out.size();
    // The terminator may begin in what `out` held already.
    const size_t from = start - std::min(start, terminator.size() - 1);
    if (start > 0 && out.find(terminator, from) != std::string::npos)
        return true;
    char buffer[512];
    while (out.size() < start + maxBytes) {
        const size_t want = std::min(sizeof buffer, start + maxBytes - out.size());
        if (!TakePending(out, want)) {
            const long n = Receive(buffer, want, MsLeft(deadline));
            // A result of 0 before the deadline, as from a partial TLS record, leads to another
            // round.
            if (n < 0 || (n == 0 && MsLeft(deadline) == 0))
                return false;
            out.append(buffer, static_cast<size_t>(n));
        }
        const size_t at = out.find(terminator, from);
        if (at != std::string::npos) {
            // The surplus goes to the front, since m_pending may still hold bytes that come after
            // it.
            m_pending.insert(0, out, at + terminator.size());
            out.resize(at + terminator.size());
            return true;
        }
    }
    return false;
}

// Asks for no more than is missing, so it leaves no surplus. A count of 0 succeeds at once.
bool SimConnection::ReadExactly(size_t count, int timeoutMs, std::string& out)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const size_t end = out.size() + count;
    char buffer[512];
    while (out.size() < end) {
        if (TakePending(out, end - out.size()))
            continue;
        const long n = Receive(buffer, std::min(sizeof buffer, end - out.size()), MsLeft(deadline));
        if (n < 0 || (n == 0 && MsLeft(deadline) == 0))
            return false;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// Held or already decrypted bytes count as readable, though poll would not report them.
int SimConnection::WaitReadable(int timeoutMs)
{
    if (!m_pending.empty() || (m_ssl && SSL_pending(m_ssl) > 0))
        return 1;
    return PollReadable(m_fd.get(), timeoutMs);
}

// Throws away everything that arrives, held bytes included. True means the connection ended, false
// that the time ran out first.
bool SimConnection::WaitForClose(int timeoutMs)
{
    m_pending.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[256];
    for (;;) {
        const long n = Receive(buffer, sizeof buffer, MsLeft(deadline));
        if (n < 0)
            return true;
        if (n == 0 && MsLeft(deadline) == 0)
            return false;
    }
}

// True means the wait passed with the connection still up, false that it ended. A negative time
// waits until the peer closes and so returns false.
bool SimConnection::HoldSilent(int waitMs)
{
    if (waitMs < 0) {
        while (!WaitForClose(60000)) {
        }
        return false;
    }
    if (waitMs == 0)
        return true;
    // Only the end of the connection ends the wait early: bytes that arrive
    // stay for the device (a TLS client's hello among them).
    pollfd p{m_fd.get(), POLLRDHUP, 0};
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (int left; (left = MsLeft(deadline)) > 0;) {
        // An interrupted poll goes round again with the time that is left.
        const int ready = poll(&p, 1, left);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return false;
    }
    return true;
}

bool SimConnection::Write(std::string_view data, size_t chunkBytes, int pauseMs)
{
    // Ten bytes with chunkBytes 4 go out as 4, 4 and 2 with two pauses; 0 sends all in one piece.
    // The inner loop finishes a piece that the socket took only in part, without a pause.
    const size_t step = chunkBytes ? chunkBytes : data.size();
    for (size_t pos = 0; pos < data.size();) {
        if (pos > 0 && pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const size_t end = std::min(data.size(), pos + step);
        while (pos < end) {
            const long n = Send(data.data() + pos, end - pos);
            if (n <= 0)
                return false;
            pos += static_cast<size_t>(n);
        }
    }
    return true;
}

}  // namespace devsim
