/*
 * Runs one search at a time on its own thread, either reading a record server's list from a socket
 * or scanning local records, and hands the entries to the event sink in batches. Both starts store
 * their query under the lock before calling Launch, because the new thread reads it back from
 * there. The running flag goes up before the thread exists and falls as its last act, and both
 * starts refuse while it is up. A stop does not wait: a server query gets a message and its reader
 * goes on to the list's end, a local scan gets a flag.
 */
#include "rewind2/RecordSearch.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "log/Log.h"
#include "net/SocketUtil.h"
#include "recordserver/RecordListReader.h"

namespace rewind2 {

namespace {

// The query socket as the list reader's source: large receives into a
// buffer, from which the reader takes headers and entries, so a long list
// costs a few system calls per hundred entries. A read waits up to the
// read time-out for its bytes, and sets errno as BlockRecv does.
class SocketSource final : public recordserver::IReplySource {
public:
    explicit SocketSource(CVQSocket& socket) : m_socket(socket), m_buffer(kBufferBytes) {}
    int Read(void* buffer, std::size_t length) override
    {
        // One deadline covers the whole read and arriving pieces do not move it, so a slow trickle
        // of bytes cannot stretch the wait.
        const std::int64_t deadline = tarvo::net::MonotonicMs() + RecordSearch::kReadTimeoutMs;
        errno = 0;
        while (m_end - m_begin < length) {
            // Makes room behind the unread bytes: 10 of them at offset 262134 of 262144 leave
            // none, but moved to 0 they leave 262134 free. A request must fit the buffer, since a
            // recv into no space returns 0, which counts as a close here.
            if (m_begin > 0) {  // keep the bytes at the front
                std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
                m_end -= m_begin;
                m_begin = 0;
            }
            const ssize_t n = ::recv(m_socket.Handle(), m_buffer.data() + m_end, m_buffer.size() - m_end,
                                     MSG_DONTWAIT);
            if (n > 0) {
                m_end += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0) {
                errno = 0;  // closed by the peer
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            const std::int64_t left = deadline - tarvo::net::MonotonicMs();
            const int ready = left > 0 ? tarvo::net::WaitReadable(m_socket.Handle(), static_cast<int>(left)) : 0;
            if (ready == 0)
                errno = ETIMEDOUT;
            if (ready <= 0)
                break;
        }
        // Less than length only after a close, an error or a time-out; the bytes that did arrive
        // are still handed out.
        const std::size_t n = std::min(length, m_end - m_begin);
        std::memcpy(buffer, m_buffer.data() + m_begin, n);
        m_begin += n;
        return static_cast<int>(n);
    }
    bool HasData() override
    {
        // The buffer is tested first, because one recv may have drained the socket while entries
        // still wait here.
        return m_end > m_begin || tarvo::net::WaitReadable(m_socket.Handle(), 0) == 1;
    }

private:
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    CVQSocket& m_socket;
    std::vector<uint8_t> m_buffer;
    std::size_t m_begin = 0, m_end = 0;  // the received bytes not yet read
};

bool SendHeader(CVQSocket& socket, uint32_t bodyLength, uint32_t command)
{
    const auto header = recordserver::EncodeHeader({bodyLength, command});
    return socket.BlockSend(header.data(), static_cast<int>(header.size()), 0) == static_cast<int>(header.size());
}

}  // namespace

RecordSearch::~RecordSearch()
{
    m_cancel = true;
    m_querySocket.Shutdown();
    if (m_thread.joinable())
        m_thread.join();
}

SearchStart RecordSearch::StartRemoteQuery(const std::string& address, uint16_t port, const recordserver::RECSRV_QUERY& query)
{
    if (address.empty() || m_running)
        return {};
    recordserver::RECSRV_QUERY sent = query;
    sent.clientId = m_clientId;
    {
        // Stored before the connect, so LastServer names this server even when the connect or the
        // send then fails.
        std::lock_guard lock(m_lock);
        m_server.address = address;
        m_server.port = port;
    }
    m_querySocket.Close();
    if (m_querySocket.Connect(address.c_str(), port, kConnectTimeoutMs) != 0)
        return {0, kStringCannotConnect};
    std::array<uint8_t, recordserver::kHeaderSize + recordserver::kQuerySize> message;
    const auto header = recordserver::EncodeHeader({static_cast<uint32_t>(recordserver::kQuerySize), recordserver::kCmdQuery});
    const auto body = recordserver::EncodeQuery(sent);
    std::copy(header.begin(), header.end(), message.begin());
    std::copy(body.begin(), body.end(), message.begin() + recordserver::kHeaderSize);
    if (m_querySocket.BlockSend(message.data(), static_cast<int>(message.size()), 0) !=
        static_cast<int>(message.size()))
        return {0, kStringQueryNotSent};
    {
        // Stored only once sent: after a failed start LastRemoteQuery still gives the earlier
        // query.
        std::lock_guard lock(m_lock);
        m_remoteQuery = sent;
    }
    m_local = false;
    return {Launch(&RecordSearch::ReadRemoteList) ? 1 : 0, 0};
}

int RecordSearch::StartLocalSearch(const LocalSearchRecord& query)
{
    if (m_running)
        return 0;
    {
        std::lock_guard lock(m_lock);
        m_localQuery = query;
    }
    m_local = true;
    // Clears what an earlier stop left set. This must precede Launch, or the new scan could see
    // the old flag, or a stop given just after the start could be wiped out.
    m_cancel = false;
    return Launch(&RecordSearch::ScanLocal) ? 1 : 0;
}

bool RecordSearch::Launch(void (RecordSearch::*body)())
{
    if (m_thread.joinable())
        m_thread.join();  // the last search's thread, which has ended
    // Set after the thread's creation, this could overwrite the false of a body that ended
    // quickly, and later starts would be refused.
    m_running = true;
    try {
        m_thread = std::thread([this, body] {
            (this->*body)();
            m_running = false;
        });
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void RecordSearch::StopQuery()
{
    if (m_local) {
        m_cancel = true;
        return;
    }
    SendHeader(m_querySocket, 0, recordserver::kCmdStopQuery);  // a short send is of no consequence
}

void RecordSearch::Close()
{
    m_cancel = true;
    m_querySocket.Shutdown();
    if (m_thread.joinable()) {
        // The search thread may be inside an event that needs the GUI thread, so a plain join
        // could wait for ever. The socket is closed after the join because the reader uses its
        // handle.
        m_events.WaitServingSends([this] { return !m_running; });
        m_thread.join();
    }
    m_querySocket.Close();
}

RecordServerTarget RecordSearch::LastServer() const
{
    std::lock_guard lock(m_lock);
    RecordServerTarget target = m_server;
    target.clientId = m_clientId;
    return target;
}

recordserver::RECSRV_QUERY RecordSearch::LastRemoteQuery() const
{
    std::lock_guard lock(m_lock);
    return m_remoteQuery;
}

LocalSearchRecord RecordSearch::LastLocalQuery() const
{
    std::lock_guard lock(m_lock);
    return m_localQuery;
}

void RecordSearch::Deliver(std::vector<recordserver::RECORDFILEINFO> entries) { m_events.SearchEntries(std::move(entries)); }

void RecordSearch::ReadRemoteList()
{
    m_events.SearchStarted(LastRemoteQuery().deviceName);
    SocketSource source(m_querySocket);
    const recordserver::ListEnd end = recordserver::ReadRecordList(source, [this](std::vector<recordserver::RECORDFILEINFO> e) { Deliver(std::move(e)); });
    // Taken at once, since the log, the send and the events below may change errno before it is
    // tested.
    const int reason = errno;
    if (end == recordserver::ListEnd::Capped) {
        Log("Record server query stopped after %zu entries", recordserver::kMaxListEntries);
        SendHeader(m_querySocket, 0, recordserver::kCmdStopQuery);
    }
    // Sent while m_running is still true; it falls after this function returns, and a start made
    // before then is refused.
    m_events.SearchEnded();
    // A connection that broke or a server that broke the protocol is
    // reported; a read that ran out of time or failed in the system is not.
    if (end == recordserver::ListEnd::Failed && reason == 0)
        m_events.SearchMessage(kStringCannotConnect);
}

void RecordSearch::ScanLocal()
{
    const LocalSearchRecord query = LastLocalQuery();
    m_events.SearchStarted(query.searchMode == 0 ? query.deviceName : std::string());
    std::size_t count = 0;
    ScanLocalRecords(query, m_cancel, [this, &count](std::vector<recordserver::RECORDFILEINFO> e) {
        // Counted before the move, which may leave e empty.
        count += e.size();
        Deliver(std::move(e));
    });
    if (count >= recordserver::kMaxListEntries)
        Log("Local record search stopped after %zu entries", recordserver::kMaxListEntries);
    m_events.SearchEnded();
}

}  // namespace rewind2
