/*
 * Checks the LZSS packer by exact packed bytes, by round trips and by hand-made packed input. Pack
 * and Unpack run the packer over string streams, so the tests compare whole strings. The expected
 * bytes show the format: a flag byte, read from its lowest bit, announces up to eight items, a set
 * bit for a literal byte and a clear bit for a two-byte pair of ring position and length. The last
 * two tests fix what unwritten ring positions read as, and that a reused packer gives the same
 * bytes as a fresh one.
 */
#include "store/LzssPacker.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using tarvo::store::LzssPacker;

namespace {

std::string Pack(LzssPacker& packer, const std::string& data, std::uint64_t* count = nullptr)
{
    std::istringstream in(data);
    std::ostringstream out;
    std::uint64_t n = packer.LzssEncode(in, out);
    // The returned count has to equal the bytes really written; checking it here covers each test
    // that packs something.
    EXPECT_EQ(n, out.str().size());
    if (count) *count = n;
    return out.str();
}

std::string Unpack(LzssPacker& packer, const std::string& packed, int* result = nullptr)
{
    std::istringstream in(packed);
    std::ostringstream out;
    int rc = packer.UnpackArchiveEntry(out, in, packed.size());
    if (result) *result = rc;
    return out.str();
}

TEST(LzssPackerTest, SmallInputsHaveTheirExactForm)
{
    LzssPacker packer;
    EXPECT_EQ(Pack(packer, ""), "");
    // The string literal is split after \x01 because A is a hex digit and would otherwise be read
    // into the escape. One literal sets only flag bit 0. Eight literals fill the flag to 0xff, and
    // a ninth needs a second flag byte, so 9 bytes pack into 11.
    EXPECT_EQ(Pack(packer, "A"), std::string("\x01"
                                             "A",
                                             2));
    EXPECT_EQ(Pack(packer, "abcdefgh"), std::string("\xff"
                                                    "abcdefgh",
                                                    9));
    EXPECT_EQ(Pack(packer, "abcdefghi"), std::string("\xff"
                                                     "abcdefgh"
                                                     "\x01"
                                                     "i",
                                                     11));
    // 100 spaces are copies from the ring's initial spaces: 5 x 18 + 10.
    std::string spaces = Pack(packer, std::string(100, ' '));
    // One flag byte and six two-byte pairs make 13. The low four bits of a pair's second byte hold
    // the length less 3: 15 stands for 18 bytes, 7 for the last 10.
    ASSERT_EQ(spaces.size(), 13u);
    EXPECT_EQ(spaces[0], '\0');
    for (int i = 0; i < 5; ++i) EXPECT_EQ(spaces[2 + 2 * i] & 0x0F, 15);
    EXPECT_EQ(spaces[12] & 0x0F, 7);
    EXPECT_EQ(Unpack(packer, spaces), std::string(100, ' '));
}

TEST(LzssPackerTest, RoundTripsRandomAndRepetitiveData)
{
    LzssPacker packer;  // one packer for every run, as an export uses it
    std::mt19937 rng(1234);
    auto random = [&](size_t n, int alphabet) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(rng() % static_cast<unsigned>(alphabet));
        return s;
    };
    std::string text;
    // The text repeats after 97 lines, which are 3676 bytes and so fit in the 4096-position ring.
    // From the second cycle on, eight 18-byte copies turn 144 bytes into 17, well below the fifth
    // demanded at the end.
    for (int i = 0; i < 3000; ++i) text += "INSERT INTO LOG VALUES(" + std::to_string(i % 97) + ", 'camera');\n";
    const std::string inputs[] = {random(1, 256), random(17, 256), random(4113, 256),
                                  random(100000, 256), random(200000, 3), text,
                                  std::string(70000, '\0'), std::string(5000, ' ') + random(10, 256)};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        std::string packed = Pack(packer, input);
        int rc = 0;
        EXPECT_EQ(Unpack(packer, packed, &rc), input);
        EXPECT_EQ(rc, 1);
    }
    EXPECT_LT(Pack(packer, text).size(), text.size() / 5);
}

TEST(LzssPackerTest, InputEndingBeforeTheCountFails)
{
    LzssPacker packer;
    std::string packed = Pack(packer, std::string(1000, 'x') + "tail");
    std::istringstream in(packed);
    std::ostringstream out;
    EXPECT_EQ(packer.UnpackArchiveEntry(out, in, packed.size() + 5), 0);
    std::istringstream in2(packed);
    std::ostringstream out2;
    EXPECT_EQ(packer.UnpackArchiveEntry(out2, in2, 1), 1);  // only the flag byte: nothing written
    EXPECT_EQ(out2.str(), "");
}

// Writes a pattern over the stack below the caller, where a ring kept on
// the stack would find it.
[[gnu::noinline]] void DirtyTheStack()
{
    // volatile keeps the compiler from dropping stores to an array that nothing reads.
    volatile std::uint8_t junk[16384];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = static_cast<std::uint8_t>(0xA5 ^ i);
}

TEST(LzssPackerTest, PairsFromUnwrittenRingPositionsCopyZeros)
{
    // Packed entries whose pairs copy from ring positions 4078 to 4095,
    // which no literal has written yet: those read as zeros, the positions
    // below as spaces, in every run.
    const struct {
        const char* what;
        // These strings hold zero bytes, so they need an explicit length. In the first, f0 ff
        // means position 0xff0 = 4080 and length 15 + 3 = 18: 16 zeros up to 4095, then two spaces
        // from positions 0 and 1.
        std::string packed;
        std::string unpacked;
    } cases[] = {
        {"18 bytes from 4080, over the ring's end", std::string("\x00\xf0\xff", 3),
         std::string(16, '\0') + "  "},
        {"3 bytes from 4093", std::string("\x00\xfd\xf0", 3), std::string(3, '\0')},
        {"8 bytes from 4090, over the ring's end", std::string("\x00\xfa\xf5", 3), std::string(6, '\0') + "  "},
        {"a literal, then 3 bytes from behind it", std::string("\x01"
                                                               "A"
                                                               "\xef\xf0",
                                                               4),
         std::string("A\0\0\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int run = 0; run < 2; ++run) {
            LzssPacker packer;
            DirtyTheStack();
            int rc = 0;
            EXPECT_EQ(Unpack(packer, c.packed, &rc), c.unpacked);
            EXPECT_EQ(rc, 1);
        }
    }
}

TEST(LzssPackerTest, EveryRunPacksAsAFreshPacker)
{
    // Short inputs leave ring positions behind the look-ahead unwritten;
    // what an earlier run of the same packer left there must not change the
    // packed bytes.
    const struct {
        std::string earlier;
        std::string input;
    } cases[] = {
        {std::string(5000, ' '), std::string(5, ' ')},
        {std::string(5000, ' '), "!   "},
        {std::string(5000, ' '), "!!!!   "},
        {std::string(5000, '!'), "    !   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.input + "' after " + c.earlier.substr(0, 1));
        LzssPacker fresh;
        const std::string expected = Pack(fresh, c.input);
        LzssPacker used;
        // 5000 bytes are more than the ring's 4096 positions, so the earlier run goes once round
        // the ring before the short input is packed.
        Pack(used, c.earlier);
        EXPECT_EQ(Pack(used, c.input), expected);
        EXPECT_EQ(Unpack(used, expected), c.input);
    }
}

}  // namespace
