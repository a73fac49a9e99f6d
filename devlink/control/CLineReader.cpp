/*
 * Walks a borrowed text line by line with an offset, m_pos, that ReadLine advances and that Attach
 * and CountLines set back to the start.
 */
#include "control/CLineReader.h"

#include <cstring>

namespace devlink {

CLineReader::CLineReader(const char* text)
{
    Attach(text);
}

void CLineReader::Attach(const char* text)
{
    m_text = text;
    m_pos = 0;
    m_length = text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

int CLineReader::CountLines()
{
    int lines = 0;
    for (int32_t i = 0; i < m_length; ++i) {
        if (m_text[i] == '\n')
            ++lines;
    }
    // Counts a last line without "\n": "a\nb" has two lines, and so has "a\nb\n".
    if (m_length > 0 && m_text[m_length - 1] != '\n')
        ++lines;
    m_pos = 0;
    return lines;
}

int CLineReader::ReadLine(char* buffer, int capacity)
{
    if (m_pos >= m_length || !buffer || capacity < 1)
        return 0;
    const char* start = m_text + m_pos;
    const void* nl = std::memchr(start, '\n', static_cast<size_t>(m_length - m_pos));
    const int32_t lineLength =
        nl ? static_cast<int32_t>(static_cast<const char*>(nl) - start) + 1 : m_length - m_pos;
    // With capacity 4, "abcdef\n" is copied as "abc", yet m_pos moves on by all 7 bytes, so the
    // next call starts at the following line.
    const int32_t copied = lineLength < capacity ? lineLength : capacity - 1;
    std::memcpy(buffer, start, static_cast<size_t>(copied));
    buffer[copied] = '\0';
    m_pos += lineLength;
    return 1;
}

}  // namespace devlink
