#pragma once
// Texts that pass through fixed character buffers: what such a buffer of
// `bufferChars` wide characters keeps, the terminator included. A
// surrogate pair is never cut in half.

#include <QString>
#include <algorithm>

inline QString BoundedText(const QString& text, int bufferChars)
{
    qsizetype n = std::min<qsizetype>(text.size(), std::max(0, bufferChars - 1));
    if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate()) --n;
    return text.left(n);
}

// A formatted text as a 256-character buffer keeps it.
inline QString FormatWideString256(const QString& text) { return BoundedText(text, 256); }
