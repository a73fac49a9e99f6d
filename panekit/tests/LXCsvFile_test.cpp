/*
 * Checks LXCsvFile on real files in a temporary directory that is new for each test. The bytes are
 * laid down directly, written by the class itself or produced by Python's csv module, and then
 * read back. Field reading goes through one loop that collects each text with its result code, so
 * a test can compare a whole file with one list. Quotes count as ordinary characters, so no field
 * here can hold a comma.
 */
#include "panekit/LXCsvFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace {

// The result is 0 when a comma ended the field and 1 when the line or the file ended: "a,b\nc"
// gives 0, 1, 1.
struct Field {
    std::u16string text;
    int result;
    bool operator==(const Field&) const = default;
};

std::vector<Field> readAll(const QString& path)
{
    LXCsvFile csv;
    // EXPECT, not ASSERT: a fatal check returns without a value, which a function with a result
    // does not allow.
    EXPECT_EQ(csv.Open(reinterpret_cast<const char16_t*>(path.utf16()), LXCsvFile::ForRead), 1);
    std::vector<Field> out;
    for (int i = 0; i < 10000; ++i) {
        // The marker text proves that a read past the end, which gives a negative result, leaves
        // the caller's string alone.
        LXString field(u"unchanged");
        const int r = csv.Read(field);
        if (r < 0) {
            EXPECT_EQ(field == u"unchanged", 1);
            break;
        }
        out.push_back(Field{std::u16string(static_cast<const char16_t*>(field)), r});
    }
    return out;
}

class LXCsvFileTest : public ::testing::Test {
protected:
    QString file(const char* name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The QFile closes as it goes out of scope, so the bytes are written out before the caller
        // opens the path.
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(LXCsvFileTest, FieldsAsTheFileHoldsThem)
{
    struct Case {
        const char* bytes;
        std::vector<Field> fields;
    };
    const Case cases[] = {
        {"a,b\nc", {{u"a", 0}, {u"b", 1}, {u"c", 1}}},  // the last field without a line feed
        {"a,b\r\nc\r\n", {{u"a", 0}, {u"b", 1}, {u"c", 1}}},
        {"\n\nx\n", {{u"", 1}, {u"", 1}, {u"x", 1}}},            // empty lines
        {"\"q,r\",s\n", {{u"\"q", 0}, {u"r\"", 0}, {u"s", 1}}},  // no quoting
        {"中,文\n", {{u"中", 0}, {u"文", 1}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readAll(file("t.csv", c.bytes)), c.fields) << c.bytes;
    }
    // A long field comes whole.
    const std::string longField(5000, 'z');
    const auto fields = readAll(file("long.csv", QByteArray::fromStdString(longField + ",e\n")));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].text.size(), 5000u);
}

TEST_F(LXCsvFileTest, LinesWrittenAndReadBack)
{
    const QString path = dir_.filePath(QStringLiteral("w.csv"));
    // p points into path's own buffer, so path must stay alive and unchanged for as long as p is
    // used.
    const auto* p = reinterpret_cast<const char16_t*>(path.utf16());
    LXCsvFile csv;
    ASSERT_EQ(csv.Open(p, LXCsvFile::ForWrite), 1);
    EXPECT_EQ(csv.Write(u"x,y"), 3);
    EXPECT_EQ(csv.Write(u"\n"), 1);
    csv.Close();
    ASSERT_EQ(csv.Open(p, LXCsvFile::ForAppend), 1);
    std::u16string big(3000, u'b');
    EXPECT_EQ(csv.Write(big.c_str()), 3000);  // no length limit
    csv.Close();
    ASSERT_EQ(csv.Open(p, LXCsvFile::ForRead), 1);
    // Still the first line, which shows that append mode kept what the first opening wrote.
    EXPECT_EQ(csv.ReadLine() == u"x,y", 1);
    EXPECT_EQ(csv.ReadLine().Length(), 3000);  // the last line without a line feed
    EXPECT_EQ(csv.ReadLine() == u"", 1);
    EXPECT_EQ(csv.Open(u"/nonexistent/dir/f.csv", LXCsvFile::ForRead), 0);
    EXPECT_EQ(csv.Open(p, 7), 0);
}

// Plain fields (no commas, quotes or line ends inside) that Python's csv
// module writes, with either line end, read back field by field.
TEST_F(LXCsvFileTest, ReadsWhatPythonsCsvModuleWrites)
{
    for (const char* terminator : {"\\r\\n", "\\n"}) {
        const QString path = dir_.filePath(QStringLiteral("py.csv"));
        // The doubled backslashes leave an escape for Python to read, and newline='' keeps Python
        // from translating the line ends again.
        const QString script = QStringLiteral(
                                   "import csv,sys\n"
                                   "rows=[['1','camera','192.168.1.10'],['2','门口','10.0.0.2'],['','x',''],['last','row','9']]\n"
                                   "with open(sys.argv[1],'w',newline='',encoding='utf-8') as f:\n"
                                   "    csv.writer(f,lineterminator='%1').writerows(rows)\n")
                                   .arg(QString::fromUtf8(terminator));
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0);
        const std::vector<Field> expected = {{u"1", 0}, {u"camera", 0}, {u"192.168.1.10", 1}, {u"2", 0}, {u"门口", 0}, {u"10.0.0.2", 1}, {u"", 0}, {u"x", 0}, {u"", 1}, {u"last", 0}, {u"row", 0}, {u"9", 1}};
        EXPECT_EQ(readAll(path), expected) << terminator;
    }
}

}  // namespace
