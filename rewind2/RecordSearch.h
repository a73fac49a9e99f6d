#pragma once
// The playback view's search slot: one search at a time, either a record
// server query (StartRemoteQuery) or a local record search
// (StartLocalSearch), each on the search thread, which reports through
// IPlayerViewEvents: SearchStarted (1327), the entries, SearchEnded (1328)
// and, after a failed server list, SearchMessage. The query connection
// stays open from one server query to the next.
//
// Start, stop and Close run on the GUI thread; the events arrive on the
// search thread. Stopping a server query sends the stop message on the
// query socket while the search thread reads from it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "net/CVQSocket.h"
#include "recordserver/RecordServerProtocol.h"
#include "rewind2/LocalRecordSearch.h"
#include "rewind2/PlayerViewEvents.h"

namespace rewind2 {

// The record server of the last query, which the downloads reuse.
struct RecordServerTarget {
    std::string address;
    uint16_t port = 0;
    uint32_t clientId = recordserver::kDefaultClientId;
};

// A start's result and the message the GUI thread shows for it (empty
// caption, exclamation icon); stringId 0: none.
struct SearchStart {
    int result = 0;
    int stringId = 0;
    friend bool operator==(const SearchStart&, const SearchStart&) = default;
};

class RecordSearch {
public:
    // Time limits of the exchange.
    static constexpr unsigned kConnectTimeoutMs = 5000;
    static constexpr unsigned kReadTimeoutMs = 5000;

    // The events must outlive the search.
    explicit RecordSearch(IPlayerViewEvents& events) : m_events(events) {}
    ~RecordSearch();
    RecordSearch(const RecordSearch&) = delete;
    RecordSearch& operator=(const RecordSearch&) = delete;

    // Starts a server query: refused (0, no message) while a search runs or
    // without address; a failed connect gives string 21, a short send 24.
    // The query goes out with the current client id. Result 1 when it was
    // sent and the search thread runs.
    SearchStart StartRemoteQuery(const std::string& address, uint16_t port, const recordserver::RECSRV_QUERY& query);
    // Starts a local search: 0 while a search runs or when the thread
    // cannot start; otherwise 1. A stop given before the start does not
    // reach this search.
    int StartLocalSearch(const LocalSearchRecord& query);
    // Stops the running search: a local one at its next directory entry, a
    // server query by the stop message (the server ends its list).
    void StopQuery();
    // True while the search thread runs (the view's CheckNotSearching
    // shows string 16 then).
    bool IsSearching() const { return m_running; }
    // Ends a running search at once (the query socket is shut down) and
    // waits for its thread, serving the events it sends meanwhile; then
    // closes the query connection. For the view's destruction.
    void Close();

    // The client id that queries and downloads carry (copy-data 34358).
    void SetClientId(uint32_t id) { m_clientId = id; }
    uint32_t ClientId() const { return m_clientId; }
    // The server of the last query, with the current client id.
    RecordServerTarget LastServer() const;
    // The last query of each kind.
    recordserver::RECSRV_QUERY LastRemoteQuery() const;
    LocalSearchRecord LastLocalQuery() const;

private:
    bool Launch(void (RecordSearch::*body)());
    void ReadRemoteList();
    void ScanLocal();
    void Deliver(std::vector<recordserver::RECORDFILEINFO> entries);

    IPlayerViewEvents& m_events;
    CVQSocket m_querySocket;             // read by the search thread; sends and shutdown from the GUI thread
    std::thread m_thread;                // GUI thread only
    std::atomic<bool> m_running{false};  // set by the GUI thread, cleared by the search thread at its end
    std::atomic<bool> m_local{false};    // the running or last search is local
    std::atomic<bool> m_cancel{false};   // stops a local search
    std::atomic<uint32_t> m_clientId{recordserver::kDefaultClientId};

    mutable std::mutex m_lock;  // guards the three below (written by the GUI thread, read by the search thread)
    RecordServerTarget m_server;
    recordserver::RECSRV_QUERY m_remoteQuery;
    LocalSearchRecord m_localQuery;
};

}  // namespace rewind2
