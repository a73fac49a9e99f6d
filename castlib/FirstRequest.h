#pragma once
// The dispatcher's reading of the first bytes a new connection sends on the
// relay port, and of the relay account commands it answers itself. Pure
// functions over the received text; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace castlib {

enum class RequestKind {
    Message,  // "CMD?ALIVE": a viewer's message connection
    Talk,     // "CMD?TALK"
    Command,  // other "CMD": a device command
    Viewer,   // "DESCRIBE" or "OPTION": a new RTSP viewer
    Account,  // "TARVO": relay account command
    System,   // "SYSTEM": channel query
    Wait,     // other texts beginning with "C" or "S": wait for more
    Close,    // anything else
};

struct FirstRequest {
    RequestKind kind = RequestKind::Close;
    std::string sessionText;  // Message: the session text of the viewer, at most 8 characters
};

FirstRequest ClassifyFirstRequest(std::string_view text);

// The AUTH= text of a "TARVO" request, Base64-decoded (standard alphabet;
// characters outside it count as zero bits; a last group shorter than four
// characters is ignored), cut at the first zero byte, at most 255 bytes.
std::string DecodeAccountAuth(std::string_view request);

// STATE= and CHANNEL= of an ALARMOUT request; each must be followed by
// "\r\n", else it reads as 0.
void ParseAlarmOut(std::string_view request, int& state, int& channel);

// The device channel of "SYSTEM QUERY KEY\n": the digits after "channel:" up
// to the next "\n" (at most 16 characters). False when it is missing.
bool ParseSystemQuery(std::string_view request, int& channel);

}  // namespace castlib
