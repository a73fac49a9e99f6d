/*
 * Pins down the string class call by call: pieces, searches, edits, assignments, formatting and
 * conversion between UTF-16 and narrow text. The text helper copies a string out up to its first
 * zero, so comparisons see what a reader of the pointer would see. Several results are unusual and
 * callers may rely on them, such as + changing its left operand, 0 as the answer of a successful
 * Delete, and Format cutting at 1023 units.
 */
#include "panekit/LXString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Goes through the conversion to const char16_t*, so a zero inside the buffer ends the result here
// as well.
std::u16string text(const LXString& s) { return std::u16string(static_cast<const char16_t*>(s)); }

TEST(LXString, EmptyStringHasNoLengthAndFindsNothing)
{
    LXString s;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Find(u'a'), -1);
    EXPECT_EQ(s.RFind(u'a'), -1);
    // Building from null gives an empty string, whereas assigning null, as tested further down,
    // keeps the old text.
    EXPECT_EQ(text(LXString(static_cast<const char16_t*>(nullptr))), u"");
    EXPECT_EQ(text(s.Mid(0, -1)), u"");
}

TEST(LXString, PiecesAndSearches)
{
    const LXString s(u"abcdef");
    // A count of -1 means up to the end.
    EXPECT_EQ(text(s.Mid(2, -1)), u"cdef");
    EXPECT_EQ(text(s.Mid(2, 3)), u"cde");
    EXPECT_EQ(text(s.Left(2)), u"ab");
    EXPECT_EQ(text(s.Right(2)), u"ef");
    // Out of range is clamped, never read past the text.
    EXPECT_EQ(text(s.Mid(9, 3)), u"");
    EXPECT_EQ(text(s.Left(99)), u"abcdef");
    EXPECT_EQ(text(s.Right(99)), u"abcdef");
    const LXString path(u"a/b/c");
    EXPECT_EQ(path.Find(u'/'), 1);
    EXPECT_EQ(path.RFind(u'/'), 3);
}

TEST(LXString, InsertAndDelete)
{
    LXString s(u"abc");
    // Position 3 equals the length and is still valid, so this appends. Position 9 lies beyond the
    // end and changes nothing.
    EXPECT_EQ(s.Insert(3, u'd'), 1);
    EXPECT_EQ(text(s), u"abcd");
    EXPECT_EQ(s.Insert(9, u'x'), 0);
    EXPECT_EQ(text(s), u"abcd");
    // The overload for text answers 0 here although it did insert, so its result cannot be read
    // like that of the overload for one character.
    EXPECT_EQ(s.Insert(0, u"<>"), 0);
    EXPECT_EQ(text(s), u"<>abcd");
    LXString d(u"abcdef");
    EXPECT_EQ(d.Delete(1, 2), 0);
    EXPECT_EQ(text(d), u"adef");
    // The count is cut to what is left: from position 3 of "adef" just the f goes.
    EXPECT_EQ(d.Delete(3, 50), 0);
    EXPECT_EQ(text(d), u"ade");
}

TEST(LXString, AssignmentsAndComparison)
{
    LXString s;
    s = 42;
    EXPECT_EQ(text(s), u"42");
    s = 1.5f;
    EXPECT_EQ(text(s), u"1.500000");
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_EQ(text(s), u"1.500000");
    // Source and target overlap, so the assignment must not clear or free the buffer before it has
    // copied the text.
    s = s.Tchar() + 2;  // a pointer into its own buffer
    EXPECT_EQ(text(s), u"500000");
    s = s;
    EXPECT_EQ(text(s), u"500000");
    EXPECT_EQ(LXString(u"abc") == u"ABC", 0);
    EXPECT_EQ(LXString(u"abc") == LXString(u"abc"), 1);
    EXPECT_EQ(LXString(u"abc") != LXString(u"abd"), 1);
    EXPECT_EQ(text(LXString(-7)), u"-7");
}

TEST(LXString, PlusAppendsToTheLeftOperandToo)
{
    LXString a(u"x");
    // The + works on a itself and returns the outcome, so both strings hold "xy" afterwards.
    LXString b = a + u"y";
    EXPECT_EQ(text(a), u"xy");
    EXPECT_EQ(text(b), u"xy");
    a += LXString(u"z");
    EXPECT_EQ(text(a), u"xyz");
}

TEST(LXString, ZeroWrittenIntoTheBufferShortensTheText)
{
    LXString s(u"abcdef");
    // The length follows the first zero in the buffer and is not a stored number, so Right(2)
    // counts back from the new end.
    s.Tchar()[3] = 0;
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(text(s.Right(2)), u"bc");
}

