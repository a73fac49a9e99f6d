#pragma once
// Simulated devices answering the device search. The responder listens on
// 0.0.0.0:port with SO_REUSEADDR, so several responders (and the real
// program under test) can share one port and each hears the broadcast
// requests. Every request (256 bytes, the magic, kind 2) is answered by each
// device with its 220-byte reply, sent from the device's own address
// (127.0.0.N) to the request's source. Faults are scripted per device.
// Every member is safe from any thread.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/UniqueFd.h"

namespace devsim {

// How a device's reply is spoiled.
enum class SimSearchFault {
    None,
    Short,          // the last byte is left off (219 bytes)
    WrongMagic,     // "kestrovanex"
    NoNulAt11,      // the magic followed by 'X' instead of its NUL
    NoTerminators,  // every text field but the address filled to its last byte,
                    // the bytes that are not read set to 0xFF
};

struct SimSearchDevice {
    std::string address = "127.0.0.1";  // the device answers from here
    std::string claimedAddress;         // the address field; empty: `address`
    std::uint8_t kind = 1;              // 1 reply, 4 outcome report, 2 a request
    std::string deviceKind = "IPCAMERA";
    std::array<std::uint8_t, 6> mac{0x02, 0x00, 0x00, 0x12, 0x34, 0x56};
    std::string name = "Cam1";
    std::string model = "SIM-IPC";
    std::string firmware = "V1.0.0";
    std::uint32_t webPort = 80;  // for an outcome report: the outcome (1 = success)
    std::uint32_t rtspPort = 554;
    std::uint8_t connectionFlag = 0;
    std::uint8_t httpsFlag = 0;
    SimSearchFault fault = SimSearchFault::None;
    int repeat = 1;  // replies per request
};

// A request as it arrived.
struct SimSearchRequest {
    std::string sender;  // the text at offset 13
    std::string source;  // the datagram's source address
    std::uint16_t sourcePort = 0;
};

class SimSearchResponder {
public:
    SimSearchResponder() = default;
    ~SimSearchResponder() { Stop(); }
    SimSearchResponder(const SimSearchResponder&) = delete;
    SimSearchResponder& operator=(const SimSearchResponder&) = delete;

    // Listens on 0.0.0.0:port (0: a free port). False when the port cannot be
    // bound or the responder already runs.
    bool Start(std::uint16_t port = 0);
    // Ends the receive thread; no reply is sent after it returns.
    void Stop();
    std::uint16_t Port() const { return m_port; }

    void AddDevice(const SimSearchDevice& device);
    void ClearDevices();
    // A silent responder keeps receiving requests (Requests() lists them)
    // and answers none.
    void SetSilent(bool silent);
    std::vector<SimSearchRequest> Requests() const;

    // The datagram `device` sends.
    static std::vector<std::uint8_t> ReplyBytes(const SimSearchDevice& device);

private:
    void ReceiveLoop();
    void Answer(const SimSearchRequest& request);
    int SocketFor(const std::string& address);  // under m_lock

    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_lock;  // guards the members below
    std::vector<SimSearchDevice> m_devices;
    std::vector<SimSearchRequest> m_requests;
    bool m_silent = false;
    std::map<std::string, tarvo::sys::UniqueFd> m_replySockets;  // by device address
};

}  // namespace devsim
