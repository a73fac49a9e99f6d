/*
 * Draws random numbers until one is not yet in the held set; test and insertion are one step under
 * the mutex, so no two holders share a number until Release gives it back.
 */
#include "castlib/SessionNumbers.h"

#include <cerrno>
#include <sys/random.h>

namespace castlib {

SessionNumbers& SessionNumbers::Instance()
{
    static SessionNumbers instance;
    return instance;
}

int32_t SessionNumbers::Draw()
{
    std::lock_guard lock(m_lock);
    for (;;) {
        uint32_t value = 0;
        ssize_t n = getrandom(&value, sizeof value, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != sizeof value)
            return -1;
        // Rejection sampling keeps every number equally likely.
        if (value >= 4294967295u - 4294967295u % 99999999u)
            continue;
        // Values from 4,199,999,958 (42 times 99,999,999) up were redrawn; 99,999,999 leaves
        // remainder 0 and becomes number 1.
        auto number = int32_t(value % 99999999u) + 1;
        if (m_held.insert(number).second)
            return number;
    }
}

void SessionNumbers::Release(int32_t number)
{
    std::lock_guard lock(m_lock);
    m_held.erase(number);
}

}  // namespace castlib
