#include "discovery/DeviceSearch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "log/Log.h"
#include "net/LocalIPv4Addresses.h"
#include "sys/UniqueFd.h"

namespace tarvo::discovery {

// One search socket. Shared by the socket list and the receive thread's poll
// set, so a socket dropped by a search stays open until the receive thread
// has let go of it.
struct DeviceSearch::SearchSocket {
    tarvo::sys::UniqueFd fd;
    std::uint32_t address = 0;        // local address, host byte order
    std::atomic<bool> failed{false};  // a receive failed: replaced by the next search
};

namespace {

// A UDP socket bound to `address`:0 that may send broadcasts; -1 when any
// step fails.
tarvo::sys::UniqueFd OpenSearchSocket(std::uint32_t address)
{
    tarvo::sys::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return socket;
    const int fd = socket.get();
    const int on = 1;
    // The buffer holds a burst of replies while the receive thread is not
    // scheduled: beyond net.core.rmem_max when the process may, else up to it.
    const int bytes = DeviceSearch::kReceiveBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return tarvo::sys::UniqueFd();
    return socket;
}

}  // namespace

DeviceSearch::DeviceSearch(Options options, Callback callback)
    : m_options(std::move(options)), m_callback(std::move(callback)),
      m_ring(m_options.queueCapacity > 0 ? m_options.queueCapacity : 1)
{
    m_wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wakeFd)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    try {
        m_receiveThread = std::thread([this] { ReceiveLoop(); });
        m_searchThread = std::thread([this] { SearchLoop(); });
    } catch (...) {
        Stop();
        throw;
    }
}

DeviceSearch::~DeviceSearch()
{
    Stop();
}

void DeviceSearch::Search()
{
    Raise(&DeviceSearch::m_searchRequested);
}

void DeviceSearch::Stop()
{
    std::call_once(m_stopOnce, [this] {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        const std::uint64_t one = 1;
        if (m_wakeFd)
            (void)!::write(m_wakeFd.get(), &one, sizeof one);
        if (m_searchThread.joinable())
            m_searchThread.join();
        if (m_receiveThread.joinable())
            m_receiveThread.join();
        m_wakeFd.reset();
        std::lock_guard lock(m_socketsLock);
        m_sockets.clear();
    });
}

bool DeviceSearch::OnSearchThread() const
{
    return std::this_thread::get_id() == m_searchThread.get_id();
}

void DeviceSearch::Raise(bool DeviceSearch::*flag)
{
    {
        std::lock_guard lock(m_lock);
        this->*flag = true;
    }
    m_wake.notify_one();
}

// ---- receive thread --------------------------------------------------------

void DeviceSearch::ReceiveLoop()
{
    SocketList polled;
    std::vector<pollfd> fds;
    unsigned version = m_socketsVersion.load() - 1;  // forces the first build
    while (!m_stopping.load()) {
        if (version != m_socketsVersion.load()) {
            std::lock_guard lock(m_socketsLock);
            version = m_socketsVersion.load();
            polled.clear();
            for (const auto& socket : m_sockets) {
                if (!socket->failed.load())
                    polled.push_back(socket);
            }
            fds.assign(1, pollfd{m_wakeFd.get(), POLLIN, 0});
            for (const auto& socket : polled)
                fds.push_back(pollfd{socket->fd.get(), POLLIN, 0});
        }

        const int ready = ::poll(fds.data(), fds.size(), kWakeUpMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            Raise(&DeviceSearch::m_idle);
            if (ready < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(m_wakeFd.get(), &count, sizeof count);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN)
                Drain(*polled[i - 1]);
            if (fds[i].revents & (POLLERR | POLLNVAL))
                polled[i - 1]->failed = true;
            if (polled[i - 1]->failed.load())
                version = m_socketsVersion.load() - 1;  // leave it out of the poll set
        }
    }
}

// Reads what the socket holds (at most one ring's worth, so other sockets get
// their turn) into the ring. The search thread is woken at the first queued
// datagram and again every kWakeEvery, so a burst is handed over while it
// is still arriving.
void DeviceSearch::Drain(SearchSocket& socket)
{
    constexpr std::size_t kWakeEvery = 16;
    const std::size_t capacity = m_ring.size();
    Pending overflow;  // where datagrams go that the full ring cannot take
    std::size_t queued = 0;
    for (std::size_t n = 0; n < capacity; ++n) {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        const bool full = tail - m_head.load(std::memory_order_acquire) >= capacity;
        Pending& slot = full ? overflow : m_ring[tail % capacity];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC: the result is the datagram's full length, so a short one
        // is told from one cut to the slot.
        const ssize_t length = ::recvfrom(socket.fd.get(), &slot.bytes, sizeof slot.bytes, MSG_DONTWAIT | MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                socket.failed = true;
            break;
        }
        if (full) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        slot.length = static_cast<std::size_t>(length);
        slot.source = from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : 0;
        m_tail.store(tail + 1, std::memory_order_release);
        if (queued++ % kWakeEvery == 0)
            Raise(&DeviceSearch::m_datagramsReady);
    }
    if (queued > 0 && queued % kWakeEvery != 1)
        Raise(&DeviceSearch::m_datagramsReady);
}

