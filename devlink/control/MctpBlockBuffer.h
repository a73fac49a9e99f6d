#pragma once
// Cuts the MCTP blocks that devices push on an event channel out of the
// received bytes. A block runs from the first "CMD" to the next "END\n";
// bytes before its "CMD" are dropped with it, and an incomplete block waits
// for more bytes. Used by one receiver thread; no shared state.

#include <string>

namespace devlink {

class MctpBlockBuffer {
public:
    static constexpr int kSize = 4096;           // bytes buffered
    static constexpr int kMaxBlock = kSize - 1;  // bytes of a block handed out

    // Where the next received bytes go, and how many fit. When the buffer
    // is full without a complete block, its bytes are dropped first so that
    // a channel never stalls on a block that cannot fit.
    char* WritePtr();
    int Space();
    // Records that `count` bytes were written at WritePtr().
    void Commit(int count);
    // Copies bytes in (what does not fit is dropped); returns the count kept.
    int Append(const char* data, int count);

    // Takes out the next complete block (at most kMaxBlock bytes) and moves
    // the bytes after its "END\n" to the front. False when none is complete.
    bool NextBlock(std::string& block);

    int Used() const { return m_used; }

private:
    char m_data[kSize] = {};
    int m_used = 0;
};

}  // namespace devlink
