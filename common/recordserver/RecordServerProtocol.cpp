/*
 * Converts the in-memory records to fixed-size wire records and back, and calendar dates to OLE
 * dates and back. The Encode functions start from a zeroed array and place each field at a named
 * offset; the Decode functions read the same offsets. Numbers are moved byte by byte, which makes
 * the result independent of host byte order and alignment. Texts pass through WideOf on the way
 * out and Utf8Of on the way in. The date functions share a day count based on 1970-01-01.
 */
#include "recordserver/RecordServerProtocol.h"

#include <cmath>
#include <cstring>

namespace recordserver {

namespace {

// Offsets of the wire records.
constexpr std::size_t kQueryRecordType = 516, kQueryChannel = 520, kQueryStart = 524, kQueryStartStatus = 532,
                      kQueryEnd = 536, kQueryEndStatus = 544, kQueryClientId = 548, kQueryExact = 552,
                      kQueryName = 556;
// The name is the last field; a wrong offset or width in the query layout stops the build here.
static_assert(kQueryName + 2 * kQueryNameUnits == kQuerySize);
// The 4-byte search mode and 512 reserved bytes come before the record type.
static_assert(kQueryRecordType == 4 + 512);

constexpr std::size_t kEntryType = 520, kEntryOrigin = 524, kEntryChannel = 528, kEntryStart = 532, kEntryEnd = 540,
                      kEntryReserved = 548, kEntrySizeField = 552;
static_assert(kEntryType == 2 * kEntryPathUnits);
// The 4 reserved bytes sit between the end time and the size, which closes the record.
static_assert(kEntryReserved + 4 == kEntrySizeField && kEntrySizeField + 8 == kEntrySize);

constexpr std::size_t kDownloadPath = 4;
static_assert(kDownloadPath + 2 * kDownloadPathUnits == kDownloadSize);
static_assert(kHeaderSize == 2 * sizeof(uint32_t));

constexpr char32_t kReplacement = 0xFFFD;

// Lowest byte first: 812 (0x32C) is written as 2C 03 00 00.
void PutU32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the bit pattern through memcpy, since reading a double through an integer pointer would
// break the aliasing rules.
void PutF64(uint8_t* at, double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    PutU64(at, bits);
}
uint32_t GetU32(const uint8_t* at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}
uint64_t GetU64(const uint8_t* at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}
double GetF64(const uint8_t* at)
{
    const uint64_t bits = GetU64(at);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Writes the text into a field of `units` UTF-16 units, terminated.
void PutText(uint8_t* at, std::size_t units, std::string_view utf8)
{
    std::u16string wide = WideOf(utf8);
    // One unit is kept back for the terminator. With 128 units and a text of 126 letters plus a
    // surrogate pair, n is 127, then drops to 126 so that half a pair is not sent.
    std::size_t n = std::min(wide.size(), units - 1);
    if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00)
        --n;  // keep a surrogate pair whole
    // Neither terminator nor padding is written here: the caller must pass a field that is already
    // zero.
    for (std::size_t i = 0; i < n; ++i) {
        at[2 * i] = static_cast<uint8_t>(wide[i]);
        at[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
    }
}
// Stops at the first NUL or after `units` units, so a field without a terminator is not read past
// its end.
std::string GetText(const uint8_t* at, std::size_t units)
{
    std::u16string wide;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t c = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
        if (c == 0)
            break;
        wide.push_back(c);
    }
    return Utf8Of(wide);
}

// Expects a code point that is no surrogate; Utf8Of replaces those beforehand. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds towards minus infinity, so that yoe stays within 0..399 for negative years too.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11; the 153/5 ratio yields the days before that
    // month. January 1 gives 1532 / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For
    // 1970-01-01 that is 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}
void CivilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula of DaysFromCivil: day 306 gives month 10, which is January after
    // subtracting 9.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

// This is -25569, the distance between the two day counts.
const long long kOleEpoch = DaysFromCivil(1899, 12, 30);

}  // namespace

// The time of day moves away from zero on negative days: 1899-12-29 06:00 is day -1 with fraction
// 0.25, hence -1.25.
double OleDateFrom(const DateParts& p)
{
    const long long days = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kOleEpoch;
    const double fraction = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

// The range test is written as a negation because comparisons with NaN are false, so NaN is
// refused as well. On refusal parts stays unchanged.
bool OleDateParts(double date, DateParts& parts)
{
    // 100-01-01 and 9999-12-31 as OLE dates.
    if (!(date > -657435.0 && date < 2958466.0))
        return false;
    double whole = std::trunc(date);
    // Truncation towards zero and the absolute fraction give the time since midnight on both sides
    // of the epoch: -1.25 has day -1 and 21600 seconds, 06:00.
    long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
    if (seconds >= 86400) {  // rounds up to the next midnight
        seconds -= 86400;
        whole += 1;  // the day after, counted forward also before the epoch
    }
    const long long days = static_cast<long long>(whole);
    CivilFromDays(days + kOleEpoch, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    return true;
}

bool IsValidDate(const DateParts& p)
{
    // The month must be checked before it indexes kDays below.
    if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1)
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years need a multiple of 400: 2000 is a leap year, 1900 is not.
    const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
    const int last = kDays[p.month - 1] + (p.month == 2 && leap ? 1 : 0);
    return p.day <= last && p.hour >= 0 && p.hour < 24 && p.minute >= 0 && p.minute < 60 && p.second >= 0 &&
           p.second < 60;
}

std::array<uint8_t, kHeaderSize> EncodeHeader(const RECSRV_HEADER& header)
{
    std::array<uint8_t, kHeaderSize> out{};
    PutU32(&out[0], header.bodyLength);
    PutU32(&out[4], header.command);
    return out;
}

RECSRV_HEADER DecodeHeader(const uint8_t* bytes) { return {GetU32(bytes), GetU32(bytes + 4)}; }

std::array<uint8_t, kQuerySize> EncodeQuery(const RECSRV_QUERY& q)
{
    // The zero fill supplies the 512 reserved bytes and the terminator and padding that PutText
    // leaves out.
    std::array<uint8_t, kQuerySize> out{};
    PutU32(&out[0], q.searchMode);
    PutU32(&out[kQueryRecordType], q.recordType);
    PutU32(&out[kQueryChannel], q.channel);
    PutF64(&out[kQueryStart], q.start);
    PutU32(&out[kQueryStartStatus], q.startStatus);
    PutF64(&out[kQueryEnd], q.end);
    PutU32(&out[kQueryEndStatus], q.endStatus);
    PutU32(&out[kQueryClientId], q.clientId);
    PutU32(&out[kQueryExact], q.exactName);
    PutText(&out[kQueryName], kQueryNameUnits, q.deviceName);
    return out;
}

// Needs kQuerySize readable bytes. Field values are taken over unchecked, dates and status
// included.
RECSRV_QUERY DecodeQuery(const uint8_t* b)
{
    RECSRV_QUERY q;
    q.searchMode = GetU32(b);
    q.recordType = GetU32(b + kQueryRecordType);
    q.channel = GetU32(b + kQueryChannel);
    q.start = GetF64(b + kQueryStart);
    q.startStatus = GetU32(b + kQueryStartStatus);
    q.end = GetF64(b + kQueryEnd);
    q.endStatus = GetU32(b + kQueryEndStatus);
    q.clientId = GetU32(b + kQueryClientId);
    q.exactName = GetU32(b + kQueryExact);
    q.deviceName = GetText(b + kQueryName, kQueryNameUnits);
    return q;
}

std::array<uint8_t, kEntrySize> EncodeEntry(const RECORDFILEINFO& e)
{
    std::array<uint8_t, kEntrySize> out{};
    PutText(&out[0], kEntryPathUnits, e.path);
    PutU32(&out[kEntryType], e.recordType);
    PutU32(&out[kEntryOrigin], e.origin);
    PutU32(&out[kEntryChannel], e.channel);
    // The cast keeps the two's complement bits, so times before 1970 come back unchanged from
    // DecodeEntry.
    PutU64(&out[kEntryStart], static_cast<uint64_t>(e.start));
    PutU64(&out[kEntryEnd], static_cast<uint64_t>(e.end));
    PutU64(&out[kEntrySizeField], e.size);
    return out;
}

RECORDFILEINFO DecodeEntry(const uint8_t* b)
{
    RECORDFILEINFO e;
    e.path = GetText(b, kEntryPathUnits);
    e.recordType = GetU32(b + kEntryType);
    e.origin = GetU32(b + kEntryOrigin);
    e.channel = GetU32(b + kEntryChannel);
    e.start = static_cast<int64_t>(GetU64(b + kEntryStart));
    e.end = static_cast<int64_t>(GetU64(b + kEntryEnd));
    e.size = GetU64(b + kEntrySizeField);
    return e;
}

std::array<uint8_t, kDownloadSize> EncodeDownload(const RECSRV_DOWNLOAD& r)
{
    std::array<uint8_t, kDownloadSize> out{};
    PutU32(&out[0], r.clientId);
    PutText(&out[kDownloadPath], kDownloadPathUnits, r.path);
    return out;
}

RECSRV_DOWNLOAD DecodeDownload(const uint8_t* b) { return {GetU32(b), GetText(b + kDownloadPath, kDownloadPathUnits)}; }

// Turns each well-formed sequence into one or two units, and each byte that starts none into one
// U+FFFD.
std::u16string WideOf(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the number of continuation bytes; -1 marks a byte that
        // cannot start a sequence.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1
                                        : (lead >> 4) == 14  ? 2
                                        : (lead >> 3) == 30  ? 3
                                                             : -1;
        char32_t c = kReplacement;
        // A bad sequence uses up one byte, so decoding resumes at the very next one and a valid
        // character there is kept.
        std::size_t used = 1;
        if (extra == 0) {
            c = lead;
        } else if (extra > 0 && i + static_cast<std::size_t>(extra) < s.size()) {
            // Leaves the payload bits of the lead byte: 5, 4 or 3 for one, two or three
            // continuation bytes.
            char32_t v = lead & (0x3F >> extra);
            bool ok = true;
            for (std::size_t k = 1; ok && k <= static_cast<std::size_t>(extra); ++k) {
                const auto next = static_cast<unsigned char>(s[i + k]);
                ok = (next & 0xC0) == 0x80;
                v = (v << 6) | (next & 0x3F);
            }
            static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
            // Refuses overlong forms, surrogates and values beyond Unicode. C0 80 decodes to 0,
            // below the minimum 0x80, and becomes two U+FFFD.
            if (ok && v >= kMin[extra] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
                c = v;
                used = static_cast<std::size_t>(extra) + 1;
            }
        }
        i += used;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string Utf8Of(std::u16string_view w)
{
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        // A high surrogate counts only with a low one right after it; the bounds test comes before
        // that look ahead. D83D DE00 joins to U+1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace recordserver