// ---- search thread ---------------------------------------------------------

void DeviceSearch::SearchLoop()
{
    using Clock = std::chrono::steady_clock;
    SocketList round;  // sockets still to send from in this round
    std::size_t next = 0;
    Clock::time_point nextSendAt{};

    std::unique_lock lock(m_lock);
    while (!m_stopping.load()) {
        if (std::exchange(m_searchRequested, false)) {
            lock.unlock();
            round = OpenSockets();
            next = 0;
            nextSendAt = Clock::now();
            lock.lock();
            continue;
        }
        const bool sendDue = next < round.size() && Clock::now() >= nextSendAt;
        const bool datagrams = std::exchange(m_datagramsReady, false);
        const bool idle = std::exchange(m_idle, false);
        if (!sendDue && !datagrams && !idle) {
            if (next < round.size())
                m_wake.wait_until(lock, nextSendAt);
            else
                m_wake.wait(lock);
            continue;
        }

        lock.unlock();
        if (sendDue) {
            SendRequest(*round[next++]);
            nextSendAt = Clock::now() + kRequestSpacing;
            if (next == round.size())
                round.clear();
        }
        bool more = false;
        if (datagrams)
            more = DeliverPending();
        ReportDrops(idle);
        if (idle && !m_stopping.load())
            m_callback(nullptr);
        lock.lock();
        if (more)
            m_datagramsReady = true;
    }
}

DeviceSearch::SocketList DeviceSearch::OpenSockets()
{
    std::vector<std::uint32_t> addresses;
    for (const net::LocalIPv4Address& local : net::LocalIPv4Addresses()) {
        if (m_options.settings.Allows(local))
            addresses.push_back(local.address);
    }

    std::lock_guard lock(m_socketsLock);
    SocketList kept;
    for (auto& socket : m_sockets) {
        const bool present = std::find(addresses.begin(), addresses.end(), socket->address) != addresses.end();
        if (present && !socket->failed.load())
            kept.push_back(socket);
    }
    for (const std::uint32_t address : addresses) {
        bool open = false;
        for (const auto& socket : kept)
            open = open || socket->address == address;
        if (open)
            continue;
        tarvo::sys::UniqueFd fd = OpenSearchSocket(address);
        if (!fd)
            continue;  // an address that cannot be bound is left out
        auto socket = std::make_shared<SearchSocket>();
        socket->fd = std::move(fd);
        socket->address = address;
        kept.push_back(std::move(socket));
    }
    if (kept != m_sockets) {
        // The receive thread picks up the new list at once.
        m_sockets = std::move(kept);
        m_socketsVersion.fetch_add(1);
        const std::uint64_t one = 1;
        (void)!::write(m_wakeFd.get(), &one, sizeof one);
    }
    return m_sockets;
}

void DeviceSearch::SendRequest(const SearchSocket& socket) const
{
    const SearchRequest request = MakeSearchRequest(socket.address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_options.settings.port);
    to.sin_addr.s_addr = htonl(m_options.settings.destination);
    // A failed send is not retried: the next search sends again.
    ::sendto(socket.fd.get(), &request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Judges the queued datagrams and hands over the accepted ones, at most one
// ring's worth per call so that requests and Stop are not held up by a
// flood. True when more are waiting.
bool DeviceSearch::DeliverPending()
{
    const std::size_t capacity = m_ring.size();
    SearchReply reply;
    for (std::size_t n = 0; n < capacity; ++n) {
        if (m_stopping.load())
            return false;
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire))
            return false;
        const Pending& slot = m_ring[head % capacity];
        const ReplyVerdict verdict = ReadSearchReply(&slot.bytes, slot.length, slot.source, m_options.kinds, reply);
        m_head.store(head + 1, std::memory_order_release);
        if (verdict == ReplyVerdict::Accepted)
            m_callback(&reply);
    }
    return m_head.load(std::memory_order_relaxed) != m_tail.load(std::memory_order_acquire);
}

// Logs how many datagrams the full queue dropped since the last line: at an
// idle wake-up, and while a flood goes on at most once a second.
void DeviceSearch::ReportDrops(bool now)
{
    const std::uint64_t dropped = m_dropped.load(std::memory_order_relaxed);
    if (dropped == m_droppedLogged)
        return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - m_lastDropLog < std::chrono::seconds(1))
        return;
    Log("Device search: %llu datagrams dropped, the queue of %zu was full",
        static_cast<unsigned long long>(dropped - m_droppedLogged), m_ring.size());
    m_droppedLogged = dropped;
    m_lastDropLog = time;
}

}  // namespace tarvo::discovery
