/*
 * Holds UTF-16 text in text_ and gives it assignment from pointers, editing, searching and printf
 * style formatting. Reads go through viewOf, which stops at the first zero unit, so units after
 * one do not count as text. Calls that insert or format text build the result apart from text_ and
 * then move it in, which lets an argument point into the string's own buffer. Positions and counts
 * out of range are clamped, except in the single character Insert, which refuses them. Conversions
 * to and from bytes go through QString.
 */
#include "panekit/LXString.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace {

constexpr std::size_t kFormatLimit = 1023;  // units of output, the terminator aside

// A null pointer reads as empty text, so callers need no check of their own.
std::u16string_view viewOf(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// One conversion of a format, as read from the text after '%'.
struct Conversion {
    bool left = false;
    bool zero = false;
    int width = 0;
    // -1 means none was given, which differs from 0: %.0s prints nothing, %s the whole text.
    int precision = -1;
    int size = 0;  // 0 int, 1 long, 2 long long, -1 short
    char16_t conversion = 0;
};

// Appends, padded to the width, never past the limit.
void appendPadded(std::u16string& out, std::u16string_view body, const Conversion& s)
{
    const std::size_t pad = body.size() < static_cast<std::size_t>(s.width) ? s.width - body.size() : 0;
    std::u16string piece;
    if (s.left) {
        piece.append(body).append(pad, u' ');
    } else if (s.zero && s.conversion != u's' && s.conversion != u'c') {
        // Zeros go after a sign.
        std::size_t sign = (!body.empty() && (body[0] == u'-' || body[0] == u'+')) ? 1 : 0;
        // Width 5 with body -42 gives pad 2 and sign 1, so the result is -0042.
        piece.append(body.substr(0, sign)).append(pad, u'0').append(body.substr(sign));
    } else {
        piece.append(pad, u' ').append(body);
    }
    // The min keeps the unsigned subtraction from wrapping if out is already past the limit.
    out.append(piece.substr(0, kFormatLimit - std::min(out.size(), kFormatLimit)));
}

std::u16string ascii(const char* text)
{
    std::u16string s;
    // Widened through unsigned char, so a byte above 127 does not go negative and come out as
    // 0xFFxx.
    for (; *text; ++text) s.push_back(static_cast<unsigned char>(*text));
    return s;
}

// Walks the format once, copying plain units and reading each conversion as flags, width,
// precision, size and letter. The arguments must match the conversions in type and order, as
// va_arg cannot check them. Precision is parsed for all conversions but acts only on f and s. A
// null format gives empty text.
std::u16string formatText(const char16_t* format, va_list args)
{
    std::u16string out;
    if (!format) return out;
    for (const char16_t* p = format; *p && out.size() < kFormatLimit; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        // Marks the percent sign, so that an unknown conversion can be copied out whole.
        const char16_t* start = p++;
        Conversion s;
        for (;; ++p) {
            if (*p == u'-') s.left = true;
            else if (*p == u'0') s.zero = true;
            else if (*p == u'+' || *p == u' ' || *p == u'#') continue;  // accepted, not used by the framework
            else break;
        }
        if (*p == u'*') {
            // A width from the arguments is held as a written one is; a
            // negative one pads on the right.
            const long long width = va_arg(args, int);
            if (width < 0) s.left = true;
            s.width = static_cast<int>(std::min(width < 0 ? -width : width, 4096LL));
            ++p;
        } else {
            // The cap at each digit keeps a long run of digits from overflowing the product.
            for (; *p >= u'0' && *p <= u'9'; ++p) s.width = std::min(s.width * 10 + (*p - u'0'), 4096);
        }
        if (*p == u'.') {
            ++p;
            s.precision = 0;
            if (*p == u'*') {
                // A negative value from the arguments acts as if no precision were given.
                s.precision = va_arg(args, int);
                ++p;
            } else {
                for (; *p >= u'0' && *p <= u'9'; ++p) s.precision = std::min(s.precision * 10 + (*p - u'0'), 4096);
            }
        }
        if (*p == u'h') s.size = -1, ++p;
        else if (*p == u'l' && p[1] == u'l') s.size = 2, p += 2;
        else if (*p == u'l') s.size = 1, ++p;
        else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') s.size = 2, p += 3;
        s.conversion = *p;
        char buf[512];
        switch (*p) {
        case u'%':
            out.push_back(u'%');
            break;
        case u'd':
        case u'i': {
            const long long v = s.size == 2 ? va_arg(args, long long) : s.size == 1 ? va_arg(args, long)
                                                                                    : va_arg(args, int);
            // A short arrives promoted to int, so it is read as int and narrowed here: 65537 with
            // %hd prints 1.
            std::snprintf(buf, sizeof buf, "%lld", s.size == -1 ? static_cast<short>(v) : v);
            appendPadded(out, ascii(buf), s);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            const unsigned long long v = s.size == 2   ? va_arg(args, unsigned long long)
                                         : s.size == 1 ? va_arg(args, unsigned long)
                                                       : va_arg(args, unsigned);
            const unsigned long long shown = s.size == -1 ? static_cast<unsigned short>(v) : v;
            std::snprintf(buf, sizeof buf, *p == u'u' ? "%llu" : *p == u'x' ? "%llx"
                                                                            : "%llX",
                          shown);
            appendPadded(out, ascii(buf), s);
            break;
        }
        case u'c': {
            const char16_t c = static_cast<char16_t>(va_arg(args, int));
            appendPadded(out, std::u16string_view(&c, 1), s);
            break;
        }
        case u'f': {
            // Six decimals unless told otherwise. A huge number with many decimals can be longer
            // than buf, and snprintf then cuts it at 511 characters.
            std::snprintf(buf, sizeof buf, "%.*f", s.precision < 0 ? 6 : std::min(s.precision, 300), va_arg(args, double));
            appendPadded(out, ascii(buf), s);
            break;
        }
        case u's': {
            const char16_t* text = va_arg(args, const char16_t*);
            std::u16string_view body = text ? viewOf(text) : std::u16string_view(u"(null)");
            // viewOf has already measured the text, so it needs its terminator even when a
            // precision is given.
            if (s.precision >= 0) body = body.substr(0, s.precision);
            appendPadded(out, body, s);
            break;
        }
        default:
            // Not a conversion: written as it stands (or the format ended).
            out.append(start, *p ? p + 1 : p);
            // Steps back so that the loop's own increment lands on the terminator and not beyond
            // it. A format ending in a lone percent sign prints that sign.
            if (!*p) --p;
            break;
        }
    }
    // An unknown conversion is appended without a limit check, so the length is cut here.
    if (out.size() > kFormatLimit) out.resize(kFormatLimit);
    return out;
}

std::u16string numberText(int number) { return ascii(std::to_string(number).c_str()); }

}  // namespace

