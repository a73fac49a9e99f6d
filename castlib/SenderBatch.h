#pragma once
// When a source tells its senders of new packets: once a picture is
// complete (its last packet carries the RTP marker), once the device has
// been quiet for kQuietUs (a stream without markers, or the picture's
// packets came in pieces), at the latest when the oldest packet not yet
// told has waited kHoldMostUs; device messages at once. Each viewer then
// gets a picture in one gathered send, not in the pieces in which the
// device's packets happened to arrive, and its socket takes a picture's
// cost once. The source thread's object.

#include <algorithm>
#include <cstdint>

namespace castlib {

class SenderBatch {
public:
    static constexpr uint64_t kQuietUs = 300;
    static constexpr uint64_t kHoldMostUs = 2000;

    // A packet (or a device message: complete) arrived at nowUs.
    void Add(uint64_t nowUs, bool complete)
    {
        if (m_since == 0)
            m_since = std::max<uint64_t>(nowUs, 1);
        m_complete = m_complete || complete;
    }
    bool Holding() const { return m_since != 0; }
    // After the reads of one wake-up: tell the senders now.
    bool Due(uint64_t nowUs) const { return m_since != 0 && (m_complete || nowUs - m_since >= kHoldMostUs); }
    // How long to wait for more input while holding: when none comes by
    // then, the senders are told.
    int64_t WaitUs(uint64_t nowUs) const
    {
        const uint64_t held = nowUs - m_since;
        return int64_t(std::min(kQuietUs, kHoldMostUs - std::min(held, kHoldMostUs)));
    }
    // The senders have been told.
    void Told()
    {
        m_since = 0;
        m_complete = false;
    }

private:
    uint64_t m_since = 0;  // when the oldest packet not yet told arrived; 0 none
    bool m_complete = false;
};

}  // namespace castlib
