/*
 * Carries one TCP connection, plain or TLS, from name lookup to close. Create resolves the host,
 * opens or adopts the socket and, for TLS, attaches an SSL object through a custom BIO. ConnectTo
 * then runs the connect and the handshake non-blocking against one deadline and puts the socket
 * back to blocking. From there the sending and receiving methods go through RawSend and RawRecv,
 * which pick the path by m_bSsl and give -1 on failure, so the HTTP and XML readers work the same
 * over both. InitSSL has to run before Create on a TLS object, because the context and the BIO
 * method are shared by the whole process.
 */
#include "wirelib/CVQWirelib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

ssl_ctx_st* CVQWirelib::m_pSslCtx = nullptr;

namespace {

// BIO over a socket descriptor that sends with MSG_NOSIGNAL (no SIGPIPE) and
// reports EAGAIN as "retry", so that OpenSSL surfaces the socket's send and
// receive time-outs, and a non-blocking handshake can wait with poll().
// Created by InitSSL, freed by CloseSSL.
BIO_METHOD* g_socketBio = nullptr;

// MakeTls stores the descriptor number itself in the BIO's data pointer, so there is nothing to
// allocate or free for it.
int SocketOf(BIO* bio)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

bool WouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

int BioWrite(BIO* bio, const char* data, int len)
{
    // Flags left from an earlier call would make OpenSSL take a hard error for a retry, so they
    // are cleared before each attempt.
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        n = send(SocketOf(bio), data, static_cast<size_t>(len), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // errno must still be that of send() here. With the retry flag set, SSL_get_error gives
    // SSL_ERROR_WANT_WRITE, which TlsHandshake waits on and RawSend turns into EAGAIN.
    if (n < 0 && WouldBlock(errno))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* buf, int len)
{
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do {
        n = recv(SocketOf(bio), buf, static_cast<size_t>(len), 0);
    } while (n < 0 && errno == EINTR);
    // The read counterpart: the flag becomes SSL_ERROR_WANT_READ, which is how an expired
    // SO_RCVTIMEO reaches RawRecv as a time-out instead of a broken connection.
    if (n < 0 && WouldBlock(errno))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long BioCtrl(BIO*, int cmd, long, void*)
{
    // OpenSSL flushes the BIO during the handshake and takes a result of 0 or less as failure.
    // Nothing is buffered here, so a flush succeeds at once.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio)
{
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

int64_t NowMs()
{
    using namespace std::chrono;
    // The steady clock keeps deadlines right when the system time is changed during a wait.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Deadline `timeoutMs` from now; -1 (none) for a negative time-out.
int64_t DeadlineAfter(int32_t timeoutMs)
{
    return timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
}

// Milliseconds left until the deadline for poll(): -1 without deadline.
int MsLeft(int64_t deadlineMs)
{
    if (deadlineMs < 0)
        return -1;
    // A deadline already passed gives 0, so poll() still checks the socket once without waiting.
    // The upper bound keeps the 64-bit difference within poll()'s int.
    return static_cast<int>(std::clamp<int64_t>(deadlineMs - NowMs(), 0, INT_MAX));
}

bool IsNumericAddress(const char* host)
{
    // Sized for an IPv6 address, which also holds the 4 bytes of an IPv4 one. The parsed bytes are
    // dropped; only the success of the parse counts.
    unsigned char addr[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
}

bool SetTimeOption(int sock, int option, uint32_t ms)
{
    // Splits milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. 0 ms
    // gives a zero timeval, which the socket options take as no time-out at all.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// A peer that sends a stream in small writes with Nagle's algorithm on (as
// cameras streaming RTP over their RTSP connection do) holds each small
// write until the last is acknowledged; a delayed acknowledgement (up to
// 40 ms on Linux) would hold the tail of a picture that long. So every
// read acknowledges at once. The kernel leaves that mode on its own, so
// each read asks again.
void AckAtOnce(int fd)
{
    // The result is ignored on purpose of speed only: without this mode the data still arrives,
    // just later.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace

CVQWirelib::CVQWirelib(int tls)
    : m_hSocket(-1), m_nConnectTimeOut(0), m_nSendTimeOut(0), m_nRecvTimeOut(0), m_nNoBlock(0),
      m_nNoDelay(0), m_pAddrInfo(nullptr), m_pSsl(nullptr), m_bSsl(tls)
{
}

CVQWirelib::~CVQWirelib()
{
    // Close keeps the address list, so the list is freed separately afterwards.
    Close();
    if (m_pAddrInfo)
        freeaddrinfo(m_pAddrInfo);
}

int CVQWirelib::InitSSL()
{
    if (m_pSslCtx)
        return 1;
    if (OPENSSL_init_ssl(0, nullptr) != 1)
        return 0;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);

    // The method may already exist when an earlier call failed at the context below; it is then
    // used again.
    if (!g_socketBio) {
        g_socketBio = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "wirelib socket");
        if (!g_socketBio || BIO_meth_set_write(g_socketBio, BioWrite) != 1 ||
            BIO_meth_set_read(g_socketBio, BioRead) != 1 ||
            BIO_meth_set_ctrl(g_socketBio, BioCtrl) != 1 ||
            BIO_meth_set_create(g_socketBio, BioCreate) != 1) {
            // BIO_meth_free accepts null, so this covers both a failed allocation and a failed
            // setter. Resetting the pointer lets a later call start over.
            BIO_meth_free(g_socketBio);
            g_socketBio = nullptr;
            return 0;
        }
    }

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return 0;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A peer that closes without a closing alert ends the stream like a
    // close; the replies read here carry their own length.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        SSL_CTX_free(ctx);
        return 0;
    }
    // Stored only after every step worked, so a non-null m_pSslCtx means a fully configured
    // context. InitSSL and MakeTls both rely on that.
    m_pSslCtx = ctx;
    return 1;
}

void CVQWirelib::CloseSSL()
{
    // SSL objects hold their own reference to the context, but their BIOs point at the method
    // without one, so the method must outlive them. Both pointers go back to null, which lets
    // InitSSL build them again.
    SSL_CTX_free(m_pSslCtx);
    m_pSslCtx = nullptr;
    BIO_meth_free(g_socketBio);
    g_socketBio = nullptr;
}

int CVQWirelib::Create(const char* host, long port, unsigned long connectTimeoutMs,
                       unsigned long sendTimeoutMs, unsigned long recvTimeoutMs, int sock)
{
    // The connect time-out is kept signed. A value above 2147483647 turns negative here, and
    // DeadlineAfter reads a negative value as no deadline.
    m_nConnectTimeOut = static_cast<int32_t>(connectTimeoutMs);
    m_nSendTimeOut = static_cast<uint32_t>(sendTimeoutMs);
    m_nRecvTimeOut = static_cast<uint32_t>(recvTimeoutMs);
    if (!host)
        return 0;

    char service[32];
    // getaddrinfo takes the port as text, so 8080 is passed as "8080".
    snprintf(service, sizeof service, "%ld", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // The old list is replaced only once the new lookup has succeeded. After a failed lookup the
    // object still holds its earlier list and socket.
    if (getaddrinfo(host, service, &hints, &list) != 0 || !list)
        return 0;
    if (m_pAddrInfo)
        freeaddrinfo(m_pAddrInfo);
    m_pAddrInfo = list;

    // The socket takes the family of the first entry because Connect uses that same entry's
    // address; an IPv4 socket could not connect to an IPv6 address.
    return CreateSocket(list->ai_family, host, sock);
}

int CVQWirelib::Create(int family, unsigned long connectTimeoutMs, unsigned long sendTimeoutMs,
                       unsigned long recvTimeoutMs, int sock)
{
    m_nConnectTimeOut = static_cast<int32_t>(connectTimeoutMs);
    m_nSendTimeOut = static_cast<uint32_t>(sendTimeoutMs);
    m_nRecvTimeOut = static_cast<uint32_t>(recvTimeoutMs);
    return CreateSocket(family, nullptr, sock);
}

int CVQWirelib::CreateSocket(int family, const char* tlsHost, int sock)
{
    // A socket still held from an earlier Create is closed, never leaked.
    if (m_hSocket != -1 && m_hSocket != sock)
        Close();
    // The descriptor is created close-on-exec, so programs started by this process do not inherit
    // it. An adopted one keeps the flags it came with.
    if (sock == -1) {
        sock = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (sock == -1)
            return 0;
    }
    {
        // Testing the flag and storing the descriptor under one lock leaves no gap for
        // Interrupt(). Either it ran before, and the socket is closed here, adopted or not, or it
        // runs later and finds the descriptor to shut down.
        std::lock_guard lock(m_socketLock);
        if (m_interrupted) {
            close(sock);
            return 0;
        }
        m_hSocket = sock;
    }

    // The setters fail without a socket, so they can run only after m_hSocket is set.
    if (!SetSendTimeOut(m_nSendTimeOut) || !SetRecvTimeOut(m_nRecvTimeOut)) {
        Close();
        return 0;
    }
    if (!m_bSsl)
        return 1;
    return MakeTls(tlsHost);
}

int CVQWirelib::MakeTls(const char* host)
{
    // Close frees the SSL object, so one is found here only when the same socket is set up again.
    // SSL_clear then resets it for a new handshake.
    if (!m_pSsl) {
        if (!m_pSslCtx)
            return 0;
        m_pSsl = SSL_new(m_pSslCtx);
        if (!m_pSsl)
            return 0;
    } else if (SSL_clear(m_pSsl) != 1) {
        return 0;
    }

    if (host && *host) {
        // SNI carries names only, never a numeric address; SSL_set1_host
        // checks either kind against the certificate.
        if (!IsNumericAddress(host) && SSL_set_tlsext_host_name(m_pSsl, host) != 1)
            return 0;
        // From here the handshake itself fails on a certificate for another name. Without a host,
        // only the chain is verified.
        if (SSL_set1_host(m_pSsl, host) != 1)
            return 0;
    }

    BIO* bio = BIO_new(g_socketBio);
    if (!bio)
        return 0;
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(m_hSocket)));
    // The one BIO serves both directions, and the SSL object takes it over, so SSL_free releases
    // it too. The BIO never closes the descriptor; that stays with Close.
    SSL_set_bio(m_pSsl, bio, bio);
    return 1;
}

int CVQWirelib::Connect()
{
    if (!m_pAddrInfo)
        return 0;
    return ConnectTo(m_pAddrInfo->ai_addr, static_cast<int>(m_pAddrInfo->ai_addrlen));
}

int CVQWirelib::Connect(const sockaddr* addr, int len)
{
    return ConnectTo(addr, len);
}

int CVQWirelib::ConnectTo(const sockaddr* addr, int len)
{
    if (m_hSocket == -1 || !addr || len <= 0 || (m_bSsl && !m_pSsl))
        return 0;
    // One deadline covers both phases. With 5000 ms and a TCP connect that takes 1200 ms, the TLS
    // handshake has 3800 ms left.
    const int64_t deadline = DeadlineAfter(m_nConnectTimeOut);

    if (!SetNoBlock(1))
        return 0;
    // After EINTR the kernel goes on connecting in the background, just as after EINPROGRESS, so
    // both lead to the wait below.
    if (connect(m_hSocket, addr, static_cast<socklen_t>(len)) != 0 && errno != EINPROGRESS &&
        errno != EINTR)
        return 0;
    if (Wait(POLLOUT, MsLeft(deadline)) <= 0)
        return 0;
    // A refused or failed connect also makes the socket writable. Only SO_ERROR tells success from
    // failure.
    int err = 0;
    socklen_t errLen = sizeof err;
    if (getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0)
        return 0;

    if (m_bSsl)
        return TlsHandshake(deadline);
    return SetNoBlock(0);
}

int CVQWirelib::TlsHandshake(int64_t deadlineMs)
{
    // ConnectTo arrives with the socket non-blocking already, but StartTls arrives with a blocking
    // one, on which SSL_connect could outlast the deadline.
    if (!SetNoBlock(1))
        return 0;
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier
        // call could turn a plain retry into a failure.
        ERR_clear_error();
        const int r = SSL_connect(m_pSsl);
        if (r == 1)
            break;
        // A handshake step may need to read or to write whichever side is sending, so OpenSSL's
        // answer picks the event to wait for. Other results, a rejected certificate among them,
        // end the handshake.
        const int err = SSL_get_error(m_pSsl, r);
        short events = 0;
        if (err == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (err == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            return 0;
        if (Wait(events, MsLeft(deadlineMs)) <= 0)
            return 0;
    }
    // Back to blocking, so that later sends and receives wait in the kernel up to the socket's own
    // time-outs.
    return SetNoBlock(0);
}

int CVQWirelib::StartTls(const char* host)
{
    // These checks come before the switch to TLS, so a call refused here leaves the object plain.
    if (m_hSocket == -1 || !host || !*host)
        return 0;
    // From here on this object's traffic is TLS only: should the handshake
    // fail, later sends fail too instead of going out in the clear.
    m_bSsl = 1;
    if (!MakeTls(host))
        return 0;
    return TlsHandshake(DeadlineAfter(m_nConnectTimeOut));
}

int CVQWirelib::UnBlockConnect()
{
    if (m_bSsl || m_hSocket == -1 || !m_pAddrInfo)
        return 0;
    // Completion is left to the caller, who can wait for it with SelectWrite.
    if (connect(m_hSocket, m_pAddrInfo->ai_addr, m_pAddrInfo->ai_addrlen) == 0)
        return 1;
    return errno == EINPROGRESS || errno == EINTR || WouldBlock(errno) ? 1 : 0;
}

int CVQWirelib::Wait(short events, int waitMs)
{
    if (m_hSocket == -1)
        return -1;
    // The deadline is fixed once, so signals do not lengthen the wait: interrupted after 300 of
    // 1000 ms, poll() resumes with about 700.
    const int64_t deadline = waitMs < 0 ? -1 : NowMs() + waitMs;
    pollfd pfd{m_hSocket, events, 0};
    for (;;) {
        const int r = poll(&pfd, 1, MsLeft(deadline));
        // poll() also counts an error or hang-up as ready, whatever was asked for. The send or
        // receive that follows then reports it.
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

int CVQWirelib::SelectRead(int waitMs)
{
    // OpenSSL may have taken a whole record off the socket while the caller read only part of it.
    // poll() cannot see those bytes and could wait for input that is already here.
    if (m_bSsl && m_pSsl && SSL_pending(m_pSsl) > 0)
        return 1;
    return Wait(POLLIN, waitMs);
}

int CVQWirelib::SelectWrite(int waitMs)
{
    return Wait(POLLOUT, waitMs);
}

// Bytes written (> 0), or -1 with errno set (EAGAIN on the send time-out).
int CVQWirelib::RawSend(const char* data, int count)
{
    if (m_hSocket == -1)
        return -1;
    if (!m_bSsl) {
        ssize_t n;
        do {
            n = send(m_hSocket, data, static_cast<size_t>(count), MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return static_cast<int>(n);
    }
    if (!m_pSsl)
        return -1;
    ERR_clear_error();
    const int n = SSL_write(m_pSsl, data, count);
    if (n > 0)
        return n;
    const int err = SSL_get_error(m_pSsl, n);
    // Gives TLS failures the errno values of the plain path: EAGAIN for a time-out, the system's
    // own code for a socket error, and EPROTO for the rest. RecvFull depends on EAGAIN to
    // recognise a time-out.
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
        errno = EAGAIN;
    else if (err != SSL_ERROR_SYSCALL || errno == 0)
        errno = EPROTO;
    return -1;
}

// Bytes read (> 0), 0 when the peer closed, or -1 with errno set (EAGAIN on
// the receive time-out).
int CVQWirelib::RawRecv(char* buf, int size)
{
    if (m_hSocket == -1)
        return -1;
    if (!m_bSsl) {
        ssize_t n;
        do {
            n = recv(m_hSocket, buf, static_cast<size_t>(size), 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            AckAtOnce(m_hSocket);
        return static_cast<int>(n);
    }
    if (!m_pSsl)
        return -1;
    ERR_clear_error();
    const int n = SSL_read(m_pSsl, buf, size);
    if (n > 0) {
        AckAtOnce(m_hSocket);
        return n;
    }
    const int err = SSL_get_error(m_pSsl, n);
    if (err == SSL_ERROR_ZERO_RETURN)
        return 0;
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
        errno = EAGAIN;
    else if (err != SSL_ERROR_SYSCALL || errno == 0)
        errno = EPROTO;
    return -1;
}

int CVQWirelib::Send(const char* data, int count)
{
    if (m_hSocket == -1 || count < 0 || (count > 0 && !data))
        return 0;
    if (count == 0)
        return 1;
    return RawSend(data, count) == count ? 1 : 0;
}

int CVQWirelib::SendFull(const char* data, int count, int waitMs)
{
    if (count < 0 || (count > 0 && !data))
        return 0;
    int sent = 0;
    while (sent < count) {
        // waitMs applies to each step anew, so a slow peer that keeps taking a few bytes can
        // stretch the whole call well beyond it.
        if (Wait(POLLOUT, waitMs) <= 0)
            return 0;
        const int n = RawSend(data + sent, count - sent);
        if (n <= 0)
            return 0;
        sent += n;
    }
    return 1;
}

int CVQWirelib::SendFullFile(FILE* file, long count, int waitMs)
{
    if (count <= 0)
        return 1;
    if (!file)
        return 0;
    char piece[4096];
    while (count > 0) {
        // 10000 bytes go out as pieces of 4096, 4096 and 1808. fread may return less than asked,
        // so the count drops by what was actually read.
        const size_t want = static_cast<size_t>(std::min<long>(count, sizeof piece));
        const size_t got = fread(piece, 1, want, file);
        if (got == 0)
            return 0;
        if (!SendFull(piece, static_cast<int>(got), waitMs))
            return 0;
        count -= static_cast<long>(got);
    }
    return 1;
}

int CVQWirelib::Recv(char* buf, int size, int& count)
{
    if (m_hSocket == -1 || !buf || size < 0) {
        count = -1;
        return 0;
    }
    count = RawRecv(buf, size);
    return count >= 0 ? 1 : 0;
}

long CVQWirelib::RecvFull(char* buf, int count)
{
    if (!buf || count <= 0)
        return 0;
    int got = 0;
    while (got < count) {
        const int n = RawRecv(buf + got, count - got);
        // Both a time-out and a close by the peer come back as 0, other errors as -1. errno is
        // looked at only for a negative n, since a close does not set it.
        if (n <= 0)
            return n < 0 && WouldBlock(errno) ? 0 : n;
        got += n;
    }
    return count;
}

int CVQWirelib::RecvHttpHeader(char* buf, int size, int& count)
{
    count = 0;
    // Two bytes are the least that hold one header byte and the terminating zero.
    if (!buf || size < 2)
        return 0;
    buf[0] = '\0';
    while (count < size - 1) {
        const int n = RawRecv(buf + count, 1);
        if (n < 0)
            return 0;
        if (n == 0) {
            buf[count] = '\0';
            return 1;
        }
        ++count;
        buf[count] = '\0';
        // Only the last four bytes need comparing, as this runs after every byte. "HTTP/1.1 200
        // OK" with its line end and the blank line stops at count 19.
        if (count >= 4 && memcmp(buf + count - 4, "\r\n\r\n", 4) == 0)
            return 1;
    }
    return 0;
}

int CVQWirelib::RecvFullHttp(char* buf, int size, int& count)
{
    count = 0;
    if (!buf || size <= 0)
        return 0;
    // RecvFull adds no terminator, so the zeroes written here are what ends the text after the
    // body.
    memset(buf, 0, static_cast<size_t>(size));
    if (!RecvHttpHeader(buf, size, count))
        return 0;

    // The two spellings the devices use; the number follows after spaces
    // or tabs.
    static constexpr char kLower[] = "Content-length:";
    static constexpr char kUpper[] = "Content-Length:";
    const char* field = strstr(buf, kLower);
    if (!field)
        field = strstr(buf, kUpper);
    if (!field)
        return 1;

    // Both spellings have 15 characters, so the length of kLower is right for either match.
    const char* p = field + sizeof kLower - 1;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return 0;
    int64_t length = 0;
    // Checking after each digit keeps the 64-bit sum from overflowing: it is at most INT_MAX
    // before a step, and ten times that plus 9 still fits.
    for (; *p >= '0' && *p <= '9'; ++p) {
        length = length * 10 + (*p - '0');
        if (length > INT_MAX)
            return 0;
    }
    // Header, body and a terminating zero must fit the buffer.
    if (count + length + 1 > size)
        return 0;
    if (length == 0)
        return 1;
    // count grows only after the whole body is in, so a short body leaves it at the header length.
    if (RecvFull(buf + count, static_cast<int>(length)) != length)
        return 0;
    count += static_cast<int>(length);
    return 1;
}

// Works through three states: looking for "<?xml", then for the next '<', then collecting the
// opening tag up to its '>'. For <?xml version="1.0"?><a>1</a> the tag text is "a>", the closing
// text becomes "</a>" with closingLen 4, and reading stops at the byte that completes it.
int CVQWirelib::RecvFullXML(char* buf, int size, int& count)
{
    if (!buf || size <= 0 || count < 0 || count >= size)
        return 0;
    memset(buf + count, 0, static_cast<size_t>(size - count));

    static constexpr char kDecl[] = "<?xml";
    constexpr int kDeclLen = sizeof kDecl - 1;
    // Text of the first element's opening tag behind its '<', '>' included.
    constexpr int kTagMax = 97;
    char closing[2 + kTagMax + 1] = "</";
    int closingLen = 0;  // 0 until the opening tag is complete
    bool declSeen = false;
    int tagStart = -1;  // index of the first element's '<'

    while (count < size - 1) {
        if (RawRecv(buf + count, 1) != 1)
            return 0;
        ++count;
        const char c = buf[count - 1];
        if (!declSeen) {
            declSeen = count >= kDeclLen && memcmp(buf + count - kDeclLen, kDecl, kDeclLen) == 0;
        } else if (tagStart < 0) {
            if (c == '<')
                tagStart = count - 1;
        } else if (closingLen == 0) {
            const int tagLen = count - 1 - tagStart;
            // This limit also protects the copy below: closing has room for "</", 97 characters
            // and a zero.
            if (tagLen > kTagMax)
                return 0;
            if (c == '>') {
                memcpy(closing + 2, buf + tagStart + 1, static_cast<size_t>(tagLen));
                closingLen = 2 + tagLen;
            }
        } else if (count - tagStart >= closingLen &&
                   memcmp(buf + count - closingLen, closing, static_cast<size_t>(closingLen)) == 0) {
            return 1;
        }
    }
    return 0;
}

int CVQWirelib::SetNoBlock(int noBlock)
{
    if (m_hSocket == -1)
        return 1;
    m_nNoBlock = static_cast<uint32_t>(noBlock);
    const int flags = fcntl(m_hSocket, F_GETFL);
    if (flags == -1)
        return 0;
    // Changes only the one bit, so the descriptor's other status flags survive.
    const int wanted = noBlock ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(m_hSocket, F_SETFL, wanted) == 0 ? 1 : 0;
}

int CVQWirelib::SetNoDelay(int noDelay)
{
    if (m_hSocket == -1)
        return 1;
    m_nNoDelay = noDelay;
    return setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) == 0 ? 1 : 0;
}

int CVQWirelib::SetSendBuff(int bytes)
{
    // The result is ignored because the size is a request, which the kernel may round or cap.
    if (m_hSocket != -1)
        setsockopt(m_hSocket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    return 1;
}

int CVQWirelib::SetRecvBuff(int bytes)
{
    if (m_hSocket != -1)
        setsockopt(m_hSocket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    return 1;
}

int CVQWirelib::SetSendTimeOut(unsigned long timeoutMs)
{
    // Stored even without a socket, though the next Create replaces it with its own argument.
    m_nSendTimeOut = static_cast<uint32_t>(timeoutMs);
    return m_hSocket != -1 && SetTimeOption(m_hSocket, SO_SNDTIMEO, m_nSendTimeOut) ? 1 : 0;
}

int CVQWirelib::SetRecvTimeOut(unsigned long timeoutMs)
{
    m_nRecvTimeOut = static_cast<uint32_t>(timeoutMs);
    return m_hSocket != -1 && SetTimeOption(m_hSocket, SO_RCVTIMEO, m_nRecvTimeOut) ? 1 : 0;
}

int CVQWirelib::Close()
{
    // The TLS connection goes first and without a closing alert, so that
    // nothing can be written to a descriptor number already reused.
    if (m_pSsl) {
        SSL_free(m_pSsl);
        m_pSsl = nullptr;
    }
    if (m_hSocket != -1) {
        // Closing and setting -1 under the lock keeps Interrupt and InterruptReceive from shutting
        // down a descriptor number that already belongs to something else.
        std::lock_guard lock(m_socketLock);
        close(m_hSocket);
        m_hSocket = -1;
    }
    m_nNoBlock = 0;
    return 1;
}

void CVQWirelib::Interrupt()
{
    std::lock_guard lock(m_socketLock);
    // Set even when there is no socket, and not reset by Close, so a Create that is still
    // resolving its host fails once it reaches CreateSocket.
    m_interrupted = true;
    // Shut down rather than closed: the owner may be blocked on this descriptor, and a closed
    // number could be reused under it.
    if (m_hSocket != -1)
        shutdown(m_hSocket, SHUT_RDWR);
}

void CVQWirelib::InterruptReceive()
{
    // m_interrupted stays untouched, so the object can still be given a new connection with Create
    // afterwards.
    std::lock_guard lock(m_socketLock);
    if (m_hSocket != -1)
        shutdown(m_hSocket, SHUT_RD);
}
