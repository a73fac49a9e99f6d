/*
 * Runs the profile functions against real files in a fresh temporary folder and compares results,
 * buffers and file contents. Put writes a file without the code under test and Contents reads it
 * back the same way, so a fault in one direction cannot hide one in the other. Several tests are
 * tables of cases run through a loop. The test of kept lines runs its writes one after another on
 * the same file, so their order decides the expected text. The last test has four threads write to
 * one file.
 */
#include "profile/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dirTemplate = (fs::temp_directory_path() / "profile_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
        m_dir = dirTemplate;
        m_file = m_dir / "config.ini";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call reads it.
    void Put(const std::string& text) const { std::ofstream(m_file, std::ios::binary) << text; }
    std::string Contents() const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_dir;
    fs::path m_file;
};

// Trailing blanks, the unmatched quote and the empty values are test data; tidying them changes
// what the cases below prove.
const char* const kSample =
    "; settings of the suite\n"
    "[STRING]\n"
    "Client = Tarvo Pro  \n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "Empty=\n"
    "\n"
    "[Replay]\n"
    "window text= DO_Zuzive\n"
    "app name=Rewind3\n"
    "[Numbers]\n"
    "plain=42\n"
    "trail=12abc\n"
    "neg=-5\n"
    "plus=+7\n"
    "word=abc\n"
    "blank=\n"
    "huge=99999999999\n"
    "tiny=-99999999999\n"
    "[Texts]\n"
    "cjk=\xE4\xB8\xAD\xE6\x96\x87\n";

TEST_F(ProfileTest, ReadsValuesDefaultsAndCase)
{
    Put(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::string expected;
    };
    const Case cases[] = {
        {"STRING", "Client", "d", "Tarvo Pro"},   // blanks around the value trimmed
        {"string", "CLIENT", "d", "Tarvo Pro"},   // names compare without case
        {"STRING", "Quoted", "d", "  spaced  "},  // quotes stripped, inner blanks kept
        {"STRING", "Single", "d", "x"},
        {"STRING", "Half", "d", "\"open"},  // unmatched quote stays
        {"STRING", "Empty", "d", ""},       // present but empty: not the default
        {"Replay", "window text", "d", "DO_Zuzive"},
        {"Replay", "missing", " DO_Zuzive  ", " DO_Zuzive"},  // default loses trailing blanks only
        {"Nowhere", "Client", "Tarvo_Pro", "Tarvo_Pro"},
        {"STRING", "missing", nullptr, ""},
        {"Texts", "cjk", "", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const Case& c : cases) {
        char buf[64];
        // The buffer outsizes each expected value, so nothing is cut here and the count must equal
        // the full length.
        const std::size_t n = GetPrivateProfileString(c.section, c.key, c.def, buf, sizeof buf, m_file);
        EXPECT_EQ(std::string(buf), c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(n, c.expected.size()) << c.section << "/" << c.key;
        // A string_view must not be built from null, so the missing default becomes "" for this
        // overload.
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def ? c.def : "", m_file), c.expected);
    }
}

TEST_F(ProfileTest, MissingFileGivesDefaults)
{
    char buf[16] = "junk";
    EXPECT_EQ(GetPrivateProfileString("A", "b", "def", buf, sizeof buf, m_dir / "none.ini"), 3u);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(GetPrivateProfileInt("A", "b", 17, m_dir / "none.ini"), 17);
    // An empty list is a lone zero with a count of 0.
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, m_dir / "none.ini"), 0u);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(ProfileTest, ValueTruncation)
{
    Put("[S]\nk=abcdefgh\ncjk=\xE4\xB8\xAD\xE6\x96\x87\n");
    struct Case {
        const char* key;
        std::size_t size;
        std::string expected;
    };
    // The two characters of cjk take three bytes each. Size 6 allows 5 bytes, but positions 5 and
    // 4 hold continuation bytes, so the cut moves back to 3; size 3 allows 2 and falls back to 0.
    const Case cases[] = {
        {"k", 9, "abcdefgh"},  // exactly fits
        {"k", 8, "abcdefg"},   // size - 1 copied
        {"k", 1, ""},
        {"cjk", 7, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"cjk", 6, "\xE4\xB8\xAD"},  // never ends inside a character
        {"cjk", 3, ""},
    };
    for (const Case& c : cases) {
        // Four spare bytes after the stated size reveal a write beyond it.
        std::vector<char> buf(c.size + 4, 'X');
        const std::size_t n = GetPrivateProfileString("S", c.key, "", buf.data(), c.size, m_file);
        EXPECT_EQ(n, c.expected.size()) << c.key << " " << c.size;
        EXPECT_EQ(std::string(buf.data()), c.expected) << c.key << " " << c.size;
        EXPECT_EQ(buf[c.size], 'X') << "wrote past the buffer";
    }
    char untouched = 'X';
    EXPECT_EQ(GetPrivateProfileString("S", "k", "", &untouched, 0, m_file), 0u);
    EXPECT_EQ(untouched, 'X');
}

