/*
 * Cuts the records of a Devlink reply to the query day and hands them on as time-bar items. Both
 * conversions parse the 14-digit texts into a day number and a second of the day, compare days,
 * and clip a record that crosses midnight to 0 or 86399. They differ in grouping: server records
 * go into rows in the order received, recorder records are sorted by channel first and returned as
 * one flat list. An invalid query date gives an empty result.
 */
#include "rewind3/RecordListConversion.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "devicemodel/TableText.h"

namespace rewind3 {

namespace {

struct RecordTime {
    int day = 0;     // day number
    int second = 0;  // of the day
};

// "YYYYMMDDhhmmss" in a field of 15 bytes that need not hold a terminator.
bool ParseRecordTime(const char (&field)[15], RecordTime& time)
{
    // The length is bounded by the field because a text may fill all 15 bytes without a
    // terminator.
    const std::string_view text(field, ::strnlen(field, sizeof field));
    if (text.size() != 14 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto number = [&](size_t at, size_t width) {
        int v = 0;
        for (size_t i = at; i < at + width; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    const QueryDateTime t = QueryDateTime::Of(number(0, 4), number(4, 2), number(6, 2), number(8, 2),
                                              number(10, 2), number(12, 2));
    if (!t.valid)
        return false;
    time.day = t.DayNumber();
    time.second = t.hour * 3600 + t.minute * 60 + t.second;
    return true;
}

int RecordsToRead(int count)
{
    // The count comes from the reply, so it is held within the array before it is used as a loop
    // limit; a negative count reads nothing.
    return std::clamp(count, 0, static_cast<int>(RECORD_LIST_CAPACITY));
}

std::string LabelOf(const std::vector<devicemodel::DeviceRecord>& requested, int channel)
{
    for (const devicemodel::DeviceRecord& r : requested)
        if (r.ChannelNum == channel) {
            std::string label;
            devicemodel::Utf8FromWide(devicemodel::CutWide(r.Name, 126), label);
            return label;
        }
    return {};
}

}  // namespace

std::vector<BarRow> ServerRecordsToRows(const RecordList& list, int count, const QueryDateTime& date,
                                        const std::vector<devicemodel::DeviceRecord>& requested)
{
    std::vector<BarRow> rows;
    if (!date.valid)
        return rows;
    const int queryDay = date.DayNumber();
    const int n = RecordsToRead(count);
    for (int i = 0; i < n; ++i) {
        const RecordEntry& r = list.records[i];
        RecordTime begin, end;
        if (!ParseRecordTime(r.begin, begin) || begin.day > queryDay || begin.day < queryDay - 1)
            continue;
        auto row = std::find_if(rows.begin(), rows.end(), [&](const BarRow& b) { return b.channel == r.channel; });
        if (row == rows.end()) {
            if (rows.size() == kRowCount)
                continue;  // a fifth channel has no row
            rows.push_back({r.channel, LabelOf(requested, r.channel), {}});
            // push_back may move the rows to new memory, so the iterator has to be taken again.
            row = rows.end() - 1;
        }
        if (!ParseRecordTime(r.end, end) || end.day > queryDay + 1 || end.day < queryDay)
            continue;
        RecordItem item;
        item.start = begin.day < queryDay ? 0 : begin.second;
        // The end second itself is not part of the record: one that ends at 10:00:00 gets 35999.
        // An end at 00:00:00 of the query day gives -1, which the next test drops.
        item.end = end.day > queryDay ? 86399 : end.second - 1;
        if (item.start > item.end || row->items.size() == kRowItemCapacity)
            continue;
        item.type = static_cast<uint32_t>(r.recordType);
        item.recordId = r.recordId;
        row->items.push_back(std::move(item));
    }
    return rows;
}

std::vector<RecordItem> RecorderRecordsToItems(const RecordList& list, int count, const QueryDateTime& date)
{
    std::vector<RecordItem> items;
    if (!date.valid)
        return items;
    const int queryDay = date.DayNumber();
    const int n = RecordsToRead(count);
    std::vector<const RecordEntry*> sorted;
    for (int i = 0; i < n; ++i)
        sorted.push_back(&list.records[i]);
    // Pointers are sorted, not entries, so the caller's list stays untouched.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RecordEntry* a, const RecordEntry* b) { return a->channel < b->channel; });
    std::vector<int> channels;
    size_t inChannel = 0;
    for (const RecordEntry* r : sorted) {
        RecordTime begin, end;
        if (!ParseRecordTime(r->begin, begin) || begin.day > queryDay || !ParseRecordTime(r->end, end) ||
            end.day > queryDay + 1 || end.day < queryDay)
            continue;
        RecordItem item;
        item.channel = r->channel;
        item.start = begin.day < queryDay ? 0 : begin.second;
        // Here the end second is included, unlike in the server conversion: 10:00:00 gives 36000.
        item.end = end.day > queryDay ? 86399 : end.second;
        if (item.start > item.end)
            continue;
        if (channels.empty() || channels.back() != item.channel) {
            // The records are sorted by channel, so everything that follows belongs to this or a
            // later channel and the loop can end.
            if (channels.size() == kRowCount)
                break;  // a fifth channel has no row
            channels.push_back(item.channel);
            inChannel = 0;
        }
        // Skips rather than ends, because the next channels may still have room.
        if (inChannel == kRowItemCapacity)
            continue;
        ++inChannel;
        item.type = static_cast<uint32_t>(r->recordType);
        item.recordId = r->recordId;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace rewind3
