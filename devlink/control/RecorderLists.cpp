/*
 * Pulls lists of channels, presets and records out of reply text by scanning forward for quoted
 * keys, without building a JSON tree. Each list parser first looks for an anchor key, then hands
 * the position returned by one lookup to the next, so the keys of an entry are found only in the
 * order the code asks for them. The results go into the caller's fixed-capacity list, and extra
 * entries are left unread. A missing anchor gives -1 and leaves the list untouched, while an
 * anchor with no complete entry gives a count of 0.
 */
#include "control/RecorderLists.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace devlink {
namespace {

constexpr size_t npos = std::string_view::npos;

// The text copied into a field of `size` bytes: cut to size - 1, zero-filled.
void CopyField(char* field, size_t size, std::string_view text)
{
    // The size must be at least 1, because size - 1 would wrap at 0. A 5-byte field given "abcdef"
    // holds "abcd" and a terminator.
    const size_t n = std::min(text.size(), size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), n);
}

// The position after the quoted key, or npos.
size_t AfterQuotedKey(std::string_view body, size_t from, std::string_view key)
{
    // A failed lookup passes npos in here, which exceeds the body size, so the failure carries
    // through a chain of lookups.
    if (from > body.size())
        return npos;
    const std::string quoted = "\"" + std::string(key) + "\"";
    const size_t at = body.find(quoted, from);
    return at == npos ? npos : at + quoted.size();
}

// Four numbers a.b.c.d as sscanf's "%d.%d.%d.%d" reads them.
bool ScanAddress(std::string_view text, int out[4])
{
    // A string_view need not be zero-terminated, but sscanf needs a terminator, hence the copy.
    char copy[64];
    CopyField(copy, sizeof copy, text);
    return std::sscanf(copy, "%d.%d.%d.%d", &out[0], &out[1], &out[2], &out[3]) == 4;
}

}  // namespace

// Takes the next quoted string after the key, so "chan":"3" yields 3 and the position past its
// closing quote. The value is a view into the body, valid only as long as that text, and is left
// unset on failure.
size_t FindQuotedValue(std::string_view body, size_t from, std::string_view key,
                       std::string_view& value)
{
    const size_t afterKey = AfterQuotedKey(body, from, key);
    if (afterKey == npos)
        return npos;
    const size_t open = body.find('"', afterKey);
    if (open == npos)
        return npos;
    const size_t close = body.find('"', open + 1);
    if (close == npos)
        return npos;
    value = body.substr(open + 1, close - open - 1);
    return close + 1;
}

int TextToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps long digit runs from overflowing. The limit is one above INT_MAX so
        // that -2147483648 still converts exactly; 99999999999 stops at ten digits and is clamped
        // to 2147483647.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int ParseNvrChannels(std::string_view body, NVRChannelList& list)
{
    size_t pos = AfterQuotedKey(body, 0, "Data");
    if (pos == npos)
        return -1;
    int count = 0;
    while (count < NVR_CHANNEL_CAPACITY) {
        std::string_view chan, addr;
        pos = FindQuotedValue(body, pos, "chan", chan);
        if (pos == npos)
            break;
        const size_t next = FindQuotedValue(body, pos, "addr", addr);
        if (next == npos)
            break;
        // Moves on before the address is checked, so an entry skipped for a bad address is not
        // read again and uses no slot.
        pos = next;
        int a[4];
        if (!ScanAddress(addr, a))
            continue;
        NVRChannelEntry& e = list.entries[count++];
        std::snprintf(e.address, sizeof e.address, "%d.%d.%d.%d", a[3], a[2], a[1], a[0]);
        e.channel = TextToInt(chan);
    }
    list.count = count;
    return count;
}

int ParsePresets(std::string_view body, PresetList& list)
{
    size_t pos = AfterQuotedKey(body, 0, "Data");
    if (pos == npos)
        return -1;
    int count = 0;
    while (count < NVR_PRESET_CAPACITY) {
        std::string_view preset, name;
        pos = FindQuotedValue(body, pos, "preset", preset);
        if (pos == npos)
            break;
        pos = FindQuotedValue(body, pos, "name", name);
        if (pos == npos)
            break;
        // A slot is taken only once both values are found, so a cut-off last entry is dropped.
        PresetEntry& e = list.entries[count++];
        e.preset = TextToInt(preset);
        CopyField(e.name, sizeof e.name, name);
    }
    list.count = count;
    return count;
}

int ParseRecords(std::string_view body, RecordList& list, bool splitTypes)
{
    size_t pos = AfterQuotedKey(body, 0, "Records");
    if (pos == npos)
        return -1;
    int count = 0;
    while (count < RECORD_LIST_CAPACITY) {
        std::string_view chan, type, begin, end, lock, id;
        pos = FindQuotedValue(body, pos, "chan", chan);
        pos = FindQuotedValue(body, pos, "type", type);
        pos = FindQuotedValue(body, pos, "begin", begin);
        pos = FindQuotedValue(body, pos, "end", end);
        pos = FindQuotedValue(body, pos, "lock", lock);
        pos = FindQuotedValue(body, pos, "id", id);
        // One check covers all six lookups, since npos from an earlier one reaches the last.
        if (pos == npos)
            break;
        RecordEntry record{};
        record.channel = TextToInt(chan);
        CopyField(record.begin, sizeof record.begin, begin);
        CopyField(record.end, sizeof record.end, end);
        record.lockFlag = TextToInt(lock);
        record.recordId = TextToInt(id);
        // With splitTypes, a type of "1,2" gives two records that differ only in recordType;
        // without it, one record of type 1. An empty type still gives one record, with type 0. The
        // capacity is tested here too, as one entry can fill several slots.
        for (size_t at = 0; count < RECORD_LIST_CAPACITY;) {
            const size_t comma = splitTypes ? type.find(',', at) : npos;
            record.recordType = TextToInt(type.substr(at, comma == npos ? npos : comma - at));
            list.records[count++] = record;
            if (comma == npos)
                break;
            at = comma + 1;
        }
    }
    list.count = count;
    return count;
}

int ParseVaultChannels(std::string_view body, ChannelList& list)
{
    size_t pos = AfterQuotedKey(body, 0, "Data");
    if (pos == npos)
        return -1;
    int count = 0;
    while (count < VAULT_CHANNEL_CAPACITY) {
        std::string_view chan, type, name;
        pos = FindQuotedValue(body, pos, "chan", chan);
        pos = FindQuotedValue(body, pos, "type", type);
        pos = FindQuotedValue(body, pos, "name", name);
        if (pos == npos)
            break;
        VaultChannelEntry& e = list.entries[count++];
        e.channel = TextToInt(chan);
        // Keeps only the low eight bits, so 257 becomes 1.
        e.type = static_cast<uint8_t>(TextToInt(type));
        CopyField(e.name, sizeof e.name, name);
    }
    // The stored count matches the returned one only while VAULT_CHANNEL_CAPACITY is at most 255.
    list.count = static_cast<uint8_t>(count);
    return count;
}

}  // namespace devlink