TEST(LXString, FormatTable)
{
    struct Case {
        std::u16string expected;
        LXString got;
    };
    auto f = [](const char16_t* format, auto... args) {
        LXString s;
        s.Format(format, args...);
        return s;
    };
    // A width includes the sign, so -42 in %05d has three digits' room for zeros beyond its two
    // less one: "-0042" is five units. %s takes UTF-16 text and prints a null pointer as "(null)".
    // An unknown conversion such as %q is copied as it stands, and * takes the width from the
    // arguments.
    const Case cases[] = {
        {u"7", f(u"%d", 7)},
        {u"-7", f(u"%d", -7)},
        {u"   42", f(u"%5d", 42)},
        {u"42   |", f(u"%-5d|", 42)},
        {u"00042", f(u"%05d", 42)},
        {u"-0042", f(u"%05d", -42)},
        {u"4294967295", f(u"%u", 0xFFFFFFFFu)},
        {u"ff FF 00ff", f(u"%x %X %04x", 255u, 255u, 255u)},
        {u"1.500000", f(u"%f", 1.5)},
        {u"  1.25", f(u"%6.2f", 1.25)},
        {u"日", f(u"%c", static_cast<int>(u'日'))},
        {u"[中文]", f(u"[%s]", u"中文")},
        {u"  ab", f(u"%4s", u"ab")},
        {u"ab", f(u"%.2s", u"abcdef")},
        {u"(null)", f(u"%s", static_cast<const char16_t*>(nullptr))},
        {u"100%", f(u"%d%%", 100)},
        {u"12345678901", f(u"%lld", 12345678901LL)},
        {u"12345678901", f(u"%I64d", 12345678901LL)},
        {u"2026-03-05 07:08", f(u"%04d-%02d-%02d %02d:%02d", 2026, 3, 5, 7, 8)},
        {u"%q", f(u"%q")},
        {u"  x", f(u"%*s", 3, u"x")},
    };
    // The message copies UTF-16 units into chars, which is readable for ASCII cases; for the
    // Chinese ones it merely marks the failure.
    for (const Case& c : cases) EXPECT_EQ(text(c.got), c.expected) << std::string(c.expected.begin(), c.expected.end());
}

TEST(LXString, FormatCutsAt1023Units)
{
    const std::u16string long_(3000, u'a');
    LXString s;
    s.Format(u"%s%s", long_.c_str(), u"b");
    EXPECT_EQ(s.Length(), 1023);
    // Padding counts towards the limit just as text does.
    s.Format(u"%2000d", 1);
    EXPECT_EQ(s.Length(), 1023);
    // A width from the arguments is held the same way, whatever its size.
    for (int width : {2000, INT_MAX, -2000, INT_MIN + 1, INT_MIN}) {
        // A negative width aligns left, so the 1 comes first and the padding is cut. With a
        // positive width the output starts with spaces. INT_MIN is in the list because its
        // positive counterpart does not fit into an int.
        s.Format(u"%*d|", width, 1);
        ASSERT_EQ(s.Length(), 1023) << width;
        EXPECT_EQ(s.Tchar()[0], width < 0 ? u'1' : u' ') << width;
    }
}

TEST(LXString, ConversionsRefuseSmallTargets)
{
    char narrow[8];
    // The filler shows that a refused conversion leaves the target's first unit untouched.
    std::memset(narrow, 'Z', sizeof narrow);
    // The size counts the closing zero, so "abc" needs 4 and a target of 3 is refused outright,
    // without a shortened copy.
    EXPECT_EQ(LXString::SafeW2A(narrow, 3, u"abc"), 0);
    EXPECT_EQ(narrow[0], 'Z');
    EXPECT_EQ(LXString::SafeW2A(narrow, 4, u"abc"), 1);
    EXPECT_STREQ(narrow, "abc");
    // UTF-8 locally: two units of Chinese are six bytes.
    char cjk[7];
    EXPECT_EQ(LXString::SafeW2A(cjk, 6, u"中文"), 0);
    EXPECT_EQ(LXString::SafeW2A(cjk, 7, u"中文"), 1);
    EXPECT_STREQ(cjk, "中文");

    char16_t wide[4] = {u'Z', u'Z', u'Z', u'Z'};
    EXPECT_EQ(LXString::SafeA2W(wide, 3, "abc"), 0);
    EXPECT_EQ(wide[0], u'Z');
    EXPECT_EQ(LXString::SafeA2W(wide, 4, "abc"), 1);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // The size here is in UTF-16 units: six bytes of UTF-8 become two units and a zero, which just
    // fit into 3.
    EXPECT_EQ(LXString::SafeA2W(wide, 3, "中文"), 1);
    EXPECT_EQ(std::u16string(wide), u"中文");
}

}  // namespace
