#pragma once
// Switches an alarm output of a device over its web interface: one HTTP
// GET to port 80 of the device with Basic authorization. The device must
// answer "200 OK" within 5 seconds (the reply is read up to that text or to
// the end of its header). Any thread; blocks at most about 9 seconds.

#include <string>

namespace relayhub {

struct AlarmOutputTarget {
    std::string host;  // dotted IPv4
    int port = 80;
    int channel = 0;
    std::string user;
    std::string password;
};

// The request text; empty when it cannot be built (CR or LF in the host or
// the credentials, or longer than the request's 1,024 bytes).
std::string BuildAlarmOutputRequest(const AlarmOutputTarget& target, int state);

// 1 switched. 0 failed, with the reason in `error` (the string table's text
// where it has one: 323, 324, 325, 327).
int SendAlarmOutput(const AlarmOutputTarget& target, int state, std::string* error);

}  // namespace relayhub
