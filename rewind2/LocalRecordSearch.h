#pragma once
// The local record search: the record files on this computer's record
// drives (the shared drive table) that match a query of the record query
// dialog, by drive range, record type folder, date folder, channel, device
// name and start time. Only directory listings and file metadata are read
// (times as RecordFileTimes gives them); no file is opened for writing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recordserver/RecordListReader.h"
#include "recordserver/RecordServerProtocol.h"

namespace rewind2 {

struct LocalSearchRecord {
    uint32_t searchMode = 0;  // 0: by device name
    uint32_t recordType = 0;  // 0 all, 1 normal, 2 alarm
    uint32_t channel = 0;     // 0 all, n channel n
    char firstDrive = 'C';    // drive letters searched, inclusive
    char lastDrive = 'C';
    std::string deviceName;    // empty: every device
    uint32_t exactName = 1;    // 1 the device part must equal the name (without regard to case), 0 contain it
    double start = 0;          // OLE date, local time
    uint32_t startStatus = 0;  // 0 valid, 1 invalid
    double end = 0;
    uint32_t endStatus = 0;
};

// A record type folder of the suite's folder table, and whether it holds
// normal recordings (the others hold alarm recordings).
struct RecordTypeFolder {
    std::string name;
    bool normal = false;
};

// The record type folders searched for a record type, in the order of the
// suite's folder table, as every search of the record drives walks them:
// 0 all, 1 the normal ones, 2 the alarm ones; none for another type.
std::vector<RecordTypeFolder> RecordTypeFolders(uint32_t recordType);

// Range checks on keys year*10000+month*100+day (and hour, minute, second
// below them for times); an invalid end, or a value that forms no date,
// counts -1 for each part. Both ends are included.
bool IsDateInQueryRange(double start, uint32_t startStatus, double end, uint32_t endStatus, int year, int month,
                        int day);
// `fileTime` (seconds since 1970) is taken in local time.
bool IsFileTimeInQueryRange(double start, uint32_t startStatus, double end, uint32_t endStatus, int64_t fileTime);

// Searches the record drives of the drive table between the query's drive
// letters (either case). Each matching file gives a RECORDFILEINFO: its
// path, record type 1 from "Normal", "Manual" or "Auto" (else 2), origin 0,
// the channel of its name, start and end as RecordFileTimes gives them, its
// size. Date folders and files come in name order. `deliver` gets them in
// batches (at most kEntryBatch, at least every 100 ms while files are
// found). `cancel` is checked before every directory entry and cleared when
// seen. Stops after maxEntries entries. True when the search went through,
// false when it was cancelled or capped.
bool ScanLocalRecords(const LocalSearchRecord& query, std::atomic<bool>& cancel,
                      const std::function<void(std::vector<recordserver::RECORDFILEINFO>)>& deliver,
                      std::size_t maxEntries = recordserver::kMaxListEntries);

}  // namespace rewind2