TEST_F(ProfileTest, ListsAndTheirTruncation)
{
    Put("[One]\nalpha=1\nbeta=2\n[Two]\n[one]\nALPHA=9\ngamma=3\n");
    // The explicit lengths keep the embedded zeros, at which a plain C string would end.
    const std::string sections("One\0Two\0\0", 9);
    const std::string keys("alpha\0beta\0\0", 12);
    struct Case {
        const char* section;
        std::size_t size;
        std::size_t result;
        std::string expected;  // the buffer's first `size` bytes
    };
    // Size 10 leaves 8 bytes for names, "alpha", its zero and "be", and two for the closing zeros.
    // The second [one] must add neither its name nor its keys ALPHA and gamma.
    const Case cases[] = {
        {nullptr, 9, 8, sections},
        {nullptr, 20, 8, sections},
        {nullptr, 8, 6, std::string("One\0Tw\0\0", 8)},  // cut: two zeros, size - 2
        {nullptr, 3, 1, std::string("O\0\0", 3)},
        {"one", 12, 11, keys},  // keys of the first [One] only
        {"ONE", 10, 8, std::string("alpha\0be\0\0", 10)},
        {"Two", 4, 0, std::string("\0", 1)},
        {"Nope", 4, 0, std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        std::vector<char> buf(c.size, 'X');
        const std::size_t n = GetPrivateProfileString(c.section, nullptr, "ignored", buf.data(), c.size, m_file);
        EXPECT_EQ(n, c.result) << (c.section ? c.section : "(sections)") << " " << c.size;
        EXPECT_EQ(std::string(buf.data(), c.expected.size()), c.expected)
            << (c.section ? c.section : "(sections)") << " " << c.size;
    }
}

TEST_F(ProfileTest, IntParsing)
{
    Put(kSample);
    struct Case {
        const char* key;
        int expected;
    };
    // A value without leading digits reads as 0, while an empty or missing one gives the default
    // -1. The lowest int is written as a subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {"plain", 42},
        {"trail", 12},
        {"neg", -5},
        {"plus", 7},
        {"word", 0},
        {"blank", -1},
        {"missing", -1},
        {"huge", 2147483647},
        {"tiny", -2147483647 - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileInt("numbers", c.key, -1, m_file), c.expected) << c.key;
}

TEST_F(ProfileTest, WriteKeepsOtherLinesCommentsAndOrder)
{
    Put("; head comment\n[A]\nx=1\n; about y\ny=2\n\n[B]\nz=3\n");
    EXPECT_TRUE(WritePrivateProfileString("a", "X", "10", m_file));        // replace, keeps spelling
    EXPECT_TRUE(WritePrivateProfileString("A", "w", "new", m_file));       // after the last key
    // The last line is not blank, so adding section C puts a blank line before its header.
    EXPECT_TRUE(WritePrivateProfileString("C", "k", "v", m_file));         // new section at the end
    EXPECT_TRUE(WritePrivateProfileString("B", "z", nullptr, m_file));     // delete key
    EXPECT_TRUE(WritePrivateProfileString("B", "gone", nullptr, m_file));  // deleting nothing succeeds
    EXPECT_EQ(Contents(), "; head comment\n[A]\nx=10\n; about y\ny=2\nw=new\n\n[B]\n\n[C]\nk=v\n");

    EXPECT_TRUE(WritePrivateProfileString("b", nullptr, nullptr, m_file));  // delete section
    // Section B goes with the blank line up to the header of C; the blank line above B belongs to
    // A and stays.
    EXPECT_EQ(Contents(), "; head comment\n[A]\nx=10\n; about y\ny=2\nw=new\n\n[C]\nk=v\n");
    EXPECT_EQ(GetPrivateProfileString("A", "x", "", m_file), "10");
}

TEST_F(ProfileTest, WriteCreatesFolderAndFileAndKeepsCrLf)
{
    const fs::path nested = m_dir / "Data" / "new.ini";
    EXPECT_TRUE(WritePrivateProfileString("S", "k", "v", nested));
    EXPECT_EQ(GetPrivateProfileString("s", "K", "", nested), "v");

    Put("[S]\r\na=1\r\n");
    EXPECT_TRUE(WritePrivateProfileString("S", "b", "2", m_file));
    EXPECT_EQ(Contents(), "[S]\r\na=1\r\nb=2\r\n");
    EXPECT_EQ(GetPrivateProfileString("S", "a", "", m_file), "1");
}

TEST_F(ProfileTest, WriteKeepsPermissionsAndLeavesNoTemporaryFiles)
{
    Put("[S]\n");
    // This mode differs from the 0600 of a fresh temporary file, so the test fails unless the old
    // mode is carried over.
    fs::permissions(m_file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(WritePrivateProfileString("S", "k", "v", m_file));
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // One entry, the file itself, means the temporary file was renamed and not left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(ProfileTest, RefusesTextThatWouldBreakTheFile)
{
    Put("[S]\nk=v\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Stored as given, "a\nb=evil" would add a second key, ";k" would read as a comment and "[T]"
    // as a section header.
    const Case cases[] = {
        {nullptr, "k", "v"},
        {"S", "k", "a\nb=evil"},
        {"S", "k\n[T]", "v"},
        {"S", "a=b", "v"},
        {"S]", "k", "v"},
        {"S", ";k", "v"},
        {"S", "[T]", "v"},
        {"", "k", "v"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, m_file)) << (c.key ? c.key : "");
    EXPECT_EQ(Contents(), "[S]\nk=v\n");
}

TEST_F(ProfileTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    // Each write loads and rewrites the whole file. If two threads loaded the same text, the later
    // rename would drop the other's key, so all 100 keys are sure to survive only when load and
    // replace happen under one lock.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
                WritePrivateProfileString("S", key.c_str(), std::to_string(k).c_str(), m_file);
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
            // The default -1 is no written value, so it marks a lost key.
            EXPECT_EQ(GetPrivateProfileInt("S", key.c_str(), -1, m_file), k) << key;
        }
}

}  // namespace
