#pragma once
// The suite's log: one text file per local day, "YYYY-MM-DD.log", in the
// folder given to StartUpLog. Each call of Log appends one line
// "YYYY-MM-DD HH:MM:SS.mmm <text>" (local time) with a single write to a file
// opened for appending, so lines of threads and of programs sharing the
// folder never interleave. Lines are on disk (in the kernel) when Log
// returns. All three functions may be called from any thread.
//
// Every line is written as EscapeForLog gives its text, so that a name or
// a request from the network can neither break a line, forge one, nor make
// one read otherwise on a terminal or in an editor.
//
// Never log passwords or keys.

#include <cstddef>
#include <string>
#include <string_view>

// The text with what could break a log line or reorder it shown instead of
// kept: control characters (C0, DEL, C1) and bytes that are not UTF-8 as
// "\xHH", the line and paragraph separators and the characters that change
// the direction of text (marks, embeddings, overrides, isolates: U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as "\u202E". Any
// other UTF-8 passes as it is. Any thread.
std::string EscapeForLog(std::string_view text);

// Starts logging into `folder`, created when missing; a running log switches
// to the new folder. False when `folder` is null or cannot be created; Log
// then drops its lines.
bool StartUpLog(const char* folder);

// Formats like printf and appends the text as one line: the newlines it
// ends with are dropped, the rest is escaped (EscapeForLog), and one
// newline ends the line. Dropped before StartUpLog, after CleanUpLog,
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
