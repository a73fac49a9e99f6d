#pragma once
// The local record scan: the record files that the client program wrote on
// this computer's record drives (the shared drive table's roots) for one
// query day. Only folder names, file names and file times are read (the
// times as RecordFileTimes gives them); no file is ever opened for writing.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "rewind3/QueryDateTime.h"

namespace rewind3 {

// One file found, its span cut to the query day.
struct ScanEntry {
    int32_t channel = 0;  // the channel asked for (0 when every channel was)
    int32_t start = 0;    // second of the day the recording began (0: before the day)
    int32_t end = 0;      // second of the day of its last write (86399: after the day)
    uint32_t type = 0;    // the type code of its folder
    std::string path;
};

// The type code of a record-type folder index 0..11, 0 for an index without
// folder: Auto 1, Motion 2, Io 8 (the alarm inputs'), Manual 9, Normal 9,
// Alarm 2.
uint32_t ScanTypeCode(int folderIndex);

// Appends to `list` the files of every record drive's type folders 0..11
// (in that order) that belong to the device and channel and to the day:
// - the date folders of the query day and of the day before (real dates,
//   also across month and year ends), the earlier first, files by name;
// - the channel between the first two '_' after the last ')' equals
//   `channel` unless `channel` is 0;
// - the part before the last '(' equals `deviceName` as the recorder put it
//   in the path, without regard to ASCII case, unless `deviceName` is empty;
// - the file was last written on the query day or later and began on the
//   query day or earlier. A span that begins the day before starts at 0, one
//   that ends after the day ends at 86399; a span within the day shorter
//   than two seconds is dropped, as is one that ends before it begins.
// Folders and files that cannot be read are passed over.
void ScanRecordDrives(const std::string& deviceName, int channel, const QueryDateTime& date, std::time_t now,
                      std::vector<ScanEntry>& list);

}  // namespace rewind3
