/*
 * Serves one folder over HTTP with a pool of worker threads that wait on one epoll set. Start
 * opens the root, the listener and the epoll set and starts the workers; a connection then passes
 * through OnAccept, Receive, StartResponse, Respond and Send and ends in CloseConnection. Every
 * registration but the stop event is one-shot, so whoever takes an event holds that connection
 * until it arms it again, schedules the speed timer, queues it for a listing or closes it. m_mutex
 * guards the connection maps, m_listingMutex the queue of listings.
 */
#include "fwpush/httpserver/CHTTPServer.h"

#include "fwpush/httpserver/ServerTexts.h"

#include "fwpush/slogger/Logger.h"
#include "sys/DescriptorLimit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace httpserver {

namespace {

using Tick = std::int64_t;  // milliseconds of the steady clock

Tick Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Also the progress a client must make to push out the dead-connection timer.
constexpr int kBufferSize = 8192;
// Used when the pace would ask for more than kMaxSpeedWaitMs between sends.
constexpr int kSlowChunk = 512;
constexpr Tick kMaxSpeedWaitMs = 2000;
constexpr int kSendsPerWake = 64;  // then the connection queues again behind the others
constexpr std::size_t kSendfileChunk = 1 << 20;
constexpr int kAcceptsPerWake = 64;
// Out of descriptors, accepting waits this long at most for a connection to
// close; the pause is logged at most once in this time.
constexpr std::uint32_t kAcceptPauseMs = 250;
constexpr auto kPauseLogPeriod = std::chrono::seconds(60);
// A connection over the server's limit or the per-client one is answered
// "503 Service Unavailable" with Retry-After before it is closed. The answer fits a fresh
// socket's buffer, so it goes out whole or not at all, without waiting. The
// request, when it is there already, is read first: closed with unread data,
// the socket would reset the connection, and the client could lose the
// answer with it.
void AnswerBusy(int fd)
{
    CHTTPResponse busy;
    busy.status = 503;
    busy.content.SetText("503 Service Unavailable - VQ HTTP Server");
    busy.BuildHeader(std::time(nullptr));
    char reply[1024];
    const int n = busy.ReadChunk(reply, sizeof reply);
    if (n > 0) (void)!::send(fd, reply, static_cast<std::size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    char request[4096];
    // Four reads of 4096 bytes cover more than CHTTPRequest::kMaxLength, and the bound keeps a
    // client that goes on sending from holding up the accepting worker.
    int reads = 0;
    while (reads++ < 4 && ::recv(fd, request, sizeof request, MSG_DONTWAIT) > 0) continue;
}
// Descriptors kept, beside those the process holds when the server starts,
// for what else it opens later (log files, devices during an upgrade).
constexpr int kSpareDescriptors = 16;

}  // namespace

// One accepted connection. Its I/O fields are touched only by the one
// worker that holds its armed event, or by the speed timer's callback while
// the connection waits unarmed. The dead-connection and session callbacks
// only set timerReason and shut the socket down; the socket is closed by
// CloseConnection alone, after every callback for it has returned.
struct ConnectionContext : ServerTimers::Slots {
    int fd = -1;
    std::atomic<int> timerReason{0};  // 4 or 5 once a timer shut the socket
    int state = 1;                    // 1 receiving, 2 sending
    char buffer[kBufferSize];
    // The bytes from bufferStart up to bufferEnd are still to be sent; when both are equal the
    // buffer may be refilled.
    int bufferStart = 0;
    int bufferEnd = 0;
    int chunk = kBufferSize;
    CHTTPRequest request;
    CHTTPResponse response;
    std::uint32_t lastSendSize = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t sentAtRearm = 0;  // bytesSent when the dead-connection timer was last pushed out
    std::uint32_t bytesReceived = 0;
    Tick acceptTick = 0;
    Tick lastActivityTick = 0;
    std::string address;
    int port = 0;
};

// Finds the moment at which bytesSent would be due at maxSpeed bytes per second, counted from the
// accept, and waits for what is missing since the last activity. With accept 0, 8192 bytes, last
// activity 100 and speed 10000, the moment is 819, the wait 719 ms and the chunk a full buffer. At
// speed 1000 the moment is 8192, so the wait is cut to 2000 ms and the chunk to 512 bytes.
SpeedStep PaceSend(std::int64_t acceptMs, std::uint64_t bytesSent, std::int64_t lastActivityMs, std::int64_t maxSpeed)
{
    SpeedStep step{kBufferSize, 0};
    if (maxSpeed <= 0) return step;
    auto allowed = acceptMs + static_cast<std::int64_t>(static_cast<double>(bytesSent) / static_cast<double>(maxSpeed) * 1000.0);
    if (allowed > lastActivityMs) step.waitMs = allowed - lastActivityMs;
    if (step.waitMs > kMaxSpeedWaitMs) {
        step.waitMs = kMaxSpeedWaitMs;
        step.chunk = kSlowChunk;
    }
    return step;
}

CHTTPServer::CHTTPServer()
    : m_timers([this](ServerTimers::Slots* slots, ServerTimers::Kind kind) { OnTimer(slots, kind); }) {}

CHTTPServer::~CHTTPServer() { Stop(); }

int CHTTPServer::OpenConnections()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

// Sets m_running last. Stop does nothing before that, so each failure must undo the earlier steps
// itself, through fail. kArmFailed stands for an unusable root as well as for a failed epoll set;
// the logged text tells them apart.
int CHTTPServer::Start(const ServerSettings& settings)
{
    if (m_running) return kAlreadyRunning;
    auto fail = [this](int code) {
        m_timers.Stop();
        m_listenFd.reset();
        m_epollFd.reset();
        m_stopFd.reset();
        m_rootFd.reset();
        // m_folder only borrows the number of the descriptor that m_rootFd owns.
        m_folder.rootFd = -1;
        return code;
    };
    if (!m_timers.Start()) return fail(kTimerFailed);
    // A folder that cannot be opened would answer every request 404.
    m_folder = ServedFolder{};
    m_rootFd.reset(settings.root.empty() ? -1 : ::open(settings.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    m_folder.rootFd = m_rootFd.get();
    if (!m_rootFd) {
        // For an empty root open was not called and errno means nothing, so ENOENT is logged.
        WriteServerText(slogger::kError, kRootUnusableText,
                        {settings.root, std::to_string(settings.root.empty() ? ENOENT : errno)});
        return fail(kArmFailed);
    }

    m_listenFd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!m_listenFd) return fail(kSocketFailed);
    int one = 1;
    ::setsockopt(m_listenFd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(settings.port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // inet_pton takes dotted IPv4 only, so a host name ends in kBindFailed; an empty address keeps
    // INADDR_ANY.
    if (!settings.bindAddress.empty() && ::inet_pton(AF_INET, settings.bindAddress.c_str(), &addr.sin_addr) != 1)
        return fail(kBindFailed);
    m_bindError = 0;
    if (::bind(m_listenFd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved before fail, whose closes may change errno.
        m_bindError = errno;
        return fail(kBindFailed);
    }
    if (::listen(m_listenFd.get(), SOMAXCONN) != 0) return fail(kListenFailed);
    // With port 0 the kernel picks the port, and getsockname tells which.
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    m_boundPort = ntohs(addr.sin_port);

    m_settings = settings;
    // A connection holds its socket and, while a file goes out, the file.
    const int reserved = tarvo::sys::OpenDescriptorCount() + kSpareDescriptors;
    // With a limit of 1024 and 30 descriptors open, reserved is 46 and most is (1024 - 46) / 2 =
    // 489. One connection stays allowed however low the limit is.
    const int most = std::max(1, (tarvo::sys::RaiseDescriptorLimit() - reserved) / 2);
    if (m_settings.maxConnections > most) {
        WriteServerText(slogger::kWarning, kConnectionsLoweredText,
                        {std::to_string(m_settings.maxConnections), std::to_string(most), std::to_string(most)});
        m_settings.maxConnections = most;
    }
    m_folder.listFolders = settings.listFolders != 0;
    // The added comma ends the last name too, and empty names are skipped: "a.htm,,b.htm" gives
    // two names. Blanks stay part of a name.
    std::string names = settings.defaultFileNames + ",";
    for (std::size_t start = 0, comma; (comma = names.find(',', start)) != std::string::npos; start = comma + 1)
        if (comma > start) m_folder.defaultNames.push_back(names.substr(start, comma - start));
    {
        std::lock_guard lock(m_mutex);
        m_connections.clear();
        m_perClient.clear();
    }

    m_epollFd.reset(::epoll_create1(EPOLL_CLOEXEC));
    m_stopFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // One-shot, so a single worker accepts at a time. The address of the member is the tag by
    // which WorkerLoop tells the listener and the stop event from a connection.
    epoll_event listenEvent{};
    listenEvent.events = EPOLLIN | EPOLLONESHOT;
    listenEvent.data.ptr = &m_listenFd;
    epoll_event stopEvent{};
    stopEvent.events = EPOLLIN;  // level-triggered and never read: wakes every worker
    stopEvent.data.ptr = &m_stopFd;
    if (!m_epollFd || !m_stopFd || ::epoll_ctl(m_epollFd.get(), EPOLL_CTL_ADD, m_stopFd.get(), &stopEvent) != 0 ||
        ::epoll_ctl(m_epollFd.get(), EPOLL_CTL_ADD, m_listenFd.get(), &listenEvent) != 0) {
        WriteServerText(slogger::kError, kListenerUnwatchedText, {std::to_string(errno)});
        return fail(kArmFailed);
    }

    // hardware_concurrency may return 0, which still gives one worker. Eight cores give 9 workers,
    // of which 9 / 4 = 2 may build listings at once.
    int workers = std::min(static_cast<int>(std::thread::hardware_concurrency()) + 1, 64);
    m_listingWorkers = std::max(1, workers / 4);
    try {
        for (int i = 0; i < workers; ++i) m_workers.emplace_back([this, i] { WorkerLoop(i); });
    } catch (const std::system_error&) {
        // Threads already started must be woken and joined first: they use the descriptors that
        // fail closes, and destroying a joinable std::thread ends the process.
        std::uint64_t wake = 1;
        (void)!::write(m_stopFd.get(), &wake, sizeof wake);
        for (auto& t : m_workers) t.join();
        m_workers.clear();
        return fail(kTimerFailed);
    }
    m_running = true;
    return kStarted;
}

// Joins the workers, then stops the timers, and only then releases the connections, because both
// use the contexts and descriptors that go away here. A status handler must not call it from a
// callback, which can run on a worker that would then have to join itself.
void CHTTPServer::Stop()
{
    if (!m_running) return;
    std::uint64_t wake = 1;
    (void)!::write(m_stopFd.get(), &wake, sizeof wake);
    for (auto& t : m_workers) t.join();
    m_workers.clear();
    m_timers.Stop();
    {
        std::lock_guard lock(m_listingMutex);  // the connections themselves go with the others
        m_listingsWaiting.clear();
        m_listingsBuilding = 0;
    }
    m_acceptPaused = false;
    m_listenFd.reset();
    ReleaseAll();
    m_epollFd.reset();
    m_stopFd.reset();
    m_rootFd.reset();
    m_folder.rootFd = -1;
    m_folder.defaultNames.clear();
    m_settings.statusHandler = nullptr;
    m_running = false;
}

// Needs the workers joined and the timers stopped: it frees the contexts without cancelling their
// timers, and OnConnectionClosed is not called for them.
void CHTTPServer::ReleaseAll()
{
    std::lock_guard lock(m_mutex);
    if (!m_connections.empty())
        WriteServerText(slogger::kWarning, kOpenAtStopText, {std::to_string(m_connections.size())});
    for (auto& [fd, c] : m_connections) ::close(fd);
    m_connections.clear();
    m_perClient.clear();
}

void CHTTPServer::WorkerLoop(int index)
{
    for (;;) {
        epoll_event event{};
        int n = ::epoll_wait(m_epollFd.get(), &event, 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            WriteServerText(slogger::kError, kWorkerStoppedText, {std::to_string(index), std::to_string(errno)});
            return;
        }
        if (n == 0) continue;
        if (event.data.ptr == &m_stopFd) return;
        if (event.data.ptr == &m_listenFd) {
            OnListenerReady();
            continue;
        }
        // The pointer is still valid, because only the holder closes a connection and this event
        // makes the worker its holder.
        OnEvent(static_cast<ConnectionContext*>(event.data.ptr), event.events);
    }
}

// Accepts until the queue is empty, the count is used up or descriptors run out. In the last case
// the listener stays unarmed until ResumeAccepting; otherwise it is armed at the end, and
// connections still queued raise a new event at once.
void CHTTPServer::OnListenerReady()
{
    for (int i = 0; i < kAcceptsPerWake; ++i) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(m_listenFd.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An aborted connection concerns only that peer; others may still be queued.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Re-armed now, the listener would wake every worker at once
                // for the same connection, over and over.
                PauseAccepting(errno);
                return;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                WriteServerText(slogger::kError, kAcceptFailedText, {std::to_string(errno)});
            break;
        }
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        OnAccept(fd, text, ntohs(peer.sin_port));
    }
    if (!ArmListener()) WriteServerText(slogger::kError, kAcceptFailedText, {std::to_string(errno)});
}

// After its event a one-shot registration stays in the epoll set but disabled, so MOD, not ADD,
// enables it again.
bool CHTTPServer::ArmListener()
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = &m_listenFd;
    return ::epoll_ctl(m_epollFd.get(), EPOLL_CTL_MOD, m_listenFd.get(), &event) == 0;
}

void CHTTPServer::PauseAccepting(int error)
{
    // Set before the timer is scheduled, so that its callback finds the flag. If a connection
    // closes in between, ResumeAccepting clears it and the timer has nothing left to do.
    m_acceptPaused = true;
    m_timers.Schedule(m_acceptPause, ServerTimers::kSpeedTimer, kAcceptPauseMs);
    int pauses = 0;
    {
        std::lock_guard lock(m_mutex);
        auto now = std::chrono::steady_clock::now();
        ++m_pausesUnlogged;
        // A zero m_pauseLogged means nothing was logged yet, so the first pause is logged at once.
        // Later ones within the period are only counted: at 250 ms each, a minute's 240 pauses
        // make one line.
        if (now - m_pauseLogged < kPauseLogPeriod && m_pauseLogged.time_since_epoch().count() != 0) return;
        m_pauseLogged = now;
        pauses = m_pausesUnlogged;
        m_pausesUnlogged = 0;
    }
    WriteServerText(slogger::kError, kDescriptorsOutText, {std::to_string(pauses), std::to_string(error)});
}

// Called by the pause timer and by each close; exchange lets only one of them arm the listener for
// a pause.
void CHTTPServer::ResumeAccepting()
{
    if (m_acceptPaused.exchange(false) && !ArmListener())
        WriteServerText(slogger::kError, kAcceptFailedText, {std::to_string(errno)});
}

// Checks the limits and enters the connection in the maps under one lock, so two accepts cannot
// both take the last place. A refused connection gets no context and is answered and closed here,
// outside the lock.
void CHTTPServer::OnAccept(int fd, const std::string& address, int port)
{
    bool refused = false, perClient = false;
    ConnectionContext* kept = nullptr;
    {
        std::lock_guard lock(m_mutex);
        int limit = m_settings.maxConnectionsPerClient;
        if (static_cast<int>(m_connections.size()) >= m_settings.maxConnections) {
            refused = true;
        } else if (limit > 0 && HeldByClientLocked(address, limit) >= limit) {
            refused = perClient = true;
        } else {
            auto c = std::make_unique<ConnectionContext>();
            c->fd = fd;
            c->address = address;
            c->port = port;
            c->request.clientAddress = address;
            c->request.clientPort = port;
            c->acceptTick = c->lastActivityTick = Now();
            // The header must arrive within the dead-connection time-out:
            // receives do not push it out.
            if (m_settings.deadConnectionTimeoutMs)
                m_timers.Schedule(*c, ServerTimers::kDeadConnectionTimer, m_settings.deadConnectionTimeoutMs);
            // Not pushed out later, so it bounds the whole life of the connection.
            if (m_settings.sessionTimeoutMs)
                m_timers.Schedule(*c, ServerTimers::kSessionTimer, m_settings.sessionTimeoutMs);
            // Stays valid after the unlock: no worker can get an event for it before it is added
            // to the epoll set, and the timers set so far only shut the socket down.
            kept = c.get();
            m_connections[fd] = std::move(c);
            if (limit > 0) m_perClient[address].push_back(fd);
        }
    }
    if (refused) {
        AnswerBusy(fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    // Reported before the connection is armed, so its accept comes before
    // anything else of it.
    if (auto* h = m_settings.statusHandler) h->OnNewConnection(address, port, refused, perClient);
    if (!kept) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.ptr = kept;
    if (::epoll_ctl(m_epollFd.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
        WriteServerText(slogger::kError, kReceiveNotArmedText, {address, std::to_string(port), std::to_string(errno)});
        // The handler already knows of the accept, so it is told of the close too.
        CloseConnection(kept, kReceiveNotPosted);
    }
}

// Call with m_mutex held. Below the limit the plain count is enough and poll is saved. At the
// limit, with 4 allowed and one of four sockets closed by its client, the result is 3 and the new
// connection is let in.
int CHTTPServer::HeldByClientLocked(const std::string& address, int limit)
{
    const auto it = m_perClient.find(address);
    if (it == m_perClient.end()) return 0;
    const std::vector<int>& fds = it->second;
    if (static_cast<int>(fds.size()) < limit) return static_cast<int>(fds.size());
    // A client that has read its whole response closes its end and may
    // connect again before the worker that sent the response has closed
    // ours: such a connection is no longer the client's. None of these
    // sockets is closed while m_mutex is held.
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (int fd : fds) polled.push_back({fd, POLLRDHUP, 0});
    // Without an answer from poll all of them count as held.
    if (::poll(polled.data(), polled.size(), 0) < 0) return static_cast<int>(fds.size());
    return static_cast<int>(std::count_if(polled.begin(), polled.end(), [](const pollfd& p) {
        return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
    }));
}

// On success the connection is given away: another worker may take the event and even free c
// before this returns, so the caller must not touch c again. On false the caller still holds it
// and must close it.
bool CHTTPServer::Arm(ConnectionContext* c, std::uint32_t events)
{
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.ptr = c;
    return ::epoll_ctl(m_epollFd.get(), EPOLL_CTL_MOD, c->fd, &event) == 0;
}

// The event bits are not needed, since recv and send report a hang-up or an error themselves. The
// timer's reason comes first, as its shutdown may have raised the event.
void CHTTPServer::OnEvent(ConnectionContext* c, std::uint32_t /*events*/)
{
    if (int reason = c->timerReason.load()) {
        CloseConnection(c, reason);
        return;
    }
    if (c->state == 1) Receive(c);
    else Send(c);
}

void CHTTPServer::Receive(ConnectionContext* c)
{
    for (;;) {
        ssize_t n = ::recv(c->fd, c->buffer, kBufferSize, 0);
        if (n > 0) {
            c->bytesReceived += static_cast<std::uint32_t>(n);
            c->lastActivityTick = Now();
            if (auto* h = m_settings.statusHandler) h->OnDataReceived(c->address, c->port, static_cast<std::uint32_t>(n));
            bool fitted = c->request.Append(c->buffer, static_cast<int>(n));
            // A request that does not fit is answered from the text gathered so far.
            if (fitted && !c->request.HasEmptyLine()) continue;
            StartResponse(c);
            return;
        }
        // The client closed its end before the header was complete, so nothing is answered.
        if (n == 0) {
            CloseConnection(c, kZeroBytes);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!Arm(c, EPOLLIN | EPOLLRDHUP)) CloseConnection(c, kReceiveNotPosted);
        } else {
            CloseConnection(c, kClosedByClient);
        }
        return;
    }
}

// Lets at most m_listingWorkers requests that may be listings run at once. With 2 allowed, a third
// waits in m_listingsWaiting while its worker goes back for other events.
void CHTTPServer::StartResponse(ConnectionContext* c)
{
    if (!MayBeListing(m_folder, c->request)) {
        Respond(c);
        return;
    }
    {
        std::lock_guard lock(m_listingMutex);
        if (m_listingsBuilding >= m_listingWorkers) {
            m_listingsWaiting.push_back(c);  // not armed meanwhile: nothing else touches it
            return;
        }
        ++m_listingsBuilding;
    }
    // A finished worker passes its slot to the oldest waiting request and gives it up only when
    // the queue is empty. Both happen under the lock that guards adding, so no request is left
    // waiting without a worker to take it. Respond may have freed next, which is not touched
    // afterwards.
    for (ConnectionContext* next = c; next;) {
        Respond(next);
        std::lock_guard lock(m_listingMutex);
        if (m_listingsWaiting.empty()) {
            --m_listingsBuilding;
            next = nullptr;
        } else {
            next = m_listingsWaiting.front();
            m_listingsWaiting.pop_front();
        }
    }
}

void CHTTPServer::Respond(ConnectionContext* c)
{
    // A timer that fell due while the request waited has shut the socket.
    if (int reason = c->timerReason.load()) {
        CloseConnection(c, reason);
        return;
    }
    std::string url = ProcessRequest(m_folder, c->request, c->response, std::time(nullptr));
    if (auto* h = m_settings.statusHandler)
        h->OnRequest(c->address, c->port, url, c->response.method, c->response.status);
    c->bytesSent = c->sentAtRearm = 0;
    // Set before Send can arm the socket, because OnEvent goes by state.
    c->state = 2;
    c->bufferStart = c->bufferEnd = 0;
    if (m_settings.deadConnectionTimeoutMs)
        m_timers.Schedule(*c, ServerTimers::kDeadConnectionTimer, m_settings.deadConnectionTimeoutMs);
    Send(c);
}

void CHTTPServer::AfterSent(ConnectionContext* c, std::uint32_t n)
{
    Tick now = Now();
    c->bytesSent += n;
    c->lastSendSize = n;
    // A client that takes less than a buffer in a whole time-out is too
    // slow to be served: it would hold its connection for ever.
    if (m_settings.deadConnectionTimeoutMs && c->bytesSent - c->sentAtRearm >= kBufferSize) {
        // With two sends of 5000 bytes the first leaves the timer alone; the second makes 10000,
        // at least 8192, and pushes it out.
        m_timers.Schedule(*c, ServerTimers::kDeadConnectionTimer, m_settings.deadConnectionTimeoutMs);
        c->sentAtRearm = c->bytesSent;
    }
    c->lastActivityTick = now;
    if (auto* h = m_settings.statusHandler) h->OnDataSent(c->address, c->port, n);
}

// Sends until the socket is full, the pace asks for a wait, the response is out or the rounds are
// used up. Header and texts go through buffer; file bytes go by sendfile once the header is out
// and no speed limit is set. Each return leaves the connection armed, scheduled or closed.
void CHTTPServer::Send(ConnectionContext* c)
{
    const bool throttled = m_settings.maxSpeed > 0;
    CHTTPResponse& response = c->response;
    for (int round = 0; round < kSendsPerWake; ++round) {
        // Bytes left by a partial send go out before anything new, which keeps the stream in
        // order.
        if (c->bufferStart == c->bufferEnd) {
            if (!throttled && response.OnlyFileLeft()) {
                CHTTPContent& content = response.content;
                std::int64_t left = content.FileRemaining();
                if (left <= 0) {
                    CloseConnection(c, kResponseSent);
                    return;
                }
                // sendfile moves this copy; the content's own position follows only when bytes
                // were sent.
                off_t position = *content.FilePosition();
                ssize_t n = ::sendfile(c->fd, content.FileDescriptor(), &position,
                                       static_cast<std::size_t>(std::min<std::int64_t>(left, kSendfileChunk)));
                if (n > 0) {
                    *content.FilePosition() = position;
                    AfterSent(c, static_cast<std::uint32_t>(n));
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    if (!Arm(c, EPOLLOUT)) CloseConnection(c, kSendNotPosted);
                } else {
                    // 0: the file shrank under us; else the peer is gone.
                    CloseConnection(c, n == 0 ? kZeroBytes : kClosedByClient);
                }
                return;
            }
            int n = response.ReadChunk(c->buffer, throttled ? c->chunk : kBufferSize);
            if (n <= 0) {
                CloseConnection(c, n == 0 ? kResponseSent : kZeroBytes);
                return;
            }
            c->bufferStart = 0;
            c->bufferEnd = n;
        }
        ssize_t n = ::send(c->fd, c->buffer + c->bufferStart, static_cast<std::size_t>(c->bufferEnd - c->bufferStart),
                           MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!Arm(c, EPOLLOUT)) CloseConnection(c, kSendNotPosted);
            } else {
                CloseConnection(c, kClosedByClient);
            }
            return;
        }
        c->bufferStart += static_cast<int>(n);
        AfterSent(c, static_cast<std::uint32_t>(n));
        if (!throttled) continue;
        // Checked here so that the last chunk is not followed by a pace wait before the close.
        if (c->bufferStart == c->bufferEnd && response.HeaderDone() &&
            (response.content.Kind() == kNoContent || response.content.Finished())) {
            CloseConnection(c, kResponseSent);
            return;
        }
        SpeedStep step = PaceSend(c->acceptTick, c->bytesSent, c->lastActivityTick, m_settings.maxSpeed);
        c->chunk = step.chunk;
        Tick wait = step.waitMs;
        if (wait > 0) {
            // The pause is the server's own, so the time-out is extended by it and 50 ms more;
            // otherwise a slow pace could pass for a dead client.
            if (m_settings.deadConnectionTimeoutMs)
                m_timers.Schedule(*c, ServerTimers::kDeadConnectionTimer,
                                  m_settings.deadConnectionTimeoutMs + static_cast<std::uint32_t>(wait) + 50);
            // Last use of c: the callback may arm it, and another worker may take it at once.
            m_timers.Schedule(*c, ServerTimers::kSpeedTimer, static_cast<std::uint32_t>(wait));
            return;
        }
    }
    // The socket may still have room; arming it lets other ready connections go first.
    if (!Arm(c, EPOLLOUT)) CloseConnection(c, kSendNotPosted);
}

void CHTTPServer::OnTimer(ServerTimers::Slots* slots, ServerTimers::Kind kind)
{
    if (slots == &m_acceptPause) {
        ResumeAccepting();
        return;
    }
    auto* c = static_cast<ConnectionContext*>(slots);
    if (kind == ServerTimers::kSpeedTimer) {
        // The connection is unarmed while this timer runs, so the callback is its holder and may
        // arm or close it.
        if (!Arm(c, EPOLLOUT)) CloseConnection(c, kSendNotPosted);
        return;
    }
    // The first timer to fall due sets the reason and a later one leaves it. It is stored before
    // the shutdown, so the worker woken by that finds it.
    int expected = 0;
    c->timerReason.compare_exchange_strong(expected,
                                           kind == ServerTimers::kDeadConnectionTimer ? kDeadConnection : kSessionTimeout);
    // The worker that holds the connection, or the next event, closes it.
    ::shutdown(c->fd, SHUT_RDWR);
}

// Takes the context out of the maps and frees it on return, so the caller must not use c
// afterwards. A timer's reason replaces the given one, since its shutdown can be what made recv or
// send fail, but a response sent in full stays kResponseSent.
void CHTTPServer::CloseConnection(ConnectionContext* c, int reason)
{
    if (int byTimer = c->timerReason.load(); byTimer && reason != kResponseSent) reason = byTimer;
    std::unique_ptr<ConnectionContext> owned;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_connections.find(c->fd);
        if (it == m_connections.end()) return;  // Stop released it
        owned = std::move(it->second);
        // Erased before the socket is closed: once the number is free, accept4 can return it
        // again, and OnAccept would meet the old entry under it.
        m_connections.erase(it);
        if (m_settings.maxConnectionsPerClient > 0) {
            auto per = m_perClient.find(c->address);
            if (per != m_perClient.end()) {
                std::erase(per->second, c->fd);
                if (per->second.empty()) m_perClient.erase(per);
            }
        }
    }
    // Cancelled before the close, or a late callback could shut down a new connection with the
    // same number.
    m_timers.CancelAll(*c);
    ::shutdown(c->fd, SHUT_RDWR);
    ::close(c->fd);
    ResumeAccepting();  // a descriptor is free again
    auto duration = static_cast<std::uint32_t>(Now() - c->acceptTick);
    if (auto* h = m_settings.statusHandler) h->OnConnectionClosed(c->address, c->port, reason, c->bytesSent, duration);
}

}  // namespace httpserver
