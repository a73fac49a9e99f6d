#pragma once
// An output of the logger. The logger calls Open once before adding it,
// Append with each whole line under its mutex, and Close before deleting it.

#include <string>

namespace slogger {

class Appender {
public:
    virtual ~Appender() = default;
    // `line` ends in "\r\n". Returns the bytes taken, 0 when dropped.
    virtual int Append(const std::string& line) = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
};

}  // namespace slogger
