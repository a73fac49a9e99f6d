#pragma once
// TCP client socket with optional TLS.
//
// One object carries one outgoing connection and is used by one thread at a
// time; it starts no thread. Every call blocks the caller, bounded by the
// object's time-outs (milliseconds). Results are 1 for success and 0 for
// failure unless a declaration says otherwise; nothing is logged or thrown.
//
// TLS connections come from one process-wide client context created by
// InitSSL(). It verifies the peer's chain against the system's trusted roots
// (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply) and,
// for objects created by host name, checks that the certificate names that
// host. No call ever raises SIGPIPE.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "wirelib/WirelibExport.h"

struct addrinfo;
struct sockaddr;
struct ssl_st;
struct ssl_ctx_st;

class WIRELIB_API CVQWirelib {
public:
    // tls nonzero: connect, send and receive go through TLS.
    explicit CVQWirelib(int tls = 0);
    // Closes the socket, frees the TLS connection and the address list.
    ~CVQWirelib();
    CVQWirelib(const CVQWirelib&) = delete;
    CVQWirelib& operator=(const CVQWirelib&) = delete;

    // Creates the shared TLS client context once. 1 when it exists
    // afterwards. Called at process start, before any TLS object exists.
    static int InitSSL();
    // Frees the shared context. Called at process end, after the last TLS
    // object is gone.
    static void CloseSSL();

    // Resolves host (name or numeric address) and port, stores the
    // time-outs, creates a TCP socket for the first resolved address (or
    // adopts `sock` when it is not -1) and applies the send and receive
    // time-outs. With TLS, also prepares the TLS connection, named for
    // `host` (SNI and certificate name check). 0 when resolution, the
    // socket, an option or the TLS object fails; only a failed option
    // closes the socket.
    int Create(const char* host, long port, unsigned long connectTimeoutMs,
               unsigned long sendTimeoutMs, unsigned long recvTimeoutMs, int sock = -1);
    // As above for a socket of `family`, resolving nothing; goes with
    // Connect(addr, len). A TLS connection made this way checks the chain
    // only, as there is no host name to check.
    int Create(int family, unsigned long connectTimeoutMs, unsigned long sendTimeoutMs,
               unsigned long recvTimeoutMs, int sock = -1);

    // The list resolved by Create by host (null before); owned by the object.
    addrinfo* getAddrInfo() const { return m_pAddrInfo; }

    // Connects to the first resolved address / to `addr`. The TCP connect
    // and, with TLS, the handshake complete within the connect time-out.
    // On success the socket is blocking; a failed plain connect leaves it
    // non-blocking.
    int Connect();
    int Connect(const sockaddr* addr, int len);

    // Starts a plain connect to the first resolved address on a socket the
    // caller made non-blocking; 1 when it completed or is in progress.
    // 0 at once for TLS objects.
    int UnBlockConnect();

    // TLS on the connected plain socket of this object: the handshake runs
    // within the connect time-out and checks the certificate against
    // `host`. From then on the object is a TLS object: send and receive go
    // through TLS, and after a failed handshake they fail.
    int StartTls(const char* host);

    // Waits up to waitMs (negative: no limit) for the socket to become
    // readable / writable. >0 ready, 0 time-out, -1 error or no socket.
    // SelectRead also reports ready while TLS holds decrypted bytes.
    int SelectRead(int waitMs);
    int SelectWrite(int waitMs);

    // One send (one TLS write); 1 only when all `count` bytes went in it.
    int Send(const char* data, int count);
    // Sends all bytes, waiting up to waitMs for writability before each
    // step. A count of 0 gives 1.
    int SendFull(const char* data, int count, int waitMs);
    // Sends `count` bytes read from `file` in pieces of up to 4096 bytes.
    // 0 when the file ends early or a piece does not go out.
    int SendFullFile(FILE* file, long count, int waitMs);

