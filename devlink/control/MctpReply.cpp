/*
 * Holds the text of one reply and answers questions about it: whether it is whole, what its lines
 * are and which numbers follow its '@' signs. Assign sets the text that the other members read,
 * and both number scans go through ReadInt, so they accept the same number form.
 */
#include "control/MctpReply.h"

#include <cctype>
#include <charconv>
#include <climits>

#include "control/CLineReader.h"

namespace devlink {
namespace {

// Reads an integer as "%d" does (leading white space, optional sign) from
// text[pos...]; advances pos past it.
bool ReadInt(std::string_view text, size_t& pos, int& value)
{
    // std::from_chars takes neither leading white space nor a '+', so both are passed over here.
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    size_t start = pos;
    if (start < text.size() && text[start] == '+')
        ++start;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // A number outside int range fails as well, and value then keeps what it held.
    if (ec != std::errc())
        return false;
    pos = static_cast<size_t>(end - text.data());
    return true;
}

}  // namespace

void MctpReply::Assign(std::string_view text)
{
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (text.size() > kMaxBytes - 1)
        text = text.substr(0, kMaxBytes - 1);
    m_text.assign(text);
}

bool MctpReply::IsComplete(int expectedLines) const
{
    int ended = 0;
    size_t start = 0;
    for (size_t nl = m_text.find('\n'); nl != std::string::npos;
         start = nl + 1, nl = m_text.find('\n', start)) {
        ++ended;
        std::string_view line(m_text.data() + start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == "END")
            return true;
    }
    // With expectedLines 2, "a\nb" has one ended line and is incomplete; "a\nb\n" has two and is
    // complete.
    return expectedLines > 0 && ended >= expectedLines;
}

int MctpReply::LineCount() const
{
    CLineReader reader(m_text.c_str());
    return reader.CountLines();
}

std::string MctpReply::Line(int index) const
{
    CLineReader reader(m_text.c_str());
    // As large as the longest text Assign keeps plus its NUL.
    char buffer[kMaxBytes];
    for (int i = 0; reader.ReadLine(buffer, sizeof buffer); ++i) {
        if (i == index)
            return buffer;
    }
    return {};
}

bool MctpReply::Contains(std::string_view text) const
{
    return m_text.find(text) != std::string::npos;
}

int MctpReply::NumberAfterFirstAt() const
{
    const size_t at = m_text.find('@');
    if (at == std::string::npos)
        return -1;
    size_t pos = at + 1;
    int value = 0;
    return ReadInt(m_text, pos, value) ? value : 0;
}

bool MctpReply::ScanFields(std::string_view line, int count, int* out)
{
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        // Two fields in "@12@7" give 12 and 7; in "@12,7" the comma fails the scan after out[0]
        // has been written.
        if (pos >= line.size() || line[pos] != '@')
            return false;
        ++pos;
        if (!ReadInt(line, pos, out[i]))
            return false;
    }
    return true;
}

}  // namespace devlink
