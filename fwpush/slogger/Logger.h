#pragma once
// The program's logger: one process-wide object that puts a time stamp in
// front of each message and hands the line to its outputs (appenders) in
// the order they were added. Every message also goes to the suite's log
// (platform/log) without the time stamp.
//
// Texts are UTF-8. A line handed to an appender is "<time> - <message>\r\n";
// a message's own trailing line ends are dropped, so each line ends once,
// and the rest is escaped (the suite log's EscapeForLog, log/Log.h, with
// which a text shown elsewhere too, as in a message box, is escaped).
//
// Every function may be called from any thread: after Init, the logger's
// mutex serialises Write, SetLevel and the appender list, so lines of
// different threads never mix and appenders are only called under it. The
// suite's log is written outside the mutex.

#include <cstdarg>
#include <initializer_list>
#include <string>

namespace slogger {

class Appender;

// Levels of the messages: a message is written when its level is not above
// the logger's level (0 until an output exists, so nothing is formatted).
enum Level { kError = 2,
             kWarning = 3,
             kInfo = 4 };

// False when already initialised. Sets the time format (strftime, local
// time, at most 128 characters) and level 0.
bool Init(const std::string& timeFormat);
// Sets the level; returns the previous one.
int SetLevel(int level);
int GetLevel();
// Adds an appender after opening it. Null (and the appender deleted) when it
// does not open. The logger owns what it adds.
Appender* AddAppender(Appender* appender);
// A log file (see FileAppender); null when it cannot be opened.
Appender* AddFileAppender(const std::string& path);
// Closes, deletes and removes the appender; false when it is not in the list.
// The level drops to 0 when the last appender goes.
bool RemoveAppender(Appender* appender);
// Closes and deletes every appender and forgets Init (for the end of the
// program and for tests).
void Shutdown();

// Formats like printf. Returns the length of the message, 0 when its level
// is above the logger's level.
int Write(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int WriteV(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Fills the "%" fields of a text (%s, %d, %.3f ...) in order with ready
// texts; "%%" is one "%". Fields beyond `fields` stay empty, so a table
// text can never read arguments that are not there.
std::string FillFields(const std::string& format, std::initializer_list<std::string> fields);

}  // namespace slogger
