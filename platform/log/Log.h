#pragma once
// The suite's log: one text file per local day, "YYYY-MM-DD.log", in the
// folder given to StartUpLog. Each call of Log appends one line
// "YYYY-MM-DD HH:MM:SS.mmm <text>" (local time) with a single write to a file
// opened for appending, so lines of threads and of programs sharing the
// folder never interleave. Lines are on disk (in the kernel) when Log
// returns. All three functions may be called from any thread.
//
// Never log passwords or keys.

#include <cstddef>
#include <string>

// Starts logging into `folder`, created when missing; a running log switches
// to the new folder. False when `folder` is null or cannot be created; Log
// then drops its lines.
bool StartUpLog(const char* folder);

// Formats like printf and appends the text as one line; a newline is added
// unless the text ends with one. Dropped before StartUpLog, after CleanUpLog,
// and when the day's file cannot be opened.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lines of a loop that logs one line per item of thousands (a file
// deleted, say): each is stamped when added, and they are written together,
// with one write, when kMaxLines are held, at Flush and at the end of the
// batch, so that they cost the loop one write per kMaxLines instead of one
// each. Until then they are not in the file, and lines that other threads
// log meanwhile come before them. One thread's object.
#include <cstddef>
#include <string>

class LogBatch {
public:
    static constexpr std::size_t kMaxLines = 256;

    LogBatch() = default;
    ~LogBatch();  // Flush()
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

    // As Log, held until written.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the lines held.
    void Flush();

private:
    std::string m_lines;
    std::size_t m_count = 0;
};

// Ends logging and closes the file.
void CleanUpLog();
