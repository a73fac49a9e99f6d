/*
 * Pulls messages from a source one header at a time, collects decoded entries in a batch and hands
 * batches to a callback. Unknown messages are read and dropped to keep the stream aligned on the
 * next header. Each way out of the loop passes the final flush.
 */
#include "recordserver/RecordListReader.h"

#include <array>
#include <cerrno>

namespace recordserver {

namespace {

// Reads and drops `length` bytes; false when they fell short.
bool Skip(IReplySource& source, uint32_t length)
{
    std::array<uint8_t, 4096> scratch;
    while (length > 0) {
        const std::size_t piece = std::min<std::size_t>(length, scratch.size());
        if (source.Read(scratch.data(), piece) != static_cast<int>(piece))
            return false;
        length -= static_cast<uint32_t>(piece);
    }
    return true;
}

}  // namespace

ListEnd ReadRecordList(IReplySource& source, const std::function<void(std::vector<RECORDFILEINFO>)>& deliver,
                       std::size_t maxEntries)
{
    std::vector<RECORDFILEINFO> batch;
    std::size_t count = 0;
    const auto flush = [&] {
        if (!batch.empty()) {
            deliver(std::move(batch));
            // A moved-from vector has an unspecified state, so it is emptied explicitly before
            // reuse.
            batch.clear();
        }
    };
    ListEnd end = ListEnd::Complete;
    for (;;) {
        // Flushing before a read that might block keeps received entries from waiting on a slow
        // server.
        if (batch.size() >= kEntryBatch || (!batch.empty() && !source.HasData()))
            flush();
        std::array<uint8_t, kHeaderSize> head;
        if (source.Read(head.data(), head.size()) != static_cast<int>(head.size())) {
            end = ListEnd::Failed;
            break;
        }
        const RECSRV_HEADER header = DecodeHeader(head.data());
        if (header.command == kCmdEntry) {
            // The body is an entry whatever length the header gives.
            std::array<uint8_t, kEntrySize> body{};
            if (source.Read(body.data(), body.size()) != static_cast<int>(body.size()))
                break;
            RECORDFILEINFO entry = DecodeEntry(body.data());
            entry.origin = 1;
            batch.push_back(std::move(entry));
            // The entry is already in the batch here, so the one that reaches the cap is still
            // delivered.
            if (++count >= maxEntries) {
                end = ListEnd::Capped;
                break;
            }
        } else if (header.command == kCmdListEnd) {
            break;
        } else if (header.bodyLength > kMaxSkippedBody || !Skip(source, header.bodyLength)) {
            // No read failed in this case, so a stale errno must not pass for the reason.
            if (header.bodyLength > kMaxSkippedBody)
                errno = 0;
            end = ListEnd::Failed;
            break;
        }
    }
    // The callback may change errno, so the reason is saved across the last delivery.
    const int reason = errno;
    flush();
    errno = reason;
    return end;
}

}  // namespace recordserver
