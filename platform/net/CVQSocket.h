#pragma once
// A TCP socket: either a listening socket that hands every accepted
// connection to an ITCPHandler on its own accept threads, or one connection
// with blocking sends and timed receives.
//
// A listening socket's accept threads: the thread that accepts a connection
// calls OnAccept for it. When the socket may run more threads than it keeps
// waiting, OnAccept may serve the connection to its end: while it does,
// another thread (started when none is left waiting) takes the next
// connection, and the thread waits for connections again afterwards. A
// connection then wakes one thread only, which serves it.
//
// Status calls give 0 for success and non-zero for failure; Recv, BlockRecv,
// Send and BlockSend give byte counts. One thread receives on a connection
// socket at a time; one other thread may send on it meanwhile (a stop
// message while a reader waits), and any thread may call Shutdown to wake a
// thread blocked on it. Close a socket before destroying it (the destructor
// closes it too).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

#include "net/ITCPHandler.h"

// The accept threads of a listening socket.
struct CVQAcceptThreads {
    // Threads kept waiting for connections (at least 1).
    int waiting = 1;
    // Most threads at once, those in OnAccept included (at least
    // `waiting`). At the limit, connections wait in the backlog until a
    // thread returns from OnAccept.
    int most = 1;
    // A thread beyond `waiting` that has waited this long for a
    // connection ends.
    int keepIdleMs = 30000;
};

class CVQSocket {
public:
    static constexpr int kTcp = 1;
    // Stall limit of BlockSend when its third argument is 0 or less.
    static constexpr int kDefaultStallMs = 10000;

    CVQSocket() = default;
    virtual ~CVQSocket();
    CVQSocket(const CVQSocket&) = delete;
    CVQSocket& operator=(const CVQSocket&) = delete;

    // Readies a fresh object for kTcp (1); any other type fails. Creates no
    // system socket: SetSocket adopts one, Listen opens one.
    int Create(int type);

    // Adopts an accepted socket handle; this object closes it from now on.
    int SetSocket(int handle);

    using AcceptThreads = CVQAcceptThreads;

    // Binds to address:port (dotted IPv4 text; empty or null for all local
    // addresses), listens with the given backlog and starts `threads.waiting`
    // accept threads, which call handler->OnAccept for every connection
    // (with more than one, several calls may run at once). context is kept
    // for the handler's owner and not used. 0 on success; on failure
    // nothing listens.
    int Listen(ITCPHandler* handler, void* context, int backlog, uint16_t port, const char* address,
               AcceptThreads threads = {});

    // Accept threads of a listening socket, all and those that wait for a
    // connection.
    size_t AcceptThreadCount();
    size_t WaitingAcceptThreadCount();

    // The port the socket listens on (useful after Listen with port 0); 0
    // when not listening.
    uint16_t LocalPort() const;

    // Connects to address:port (a host name or a numeric IPv4 or IPv6
    // address; every address the name resolves to is tried in turn) within
    // timeout_ms in all. Opens the system socket itself; a socket already
    // open is closed first. 0 when connected; otherwise non-zero with errno
    // set (ETIMEDOUT when the time ran out).
    int Connect(const char* address, uint16_t port, unsigned long timeout_ms);

    // Receives exactly length bytes, waiting up to timeout_ms in all (reserved
    // is not used). Gives the bytes received: fewer than length when the time
    // ran out (errno ETIMEDOUT), the peer closed the connection (errno 0) or a
    // receive failed (its errno); -1 when the socket is not open.
    int BlockRecv(void* buffer, unsigned long length, unsigned long timeout_ms, void* reserved);

    // Waits up to timeout_ms for data and receives at most size bytes.
    // > 0 bytes received; 0 time-out or closed by the peer; -1 error.
    int Recv(void* buffer, unsigned size, unsigned timeout_ms);

    // One send of at most length bytes (flags and the last argument are not
    // used); the bytes sent or -1.
    int Send(const void* data, int length, unsigned flags, int reserved);

    // Sends the whole length, waiting for room in the socket buffer up to
    // stall_ms at a time (kDefaultStallMs when 0 or less). Gives the bytes
    // sent: less than length when the peer closed or stalled too long.
    int BlockSend(const void* data, int length, int stall_ms);

    // Peer's dotted IPv4 address into a buffer of at least 16 bytes (128 by
    // convention) and its port. 0 on success.
    int GetPeerAddr(char* address, uint16_t& port) const;

    // Ends both directions without closing the handle: a thread blocked in a
    // call on this socket returns. On a listening socket: no connection is
    // accepted any more, the waiting accept threads end and those in
    // OnAccept end when it returns. Safe from any thread.
    void Shutdown();

    // Stops listening, waits for the accept threads to end (those in
    // OnAccept first return: the handler ends the connections they serve)
    // and closes the handle. Must not be called from an accept thread.
    void Close();

    int Handle() const { return m_handle; }

protected:
    // A new thread running AcceptLoop; throws std::system_error when none
    // can be started.
    virtual std::thread NewAcceptThread();

private:
    // One accept thread: waits until a connection comes (one waiting thread
    // is woken per connection), accepts it, then calls OnAccept.
    void AcceptLoop();
    // Starts one more accept thread, counted as waiting. Caller holds
    // m_acceptLock.
    bool StartAcceptThreadLocked();
    // After a connection was accepted: starts the thread that waits for the
    // next one. False when none could start and no other thread waits: the
    // connection is then refused, so that this thread goes on accepting
    // (with none accepting, connections would wait unanswered). The first
    // failure and the recovery are logged. Caller holds m_acceptLock.
    bool HandOnAcceptingLocked();
    // The calling accept thread leaves the pool. Caller holds m_acceptLock.
    void EndAcceptThreadLocked();
    // Joins the accept threads that have left the pool.
    void JoinEndedAcceptThreads();

    std::atomic<int> m_handle{-1};
    bool m_created = false;
    ITCPHandler* m_handler = nullptr;
    // Guards the members below it.
    std::mutex m_acceptLock;
    AcceptThreads m_acceptLimits;
    bool m_acceptClosing = false;
    int m_acceptRunning = 0;  // threads in m_acceptThreads
    int m_acceptWaiting = 0;  // of them, those waiting for a connection
    std::list<std::thread> m_acceptThreads;
    std::list<std::thread> m_endedAcceptThreads;  // left the pool, to be joined
    // Connections refused since a thread last failed to start; -1: none failed.
    int m_refusedForThreads = -1;
};
