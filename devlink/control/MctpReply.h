#pragma once
// One MCTP/1.0 reply as received: a text of at most 1023 bytes (it is cut at
// the first NUL, as replies are read as NUL-terminated text), with the
// judging steps the device commands use. No shared state.

#include <string>
#include <string_view>

namespace devlink {

class MctpReply {
public:
    static constexpr int kMaxBytes = 1024;  // receive buffer, with its NUL

    MctpReply() = default;
    explicit MctpReply(std::string_view text) { Assign(text); }

    // Replaces the text; it is cut at the first NUL and at 1023 bytes.
    void Assign(std::string_view text);
    const std::string& Text() const { return m_text; }

    // Whether the whole reply is here: a line "END" (with "\n" or "\r\n")
    // has arrived, or, with expectedLines > 0, that many lines ended by
    // "\n" have.
    bool IsComplete(int expectedLines) const;

    // Number of lines, counted as CLineReader counts them.
    int LineCount() const;
    // Line `index` (0 = the command line) with its "\n"; empty when absent.
    std::string Line(int index) const;
    bool Contains(std::string_view text) const;

    // The integer after the first '@' of the reply, -1 when there is no
    // '@' and 0 when no number follows it.
    int NumberAfterFirstAt() const;

    // Scans `count` fields of the form '@' and a decimal integer from the
    // start of `line` into out[0..count-1]; what follows them is not looked
    // at. False when a field is missing, not a number or out of int range.
    static bool ScanFields(std::string_view line, int count, int* out);

private:
    std::string m_text;
};

}  // namespace devlink
