#pragma once
// The two datagrams of the device search on UDP (port 6789 by default): the
// 256-byte request a searcher sends from each local address, and the 220-byte
// reply a device sends back. Both start with the 11-byte magic
// "kestrovanel". The structs are the wire images byte for byte (only
// single-byte members, so no padding); the static_asserts below pin every
// field's offset. Multi-byte numbers are big-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::discovery {

inline constexpr char kSearchMagic[] = "kestrovanel";
inline constexpr std::size_t kSearchMagicLength = 11;

inline constexpr std::uint8_t kSearchReplyKind = 1;    // a device's answer to a request
inline constexpr std::uint8_t kSearchRequestKind = 2;  // a searcher's request
inline constexpr std::uint8_t kSearchOutcomeKind = 4;  // the outcome of a device operation

// Sent by the searcher, once from every local address it searches from.
struct SearchRequest {
    char magic[11];            // "kestrovanel", no terminator inside the field
    std::uint8_t zero;         // 0
    std::uint8_t kind;         // kSearchRequestKind
    char sender[48];           // the sending socket's own address, dotted text, NUL-padded
    std::uint8_t unused[194];  // 0
    std::uint8_t last;         // 1
};
static_assert(sizeof(SearchRequest) == 256);
static_assert(offsetof(SearchRequest, zero) == 11);
static_assert(offsetof(SearchRequest, kind) == 12);
static_assert(offsetof(SearchRequest, sender) == 13);
static_assert(offsetof(SearchRequest, unused) == 61);
static_assert(offsetof(SearchRequest, last) == 255);

// Sent by a device. Text fields are NUL-terminated within their field; the
// reader forces a terminator into the last byte of each (offsets 22, 89,
// 153, 205 and 218, and byte 173 before the model), so no text runs past
// its field.
struct SearchReply {
    char magic[12];               // 0: "kestrovanel" and a NUL at 11
    std::uint8_t kind;            // 12: kSearchReplyKind or kSearchOutcomeKind
    char deviceKind[10];          // 13: contains "IPCAMERA", "DVS", "DECODER", "NVR", "INTERCOM", "DOORCAM" or "DOORDEV"
    std::uint8_t mac[6];          // 23: MAC address
    std::uint8_t unread1[31];     // 29: not read
    char address[30];             // 60: the device's address, dotted IPv4 text
    char name[64];                // 90: device name, text in the device code page
    std::uint8_t unread2[2];      // 154: not read
    std::uint8_t webPort[4];      // 156: HTTP port; in an outcome report, the outcome (1 = success)
    std::uint8_t rtspPort[4];     // 160: RTSP port
    std::uint8_t connectionFlag;  // 164: connection flag of video servers ("DVS")
    std::uint8_t httpsFlag;       // 165: 1 = the web interface uses HTTPS (all other kinds)
    std::uint8_t unread3[8];      // 166: not read; 173 is forced to 0
    char model[32];               // 174: model, UTF-8
    char firmware[13];            // 206: firmware version, text in the device code page
    std::uint8_t unread4;         // 219: not read
};
static_assert(sizeof(SearchReply) == 220);
static_assert(offsetof(SearchReply, kind) == 12);
static_assert(offsetof(SearchReply, deviceKind) == 13);
static_assert(offsetof(SearchReply, mac) == 23);
static_assert(offsetof(SearchReply, unread1) == 29);
static_assert(offsetof(SearchReply, address) == 60);
static_assert(offsetof(SearchReply, name) == 90);
static_assert(offsetof(SearchReply, unread2) == 154);
static_assert(offsetof(SearchReply, webPort) == 156);
static_assert(offsetof(SearchReply, rtspPort) == 160);
static_assert(offsetof(SearchReply, connectionFlag) == 164);
static_assert(offsetof(SearchReply, httpsFlag) == 165);
static_assert(offsetof(SearchReply, unread3) == 166);
static_assert(offsetof(SearchReply, model) == 174);
static_assert(offsetof(SearchReply, firmware) == 206);
static_assert(offsetof(SearchReply, unread4) == 219);
// The forced terminators are the last byte of each text field.
static_assert(offsetof(SearchReply, deviceKind) + sizeof(SearchReply::deviceKind) - 1 == 22);
static_assert(offsetof(SearchReply, address) + sizeof(SearchReply::address) - 1 == 89);
static_assert(offsetof(SearchReply, name) + sizeof(SearchReply::name) - 1 == 153);
static_assert(offsetof(SearchReply, unread3) + sizeof(SearchReply::unread3) - 1 == 173);
static_assert(offsetof(SearchReply, model) + sizeof(SearchReply::model) - 1 == 205);
static_assert(offsetof(SearchReply, firmware) + sizeof(SearchReply::firmware) - 1 == 218);

// The message kinds a searcher takes: device replies only (the upgrade tool),
// or also the outcome reports of device operations (the search dialog).
enum class ReplyKinds { RepliesOnly,
                        RepliesAndOutcomes };

// What the reader made of one received datagram.
enum class ReplyVerdict {
    Accepted,
    Short,             // fewer than 220 bytes
    WrongMagic,        // not "kestrovanel" with a NUL at 11
    WrongKind,         // a request, or a kind the searcher does not take
    AddressNotSource,  // the address field is not the datagram's own source
};

// The request sent from `sender` (host byte order).
SearchRequest MakeSearchRequest(std::uint32_t sender);

// True when `data` is a request: 256 bytes or more, the magic, a NUL at 11
// and the request kind. Fills `request` then.
bool ReadSearchRequest(const void* data, std::size_t length, SearchRequest& request);

// Judges one datagram of `length` bytes received from `source` (host byte
// order). Datagrams longer than 220 bytes are read for their first 220. On
// Accepted, `reply` holds the first 220 bytes with the terminators forced;
// otherwise its contents are unspecified. A device's address field must be
// the dotted text of the address the datagram came from ("%d.%d.%d.%d"), so
// no device can speak for another.
ReplyVerdict ReadSearchReply(const void* data, std::size_t length, std::uint32_t source, ReplyKinds kinds,
                             SearchReply& reply);

// A reply of `kind` with the magic and every other byte 0, for devices.
SearchReply MakeSearchReply(std::uint8_t kind);

// The text of a field up to its first NUL (the whole field without one).
template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return std::string(field, n);
}

// Copies `text` into a field, NUL-padded; text of N bytes or more fills the
// field without a terminator (cut at N).
template <std::size_t N>
void SetFieldText(char (&field)[N], std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i)
        field[i] = i < text.size() ? text[i] : '\0';
}

std::uint32_t BigEndian32(const std::uint8_t (&bytes)[4]);
void SetBigEndian32(std::uint8_t (&bytes)[4], std::uint32_t value);

// The MAC as "%02X:%02X:%02X:%02X:%02X:%02X".
std::string MacText(const SearchReply& reply);

}  // namespace tarvo::discovery
