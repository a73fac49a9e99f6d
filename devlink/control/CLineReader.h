#pragma once
// Reads the lines of a NUL-terminated MCTP text one at a time. A line is a
// run of characters ended by "\n"; a last run without "\n" is a line too.
// The reader does not own the text, which must outlive it. No shared state.

#include <cstdint>

namespace devlink {

class CLineReader {
public:
    explicit CLineReader(const char* text = nullptr);

    // Attaches another text (null: an empty one); the next line is its first.
    void Attach(const char* text);

    // Number of lines of the text (0 for an empty or null text); the next
    // line is the first one afterwards.
    int CountLines();

    // Copies the next line with its "\n" into buffer and NUL-terminates it.
    // A line longer than capacity - 1 bytes is cut to that length and the
    // rest of it is skipped. 0 when the text is used up (buffer untouched)
    // or capacity is below 1.
    int ReadLine(char* buffer, int capacity);

private:
    const char* m_text;
    int32_t m_pos;     // offset of the next line
    int32_t m_length;  // bytes of the text
};

}  // namespace devlink