    // One receive of up to `size` bytes. 1 with count = bytes (0: peer
    // closed); 0 on error or time-out. Without a socket: 0 with count -1.
    int Recv(char* buf, int size, int& count);
    // Receives exactly `count` bytes. Returns count when all arrived; 0 on
    // the receive time-out or when the peer closed first; -1 on another
    // error. Bytes of an incomplete read stay in buf.
    long RecvFull(char* buf, int count);

    // Reads an HTTP header one byte at a time up to and including its blank
    // line, so no body byte is consumed; buf stays zero-terminated. 1 when
    // the blank line arrived or the peer closed (buf then holds what came);
    // 0 on an error, the receive time-out, or size - 1 bytes without the
    // blank line. `count` is the number of header bytes.
    int RecvHttpHeader(char* buf, int size, int& count);
    // Zeroes buf, reads the header, then the body announced by
    // "Content-length:" or "Content-Length:" (the decimal number after any
    // spaces and tabs). 1 with the header alone when there is no such field,
    // 1 with header plus body when the body arrived whole. 0 when the header
    // fails, the length is not a number (a sign included) or overflows, header and
    // body would not leave room for a terminating zero (body left unread),
    // or the body was cut short (count then stays the header length).
    int RecvFullHttp(char* buf, int size, int& count);
    // Reads one byte at a time, starting `count` bytes into buf (callers
    // pass 0), until the closing tag of the first element after "<?xml" has
    // arrived. The closing tag is built from the opening tag's whole text,
    // so an opening tag with attributes never matches. 0 on any receive
    // failure, an opening tag over 97 characters, or size - 1 bytes
    // without the closing tag.
    int RecvFullXML(char* buf, int size, int& count);

    // 1 switches the socket to non-blocking, 0 back. 0 only when the switch
    // fails; 1 without a socket.
    int SetNoBlock(int noBlock);
    // TCP_NODELAY. 0 only when the option fails; 1 without a socket.
    int SetNoDelay(int noDelay);
    // Socket buffer sizes in bytes when a socket exists; always 1.
    int SetSendBuff(int bytes);
    int SetRecvBuff(int bytes);
    // Stores the time-out and applies it to the socket; 0 when applying
    // fails or there is no socket.
    int SetSendTimeOut(unsigned long timeoutMs);
    int SetRecvTimeOut(unsigned long timeoutMs);

    // Closes the socket and the TLS connection (no closing alert is sent);
    // keeps the address list. Always 1.
    int Close();

    // The one call another thread may make while the owner uses the
    // object: shuts the socket down both ways, so that a connect, wait,
    // send or receive in progress ends at once, and makes every later
    // Create fail. Close() still frees the socket.
    void Interrupt();
    // The other: shuts the receiving side down, so that a wait for input
    // or a receive in progress ends at once as at the peer's close; sends
    // still go out.
    void InterruptReceive();

private:
    // The mail sender chooses plain or TLS per mail on its embedded socket.
    friend class SmtpSocket;

    int CreateSocket(int family, const char* tlsHost, int sock);
    int MakeTls(const char* host);
    int ConnectTo(const sockaddr* addr, int len);
    int TlsHandshake(int64_t deadlineMs);
    int RawSend(const char* data, int count);
    int RawRecv(char* buf, int size);
    int Wait(short events, int waitMs);

    int m_hSocket;            // -1: none; set and closed under m_socketLock
    std::mutex m_socketLock;  // m_hSocket against Interrupt() from another thread
    std::atomic<bool> m_interrupted{false};
    int32_t m_nConnectTimeOut;  // ms
    uint32_t m_nSendTimeOut;    // ms, as given to SO_SNDTIMEO
    uint32_t m_nRecvTimeOut;    // ms, as given to SO_RCVTIMEO
    uint32_t m_nNoBlock;        // last value given to SetNoBlock
    int32_t m_nNoDelay;         // last value given to TCP_NODELAY
    addrinfo* m_pAddrInfo;      // owned; only the first entry is used
    ssl_st* m_pSsl;             // owned TLS connection, or null
    int32_t m_bSsl;             // nonzero: traffic goes through m_pSsl

    static ssl_ctx_st* m_pSslCtx;  // shared TLS client context
};
