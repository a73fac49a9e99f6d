#pragma once
// LXCsvFile: reads and writes comma-separated text files field by field
// or line by line, the file's text in UTF-8 (the local 8-bit text). There
// is no quoting: a comma always ends a field (a quoted field keeps its
// quote characters) and a line feed always ends a line; a carriage return
// before a line feed is dropped, so CRLF and LF files read alike. A last
// field or line without a line feed is delivered, and fields of any
// length come whole. Files are outside input.

#include <cstdio>

#include "panekit/LXString.h"

class PANEKIT_API LXCsvFile {
public:
    enum Mode { ForWrite = 0,
                ForRead = 1,
                ForAppend = 2 };

    LXCsvFile() = default;
    ~LXCsvFile() { Close(); }
    LXCsvFile(const LXCsvFile&) = delete;
    LXCsvFile& operator=(const LXCsvFile&) = delete;

    // Opens for writing (type 0, truncating), reading (1) or appending
    // (2), closing a file open before; 1, or 0 (and no file open).
    int Open(const char16_t* path, int type);
    void Close();
    // Writes the text as it is (the caller writes its own commas and line
    // feeds); the bytes written.
    int Write(const char16_t* text);
    // One field: 0 when a comma ended it, 1 when the line ended (or the
    // file's last line ended without a line feed), -1 at the end of the
    // file or on a read error (the string is left as it was).
    int Read(LXString& field);
    // The next line without its line end; empty at the end of the file.
    LXString ReadLine();
    // 1 when the last Read() ended a line.
    int IsEndl() const { return endOfLine_; }

private:
    // Reads up to a separator; the byte that ended it ('\n', ',' or EOF).
    int readUntil(std::string& bytes, bool commaEnds);

    std::FILE* file_ = nullptr;
    int endOfLine_ = 0;
};
