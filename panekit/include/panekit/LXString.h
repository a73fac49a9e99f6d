#pragma once
// LXString: the framework's text, UTF-16 code units ending in a zero unit.
// Positions and counts are code units. Every text of the framework's
// windows and controls is kept in one. Changing operations build a new
// text; positions outside the text are clamped, so nothing outside the
// buffer is ever read or written.

#include <QString>
#include <string>

#include "panekit/PanekitExport.h"

class PANEKIT_API LXString {
public:
    LXString() = default;
    LXString(const LXString& other) = default;
    LXString(const char16_t* text);  // null: empty
    explicit LXString(int number);   // decimal
    ~LXString() = default;

    // The buffer, zero-terminated; callers may write into it within
    // Length() units (a zero written early shortens the text).
    char16_t* Tchar() { return text_.data(); }
    operator const char16_t*() const { return text_.c_str(); }

    LXString& operator=(const char16_t* text);  // null: unchanged
    LXString& operator=(const LXString& other);
    LXString& operator=(int number);    // "%d"
    LXString& operator=(float number);  // "%f": 1.5 is 1.500000

    // 1 when both texts are equal unit by unit (no case folding), else 0.
    int operator==(const char16_t* text) const;
    int operator==(const LXString& other) const;
    int operator!=(const LXString& other) const;

    LXString& operator+=(const char16_t* text);
    LXString& operator+=(const LXString& other);
    // Appends to this string too, then returns a copy: after b = a + x both
    // a and b end with x.
    LXString operator+(const char16_t* text);
    LXString operator+(const LXString& other);

    int Length() const;
    int Find(char16_t c) const;   // first index of c, or -1
    int RFind(char16_t c) const;  // last index of c, or -1
    LXString Left(int n) const;
    LXString Right(int n) const;
    LXString Mid(int start, int count) const;  // count -1: to the end

    // Inserts before pos (pos == Length() appends); returns 0.
    int Insert(int pos, const char16_t* text);
    // Inserts one unit; 1, or 0 and no change when pos > Length().
    int Insert(int pos, char16_t c);
    // Removes count units from pos; returns 0.
    int Delete(int pos, int count);

    // Formats the arguments as Windows' wide printf does, into at most 1023
    // units (longer output is cut): %d %i %u %x %X %c %f %s %% with the
    // flags '-' and '0', a width and a precision ('*' takes them from the
    // arguments); 'l', 'll', 'h' and 'I64' size the integers. %s takes
    // UTF-16 text (const char16_t*, null prints "(null)"), %c one unit.
    void Format(const char16_t* format, ...);

    // Conversions between UTF-16 and the local 8-bit text (UTF-8). 0 and
    // nothing written when the target is smaller than the text with its
    // terminator, else 1.
    static int SafeW2A(char* dst, int dstSize, const char16_t* src);
    static int SafeA2W(char16_t* dst, int dstCount, const char* src);

    // The text for the window layer and back.
    QString ToQString() const;
    static LXString FromQString(const QString& text);

private:
    std::u16string text_;
};
