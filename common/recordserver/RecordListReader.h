#pragma once
// Reads a record server's answer to a query: headers, the entries (102)
// and the end of the list (103), handing the entries on in batches. Used on
// the search thread with the query socket as source; the fuzzer feeds it
// bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "recordserver/RecordServerProtocol.h"

namespace recordserver {

// A query stops after this many entries, so a server cannot fill memory.
inline constexpr std::size_t kMaxListEntries = 200000;
// The largest body of an unknown command that is skipped.
inline constexpr uint32_t kMaxSkippedBody = 1u << 20;
// Entries handed on at once at most.
inline constexpr std::size_t kEntryBatch = 512;

// Where the answer comes from.
class IReplySource {
public:
    virtual ~IReplySource() = default;
    // Reads exactly length bytes; fewer on time-out, close or error, with
    // errno telling why (0 for a closed connection).
    virtual int Read(void* buffer, std::size_t length) = 0;
    // True when bytes are waiting, so a read would not block.
    virtual bool HasData() = 0;
};

enum class ListEnd {
    Complete,  // 103, or an entry's body fell short
    Failed,    // a header fell short, or an unknown command's body was too long or fell short
    Capped,    // maxEntries entries arrived
};

// Reads until the list ends. Every entry gets origin 1. `deliver` gets the
// entries in order, in batches of at most kEntryBatch, whenever a batch is
// full or no more bytes wait; all are delivered before the return. After
// Failed, errno is the reason the read fell short (0 when the peer closed
// or broke the protocol).
ListEnd ReadRecordList(IReplySource& source, const std::function<void(std::vector<RECORDFILEINFO>)>& deliver,
                       std::size_t maxEntries = kMaxListEntries);

}  // namespace recordserver
