/*
 * Reads and writes comma-separated UTF-8 text through one C file handle. Both readers share
 * readUntil(), which stops at a line end or, for single fields, at a comma too, and treats quotes
 * as plain characters. Write() adds no commas or line ends itself.
 */
#include "panekit/LXCsvFile.h"

#include <QFile>
#include <string>

int LXCsvFile::Open(const char16_t* path, int type)
{
    // The file open before is closed even when the path or type is then refused.
    Close();
    if (!path) return 0;
    const char* mode = type == ForWrite ? "wb" : type == ForRead ? "rb"
                                             : type == ForAppend ? "ab"
                                                                 : nullptr;
    if (!mode) return 0;
    const QByteArray local = QFile::encodeName(QString::fromUtf16(path));
    file_ = std::fopen(local.constData(), mode);
    return file_ ? 1 : 0;
}

void LXCsvFile::Close()
{
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

int LXCsvFile::Write(const char16_t* text)
{
    if (!file_ || !text) return 0;
    const QByteArray bytes = QString::fromUtf16(text).toUtf8();
    // The result counts UTF-8 bytes, not characters: "é" gives 2.
    return static_cast<int>(std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file_));
}

int LXCsvFile::readUntil(std::string& bytes, bool commaEnds)
{
    bytes.clear();
    int c;
    while ((c = std::fgetc(file_)) != EOF) {
        if (c == '\n' || (commaEnds && c == ',')) break;
        bytes.push_back(static_cast<char>(c));
    }
    // Only a "\r" before "\n" goes here; at the end of the file the callers strip it.
    if (c == '\n' && !bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    return c;
}

// Gives 0 after a field ended by a comma, 1 after the last field of a line and -1 when nothing is
// left: "a,b\r\n" gives 0, 1, -1. On -1 the field keeps its old value.
int LXCsvFile::Read(LXString& field)
{
    if (!file_) return -1;
    std::string bytes;
    const int end = readUntil(bytes, true);
    if (end == EOF && (bytes.empty() || std::ferror(file_))) return -1;
    if (end == EOF && !bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    field = LXString::FromQString(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    endOfLine_ = end == ',' ? 0 : 1;
    return endOfLine_;
}

LXString LXCsvFile::ReadLine()
{
    if (!file_) return LXString();
    std::string bytes;
    const int end = readUntil(bytes, false);
    if (end == EOF && !bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    return LXString::FromQString(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