LXString::LXString(const char16_t* text) : text_(viewOf(text)) {}

LXString::LXString(int number) : text_(numberText(number)) {}

// Null leaves the old text in place, unlike the constructor, which turns null into empty text.
LXString& LXString::operator=(const char16_t* text)
{
    if (text) text_ = std::u16string(viewOf(text));  // a copy first: text may lie in our own buffer
    return *this;
}

LXString& LXString::operator=(const LXString& other)
{
    if (this != &other) text_ = std::u16string(viewOf(other));
    return *this;
}

LXString& LXString::operator=(int number)
{
    text_ = numberText(number);
    return *this;
}

LXString& LXString::operator=(float number)
{
    char buf[64];
    // Six decimals: 1.5 becomes 1.500000. Even the largest float, 39 digits before the point, fits
    // buf.
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(number));
    text_ = ascii(buf);
    return *this;
}

int LXString::operator==(const char16_t* text) const { return viewOf(*this) == viewOf(text) ? 1 : 0; }
int LXString::operator==(const LXString& other) const { return *this == static_cast<const char16_t*>(other); }
int LXString::operator!=(const LXString& other) const { return (*this == other) ? 0 : 1; }

LXString& LXString::operator+=(const char16_t* text)
{
    // Insert does the work, so null adds nothing and a string can be appended to itself.
    Insert(Length(), text);
    return *this;
}

LXString& LXString::operator+=(const LXString& other) { return *this += static_cast<const char16_t*>(other); }

