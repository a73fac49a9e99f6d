#pragma once
// What one row of the file list shows of a search result: the six column
// texts and the row's data word. The file list pane fills its row from it
// (the record type column through the string table). Any thread.

#include <cstdint>
#include <string>

#include "recordserver/RecordServerProtocol.h"

namespace rewind2 {

struct RecordListRow {
    std::string path;      // column 0
    std::string channel;   // column 1: "%d"
    int typeStringId = 0;  // column 2: string 22 for type 1, 23 for any other
    std::string start;     // column 3: local time "%Y-%m-%d %H:%M:%S"
    std::string end;       // column 4
    std::string size;      // column 5: "%.1f MB" of size / 1048576
    uint32_t data = 0;     // the entry's origin: 1 a server entry (opened by download), 0 a local file
    friend bool operator==(const RecordListRow&, const RecordListRow&) = default;
};

// "%Y-%m-%d %H:%M:%S" of a time (seconds since 1970) in local time.
std::string FormatRecordTime(int64_t time);
RecordListRow MakeRecordListRow(const recordserver::RECORDFILEINFO& entry);

}  // namespace rewind2
