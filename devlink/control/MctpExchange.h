#pragma once
// One MCTP/1.0 exchange on its own TCP connection (no TLS): connect, send one
// request, read one reply, close with the object. Runs on the caller's
// thread; every step is bounded by the exchange's time-outs.

#include <string>

#include "control/MctpReply.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {

struct MctpTimeouts {
    unsigned long connectMs;
    unsigned long sendMs;
    unsigned long recvMs;
};

class MctpExchange {
public:
    // Direct: CVQWirelib::Create by host and port. Lookup: a name lookup of
    // host and port, then a socket of the first result's family connected
    // to its address.
    enum class Dial { Direct,
                      Lookup };

    explicit MctpExchange(const MctpTimeouts& timeouts) : m_timeouts(timeouts) {}

    // Connects to host:port. False on a failed lookup, socket or connect.
    bool Open(const std::string& host, int port, Dial dial);
    // Sends the request in one send. False when not all of it went out.
    bool Send(const std::string& request);
    // Reads the reply until it is complete (MctpReply::IsComplete with
    // expectedLines), the peer closes, 1023 bytes have arrived or the
    // receive time-out has passed since the call began. Whatever arrived is
    // in `reply`; false when nothing did.
    bool ReadReply(int expectedLines, MctpReply& reply);

private:
    const MctpTimeouts m_timeouts;
    CVQWirelib m_socket;
};

}  // namespace devlink
