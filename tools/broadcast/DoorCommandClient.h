#pragma once
// The door, siren and power commands of a device: one MCTP/1.0 request per
// short TCP connection to the device's RTSP port, answered by a reply of
// exactly three lines whose second line carries the values.
// DoorCommandClient is the blocking client of one request. Any thread; each
// call makes its own connection.

#include <cstdint>
#include <string>

#include "sys/UniqueFd.h"

class DoorCommandClient {
public:
    DoorCommandClient() = default;
    ~DoorCommandClient() { Close(); }
    DoorCommandClient(const DoorCommandClient&) = delete;
    DoorCommandClient& operator=(const DoorCommandClient&) = delete;

    // A TCP socket with the send and receive time-outs; false on failure.
    bool Create(int connect_ms, int send_ms, int receive_ms);
    // Connects within the connect time-out (address in network byte order).
    bool Connect(std::uint32_t address, std::uint16_t port);
    // Sends the whole text in one call; false when less went out.
    bool Send(const std::string& text);
    // One receive of at most maxBytes; empty on failure or time-out.
    std::string Receive(std::size_t maxBytes);
    void Close();

private:
    tarvo::sys::UniqueFd m_socket;
    int m_connect_ms = 0;
    int m_send_ms = 0;
    int m_receive_ms = 0;
};

// The IPv4 address of a host name or dotted address, in network byte order,
// through the suite's resolver; false when it does not resolve.
bool ResolveHostAddress(const char* host, std::uint32_t& address);

// The four requests. Each is true only when the device confirmed it;
// QueryDoorState gives the door's state (0 closed, 1 open).
bool QueryDoorState(const std::string& host, std::uint16_t port, int& state);
bool SetDoorLock(const std::string& host, std::uint16_t port, bool lock);
bool SetSiren(const std::string& host, std::uint16_t port, bool on);
bool SetPower(const std::string& host, std::uint16_t port, bool on);

// The values of a reply's value line "@v@v...@", read in order until the
// pattern breaks, at most `count` of them.
int ReadReplyValues(const char* line, int count, int* values);
