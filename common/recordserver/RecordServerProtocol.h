#pragma once
// The record server's message protocol on TCP, as both ends speak it. Every
// message starts with an 8-byte header {u32 body length, u32 command}; all
// integers are little-endian and all texts UTF-16LE, NUL-terminated and
// zero-padded to their field. The records below are the in-memory forms;
// the Encode and Decode functions write and read the wire forms field by
// field (offsets beside each field). Texts are UTF-8 in memory.
// Safe from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace recordserver {

// Commands.
inline constexpr uint32_t kCmdStopQuery = 87;  // client: stop the running query, no body
inline constexpr uint32_t kCmdQuery = 99;      // client: RECSRV_QUERY
inline constexpr uint32_t kCmdDownload = 100;  // client: RECSRV_DOWNLOAD; reply u32 size + bytes
inline constexpr uint32_t kCmdEntry = 102;     // server: one RECORDFILEINFO
inline constexpr uint32_t kCmdListEnd = 103;   // server: end of the list, no body

// Wire sizes.
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kQuerySize = 812;
inline constexpr std::size_t kEntrySize = 560;
inline constexpr std::size_t kDownloadSize = 516;

// Field widths in UTF-16 units, terminator included.
inline constexpr std::size_t kQueryNameUnits = 128;
inline constexpr std::size_t kEntryPathUnits = 260;
inline constexpr std::size_t kDownloadPathUnits = 256;

// The client id until the starting program sends another.
inline constexpr uint32_t kDefaultClientId = 2;

// An OLE automation date: days since 1899-12-30 00:00, the fraction being
// the time of day (for days before, the fraction still counts forward
// from midnight: -1.25 is 1899-12-29 06:00).
struct DateParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateParts&, const DateParts&) = default;
};
// The OLE date of a calendar date-time (not checked; see IsValidDate).
double OleDateFrom(const DateParts& parts);
// The date-time of an OLE date, to the nearest second; false for a value
// outside the years 100 to 9999 or not a number.
bool OleDateParts(double date, DateParts& parts);
// True when year (1..9999), month and day form a calendar date and the time
// of day is within 00:00:00..23:59:59.
bool IsValidDate(const DateParts& parts);

struct RECSRV_HEADER {
    uint32_t bodyLength = 0;  // 0: bytes that follow the header
    uint32_t command = 0;     // 4
};

struct RECSRV_QUERY {
    uint32_t searchMode = 0;               // 0: 0 = by device name
                                           // 4: 512 reserved bytes, zero
    uint32_t recordType = 0;               // 516: 0 all, 1 normal, 2 alarm
    uint32_t channel = 0;                  // 520: 0 all, n channel n
    double start = 0;                      // 524: OLE date, local time
    uint32_t startStatus = 0;              // 532: 0 valid, 1 invalid
    double end = 0;                        // 536
    uint32_t endStatus = 0;                // 544
    uint32_t clientId = kDefaultClientId;  // 548
    uint32_t exactName = 0;                // 552: 1 the device name must be equal, 0 contained
    std::string deviceName;                // 556: wchar[128]; empty = all devices
};

struct RECORDFILEINFO {
    std::string path;         // 0: wchar[260], full path on the machine that holds it
    uint32_t recordType = 0;  // 520: 1 normal; any other value an alarm record
    uint32_t origin = 0;      // 524: 1 from a record server, 0 a local file
    uint32_t channel = 0;     // 528
    int64_t start = 0;        // 532: seconds since 1970-01-01 UTC
    int64_t end = 0;          // 540
                              // 548: 4 reserved bytes, zero
    uint64_t size = 0;        // 552: bytes
    friend bool operator==(const RECORDFILEINFO&, const RECORDFILEINFO&) = default;
};

struct RECSRV_DOWNLOAD {
    uint32_t clientId = kDefaultClientId;  // 0
    std::string path;                      // 4: wchar[256], the entry's path
};

std::array<uint8_t, kHeaderSize> EncodeHeader(const RECSRV_HEADER& header);
RECSRV_HEADER DecodeHeader(const uint8_t* bytes);

// Texts longer than their field are cut to the field less its terminator,
// never inside a surrogate pair.
std::array<uint8_t, kQuerySize> EncodeQuery(const RECSRV_QUERY& query);
RECSRV_QUERY DecodeQuery(const uint8_t* bytes);
std::array<uint8_t, kEntrySize> EncodeEntry(const RECORDFILEINFO& entry);
// The path ends at its first NUL or at the field's end; units that are no
// valid UTF-16 (lone surrogates) become U+FFFD.
RECORDFILEINFO DecodeEntry(const uint8_t* bytes);
std::array<uint8_t, kDownloadSize> EncodeDownload(const RECSRV_DOWNLOAD& request);
RECSRV_DOWNLOAD DecodeDownload(const uint8_t* bytes);

// UTF-16 of UTF-8 text (bytes that form no UTF-8 become U+FFFD), and back.
std::u16string WideOf(std::string_view utf8);
std::string Utf8Of(std::u16string_view wide);

}  // namespace recordserver
