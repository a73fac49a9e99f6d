#pragma once
// The device search engine: finds the maker's devices on the local networks
// by sending one SearchRequest from every local IPv4 address the settings
// allow and handing over the replies that come back.
//
// Threads: the engine runs two of its own from construction to Stop.
// - The receive thread waits with poll() (waking at least once a second) on
//   the search sockets and only copies each datagram with its source address
//   into a queue of fixed size. When the queue is full, datagrams are read
//   and dropped; the drops are counted and logged, so a flood of datagrams
//   costs no memory.
// - The search thread opens the sockets and sends the requests when asked
//   (Search), judges the queued datagrams (ReadSearchReply) and calls the
//   callback: with each accepted reply, and with null after each second in
//   which no datagram arrived, so a caller can collect what it left behind.
//
// Sockets: one UDP socket per allowed local address, with SO_BROADCAST,
// bound to that address with port 0 and a receive buffer raised as far as
// the system allows. Every Search opens sockets for new addresses and closes
// those of addresses that went away or whose socket failed.
//
// Stop is a promise: when it returns, both threads have ended and the
// callback is not called any more. The destructor stops.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "discovery/DiscoverySettings.h"
#include "discovery/SearchDatagrams.h"
#include "sys/UniqueFd.h"

namespace tarvo::discovery {

class DeviceSearch {
public:
    struct Options {
        DiscoverySettings settings;
        ReplyKinds kinds = ReplyKinds::RepliesAndOutcomes;
        std::size_t queueCapacity = 4096;  // datagrams waiting to be judged
    };

    // Called on the search thread, one call at a time, never after Stop has
    // returned. `reply` is valid during the call only; null after an idle
    // second. The callback must not throw and must not call Stop or destroy
    // the engine; it may call Search.
    using Callback = std::function<void(const SearchReply* reply)>;

    // Starts both threads; sockets are opened by the first Search. Throws
    // std::system_error when a thread or the wake-up handle cannot be made.
    DeviceSearch(Options options, Callback callback);
    ~DeviceSearch();
    DeviceSearch(const DeviceSearch&) = delete;
    DeviceSearch& operator=(const DeviceSearch&) = delete;

    // Asks the search thread to refresh the sockets and send one request from
    // each, 50 ms apart; a round still sending starts over. Returns at once.
    // Any thread.
    void Search();

    // Ends both threads and closes the sockets. Any thread but the search
    // thread; a second call does nothing.
    void Stop();

    // True on the search thread (inside the callback).
    bool OnSearchThread() const;

    // Datagrams read and dropped because the queue was full.
    std::uint64_t DroppedDatagrams() const { return m_dropped.load(); }

    // Bytes the engine asks for as each socket's receive buffer.
    static constexpr int kReceiveBufferBytes = 4 << 20;
    // Pause between the requests of one round.
    static constexpr std::chrono::milliseconds kRequestSpacing{50};
    // Longest wait of the receive thread; an idle wait reports null.
    static constexpr int kWakeUpMs = 1000;

private:
    struct SearchSocket;
    // One received datagram: its first bytes, its full length and source.
    struct Pending {
        SearchReply bytes;
        std::size_t length = 0;
        std::uint32_t source = 0;  // host byte order
    };
    using SocketList = std::vector<std::shared_ptr<SearchSocket>>;

    void ReceiveLoop();
    void Drain(SearchSocket& socket);
    void SearchLoop();
    SocketList OpenSockets();
    void SendRequest(const SearchSocket& socket) const;
    bool DeliverPending();
    void ReportDrops(bool now);
    void Raise(bool DeviceSearch::*flag);

    const Options m_options;
    const Callback m_callback;
    tarvo::sys::UniqueFd m_wakeFd;  // eventfd: wakes the receive thread for Stop and new sockets

    mutable std::mutex m_socketsLock;  // guards m_sockets
    SocketList m_sockets;
    std::atomic<unsigned> m_socketsVersion{0};  // changed with every new socket list

    // Single-producer, single-consumer ring: the receive thread fills slots
    // from m_tail, the search thread takes them from m_head.
    std::vector<Pending> m_ring;
    std::atomic<std::size_t> m_head{0};
    std::atomic<std::size_t> m_tail{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::uint64_t m_droppedLogged = 0;  // search thread only
    std::chrono::steady_clock::time_point m_lastDropLog{};

    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;  // guards the flags below; m_wake signals them
    std::condition_variable m_wake;
    bool m_searchRequested = false;
    bool m_datagramsReady = false;
    bool m_idle = false;

    std::thread m_receiveThread;
    std::thread m_searchThread;
    std::once_flag m_stopOnce;
};

}  // namespace tarvo::discovery
