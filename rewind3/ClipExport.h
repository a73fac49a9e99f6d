#pragma once
// Clip export without the window: the span check, the output file name
// under the chosen folder's "Clipping", the queue of record items still to
// cut, the progress of the whole export and the message that ends it. The
// channel video form runs the Devlink clips; this keeps their bookkeeping.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "rewind3/QueryDateTime.h"
#include "rewind3/RecordItem.h"

namespace rewind3 {

// Messages of an export: the program's string 15, and the public strings
// of the translation library.
enum ClipString : int {
    kStringClipEndNotAfterStart = 15,
    kStringClipHostUnknown = 100013,
    kStringClipTooLong = 100014,
    kStringClipUnreachable = 100015,
    kStringClipCannotCreate = 100016,
    kStringClipSourceUnreadable = 100017,
    kStringClipFailed = 100018,
    kStringClipBadSource = 100019,
    kStringClipDone = 100020,
};

// The message of a span [start, end] in seconds of the day; 0 when the span
// may be exported (not empty, at most an hour).
int ClipSpanMessage(int start, int end);

// The message that ends an export for a clip callback code (-2 .. -6); 0
// for codes that end nothing.
int ClipErrorMessage(int code);

// "<folder>/Clipping/<name>_<channel>_<startKey>_<endKey>.avi". The name is
// reduced to one plain file name part (separators, "..", control
// characters and leading dots replaced by '_'); empty when the path would
// reach 260 bytes or the folder is empty.
std::string ClipOutputPath(const std::string& folder, const std::string& name, int channel,
                           const std::string& startKey, const std::string& endKey);

// The first IPv4 address of a host name in dotted form; none when the
// name does not resolve.
std::optional<std::string> ResolveIPv4(const std::string& host);

// The running export's items and progress.
class ClipQueue {
public:
    // Starts an export over `items`; the first comes out at once.
    std::optional<RecordItem> Begin(const std::vector<RecordItem>& items);
    // The next item when one source finished; none when all are done.
    std::optional<RecordItem> Next();
    // Drops what is left; the total goes back to 1.
    void Clear();
    // The whole export's percent when the current item is at `percent`.
    int Percent(int percent) const;
    std::size_t Queued() const { return m_items.size(); }
    int Total() const { return m_total; }

private:
    std::deque<RecordItem> m_items;
    int m_total = 1;
};

}  // namespace rewind3
