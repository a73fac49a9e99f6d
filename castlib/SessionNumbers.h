#pragma once
// The RTSP session numbers of the active viewer sessions: eight decimal
// digits ("%08d", which players echo on their message connection), drawn
// from the system's secure random source and unique among the numbers held.
// Process-wide; any thread.

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace castlib {

class SessionNumbers {
public:
    static SessionNumbers& Instance();

    // A number in 1..99,999,999 that no holder has; -1 when the random
    // source fails.
    int32_t Draw();
    void Release(int32_t number);

private:
    std::mutex m_lock;  // guards m_held
    std::unordered_set<int32_t> m_held;
};

}  // namespace castlib
