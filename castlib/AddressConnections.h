#pragma once
// The connections that each peer address holds on the relay port, so that
// one host cannot take the threads and descriptors that every viewer needs:
// a connection beyond the most an address may hold is refused at once.
//
// Process-wide, as the engine is: the accept thread counts every
// connection it takes (Admit), and CloseSocket gives its place back when
// the socket is closed, whichever part of the engine holds it by then (a
// pending connection, a viewer session and its message connection, a talk,
// a device command, a SYSTEM request). Every accepted socket is closed
// through CloseSocket. Any thread.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace castlib {

class AddressConnections {
public:
    static AddressConnections& Instance();

    // Socket fd was accepted from address (host byte order). True when it
    // is counted; false, and nothing counted, when the address holds `most`
    // connections already (0: no limit).
    bool Admit(int fd, uint32_t address, int most);
    // Socket fd is about to be closed: its address's count drops when it
    // was accepted. Nothing for other sockets.
    void Closed(int fd);
    // The connections address holds.
    int Count(uint32_t address) const;
    // The connections all addresses hold.
    int Total() const;

private:
    void ForgetLocked(int fd);  // caller holds m_lock

    mutable std::mutex m_lock;                      // guards both maps
    std::unordered_map<int, uint32_t> m_addressOf;  // by accepted socket
    std::unordered_map<uint32_t, int> m_count;      // by address, only those that hold one
};

}  // namespace castlib
