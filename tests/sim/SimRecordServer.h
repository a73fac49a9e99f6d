#pragma once
// A simulated record server: on its port it answers the record query (99)
// with one entry (102) per record file that matches, then the end of the
// list (103), stops a list on 87, and answers a download request (100) with
// the u32 file size and the file's bytes (sendfile). The entries are either
// the files under a root folder (their real paths, type 1 under "Normal",
// "Manual" or "Auto" folders, else 2; channel from the name; start and end
// the file's modification time) or a number of synthetic entries whose
// bytes are a pattern made from the path. Queries filter by record type,
// channel, device name (exact or contained, without regard to case) and
// start time.
// Faults (SetFault) change every connection from then on. Every member is
// safe from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "recordserver/RecordServerProtocol.h"
#include "sim/SimDevice.h"

namespace devsim {

enum class SimRecordFault {
    kNone,
    kRefuse,             // close every connection after its first request, answering nothing
    kSilence,            // read the query, answer nothing
    kEndAtOnce,          // answer a query with 103 alone
    kCloseAfterEntries,  // the entries, then close without 103
    kCloseMidEntry,      // the first entry, then half of the next, then close
    kUnknownCommand,     // a command 55 with a 16-byte body before the entries
    kSizeZero,           // answer downloads with size 0
    kShortBody,          // send half of a download's bytes, then close
    kTrickle,            // send downloads in pieces of 4 KiB every 20 ms
    kHostileNames,       // list synthetic entries with hostile names
    kHugeEntry,          // list one synthetic entry of 4 GiB
};

// The fault of a name ("refuse", "silence", "end-at-once",
// "close-after-entries", "close-mid-entry", "unknown-command", "size-zero",
// "short-body", "trickle", "hostile-names", "huge-entry"); false for
// another name.
bool ParseSimRecordFault(const std::string& name, SimRecordFault& fault);

class SimRecordServer final : public SimDevice {
public:
    void Serve(SimConnection& connection) override;
    const char* Kind() const override { return "record-server"; }

    // Lists the files under `root` (empty: the synthetic entries).
    void SetRoot(const std::string& root);
    // Number of synthetic entries (device "Cam", channels 1..4 in turn,
    // types 1 and 2 in turn, sizes 1000 + index bytes).
    void SetSyntheticEntries(int count);
    void SetFault(SimRecordFault fault);
    // From DEVSIM_RECORD_ROOT, DEVSIM_RECORD_ENTRIES and DEVSIM_RECORD_FAULT.
    void ConfigureFromEnvironment();

    // What the clients sent: the queries, the download paths, the number of
    // stop messages.
    std::vector<recordserver::RECSRV_QUERY> Queries() const;
    std::vector<std::string> Downloads() const;
    int Stops() const { return m_stops; }

    // The bytes a synthetic entry downloads as.
    static std::string SyntheticBytes(const std::string& path, uint64_t size);

private:
    struct Listed {
        recordserver::RECORDFILEINFO entry;
        std::string file;  // the real file, empty for a synthetic entry
    };
    // Hands each entry the query matches to `take`, in listing order, until
    // take returns false.
    void ForEachEntry(const recordserver::RECSRV_QUERY& query, const std::function<bool(const Listed&)>& take) const;
    void ServeQuery(SimConnection& connection, const recordserver::RECSRV_QUERY& query, SimRecordFault fault);
    void ServeDownload(SimConnection& connection, const std::string& path, SimRecordFault fault);

    mutable std::mutex m_lock;  // guards the members below
    std::string m_root;
    int m_synthetic = 0;
    SimRecordFault m_fault = SimRecordFault::kNone;
    std::vector<recordserver::RECSRV_QUERY> m_queries;
    std::vector<std::string> m_downloads;
    std::atomic<int> m_stops{0};
};

}  // namespace devsim
