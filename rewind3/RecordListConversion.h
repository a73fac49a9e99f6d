#pragma once
// The records of a record file server or recorder reply (Devlink's
// RecordList) cut to the query day. Days compare as real dates, also across
// month and year ends. A record whose begin or end text is not a date-time
// of 14 digits is skipped.

#include <vector>

#include "devicemodel/DeviceRecord.h"
#include "devlink/recorder.h"
#include "rewind3/QueryDateTime.h"
#include "rewind3/RecordItem.h"

namespace rewind3 {

// Record file server records, in the order received, into rows by channel
// (a new channel takes the next free row, labelled with the Name of the
// request's channel record of that ChannelNum; at most kRowCount rows of
// kRowItemCapacity items, the rest is dropped). A record kept must begin on
// the query day or the day before (then it starts at 0) and end on the query
// day (its end second less one) or the day after (then it ends at 86399).
// `count` records of the list are read, at most its capacity.
std::vector<BarRow> ServerRecordsToRows(const RecordList& list, int count, const QueryDateTime& date,
                                        const std::vector<devicemodel::DeviceRecord>& requested);

// Recorder records sorted by channel (records of one channel keep their
// order), each kept when it begins on the query day or before (then it
// starts at 0) and ends on the query day (its end second) or the day after
// (then it ends at 86399). At most kRowCount channels of kRowItemCapacity
// items are returned.
std::vector<RecordItem> RecorderRecordsToItems(const RecordList& list, int count, const QueryDateTime& date);

}  // namespace rewind3
