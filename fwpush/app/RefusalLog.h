#pragma once
// How often the refusals of one client address reach the log: the first at
// once, later ones counted, and told with the first refusal of the address
// once a period has passed since its last line. The empty address stands
// for the refusals of a full server, whoever sent them. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace fwpush {

class RefusalLog {
public:
    explicit RefusalLog(std::int64_t periodMs) : m_periodMs(periodMs) {}

    // A refusal of `address` at `nowMs` (steady clock): how many refusals to
    // log now (this one and those held back since the address's last line),
    // or 0 to log nothing.
    int Note(const std::string& address, std::int64_t nowMs);

private:
    struct Address {
        std::int64_t loggedMs;
        int heldBack;
    };
    const std::int64_t m_periodMs;
    std::mutex m_mutex;
    // Addresses that have nothing held back go once their period is over.
    std::map<std::string, Address> m_addresses;  // guarded by m_mutex
};

}  // namespace fwpush
