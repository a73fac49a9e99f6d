/*
 * Keeps two maps in step under one lock: the address of each counted socket, and the number of
 * sockets each address holds. Admit writes both, and Closed takes a socket out of both through
 * ForgetLocked, which expects the lock to be held already.
 */
#include "castlib/AddressConnections.h"

namespace castlib {

AddressConnections& AddressConnections::Instance()
{
    static AddressConnections instance;
    return instance;
}

bool AddressConnections::Admit(int fd, uint32_t address, int most)
{
    std::lock_guard lock(m_lock);
    // A socket number is taken again only after its close, which let go of it.
    ForgetLocked(fd);
    const auto held = m_count.find(address);
    // Tested before anything is written, so a refusal leaves no trace: with most 2 and two held,
    // the third is refused.
    if (most > 0 && held != m_count.end() && held->second >= most)
        return false;
    ++m_count[address];
    m_addressOf.emplace(fd, address);
    return true;
}

void AddressConnections::Closed(int fd)
{
    std::lock_guard lock(m_lock);
    ForgetLocked(fd);
}

void AddressConnections::ForgetLocked(int fd)
{
    const auto it = m_addressOf.find(fd);
    if (it == m_addressOf.end())
        return;
    const auto count = m_count.find(it->second);
    // An address's entry goes with its last connection, so the map does not grow with every peer
    // ever seen.
    if (count != m_count.end() && --count->second <= 0)
        m_count.erase(count);
    m_addressOf.erase(it);
}

int AddressConnections::Count(uint32_t address) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_count.find(address);
    return it == m_count.end() ? 0 : it->second;
}

int AddressConnections::Total() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_addressOf.size());
}

}  // namespace castlib
