#pragma once
// The suite's log: one text file per local day, "YYYY-MM-DD.log", in the
// folder given to StartUpLog. Each call of Log appends one line
// "YYYY-MM-DD HH:MM:SS.mmm <text>" (local time) with a single write to a file
// opened for appending, so lines of threads and of programs sharing the
// folder never interleave. Lines are on disk (in the kernel) when Log
// returns. All three functions may be called from any thread.
//
// Never log passwords or keys.

// Starts logging into `folder`, created when missing; a running log switches
// to the new folder. False when `folder` is null or cannot be created; Log
// then drops its lines.
bool StartUpLog(const char* folder);

// Formats like printf and appends the text as one line; a newline is added
// unless the text ends with one. Dropped before StartUpLog, after CleanUpLog,
// and when the day's file cannot be opened.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends logging and closes the file.
void CleanUpLog();