LXString LXString::operator+(const char16_t* text)
{
    *this += text;
    return *this;
}

LXString LXString::operator+(const LXString& other)
{
    *this += other;
    return *this;
}

int LXString::Length() const { return static_cast<int>(viewOf(text_.c_str()).size()); }

int LXString::Find(char16_t c) const
{
    const auto i = viewOf(*this).find(c);
    return i == std::u16string_view::npos ? -1 : static_cast<int>(i);
}

int LXString::RFind(char16_t c) const
{
    const auto i = viewOf(*this).rfind(c);
    return i == std::u16string_view::npos ? -1 : static_cast<int>(i);
}

// A negative n becomes 0 here, because Mid takes a negative count as the rest of the text.
LXString LXString::Left(int n) const { return Mid(0, std::max(0, n)); }

LXString LXString::Right(int n) const
{
    const int length = Length();
    n = std::clamp(n, 0, length);
    // The last 2 of five units start at 3.
    return Mid(length - n, n);
}

// A start past the end gives an empty piece, and a negative count takes everything from start on.
// The clamp is needed because substr throws when the start exceeds the size.
LXString LXString::Mid(int start, int count) const
{
    const std::u16string_view v = viewOf(*this);
    const std::size_t from = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, start)), 0, v.size());
    LXString piece;
    piece.text_ = std::u16string(count < 0 ? v.substr(from) : v.substr(from, static_cast<std::size_t>(count)));
    return piece;
}

// Returns 0 in all cases, so the result says nothing about success. The character overload
// differs: 1 when it changed the text, 0 when pos is out of range.
int LXString::Insert(int pos, const char16_t* text)
{
    const std::u16string_view v = viewOf(*this);
    const std::size_t at = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, pos)), 0, v.size());
    std::u16string next;
    next.append(v.substr(0, at)).append(viewOf(text)).append(v.substr(at));
    text_ = std::move(next);
    return 0;
}

int LXString::Insert(int pos, char16_t c)
{
    if (pos < 0 || pos > Length()) return 0;
    const char16_t unit[2] = {c, 0};
    if (c == 0) {
        text_.resize(static_cast<std::size_t>(pos));  // a zero unit ends the text there
        return 1;
    }
    Insert(pos, unit);
    return 1;
}

int LXString::Delete(int pos, int count)
{
    const std::u16string_view v = viewOf(*this);
    const std::size_t at = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, pos)), 0, v.size());
    // Delete(4, 10) on six units: at is 4 and n is min(10, 2), so the last two go.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, count)), v.size() - at);
    std::u16string next(v);
    next.erase(at, n);
    text_ = std::move(next);
    return 0;
}

void LXString::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is complete before text_ changes, so an argument may point at this string's own
    // text.
    text_ = formatText(format, args);
    va_end(args);
}

// Converts to UTF-8, all or nothing: when the bytes and the terminator do not fit, dst is left
// alone and 0 is returned. One character that takes two bytes needs a dstSize of 3.
int LXString::SafeW2A(char* dst, int dstSize, const char16_t* src)
{
    if (!dst || !src) return 0;
    const QByteArray bytes = QString::fromUtf16(src).toUtf8();
    if (dstSize < bytes.size() + 1) return 0;
    std::copy(bytes.constData(), bytes.constData() + bytes.size() + 1, dst);
    return 1;
}

// Here dstCount counts UTF-16 units, not bytes. A character stored as a surrogate pair takes two
// units, so with the terminator it needs 3.
int LXString::SafeA2W(char16_t* dst, int dstCount, const char* src)
{
    if (!dst || !src) return 0;
    const QString text = QString::fromUtf8(src);
    if (dstCount < text.size() + 1) return 0;
    std::copy(text.utf16(), text.utf16() + text.size() + 1, dst);
    return 1;
}

QString LXString::ToQString() const { return QString::fromUtf16(text_.c_str()); }

// The constructor copies the units, so the result does not depend on the life of the QString. An
// embedded zero ends the copy.
LXString LXString::FromQString(const QString& text) { return LXString(reinterpret_cast<const char16_t*>(text.utf16())); }
