#pragma once
// Private-profile (INI) files: "[section]" headers and "key=value" lines,
// UTF-8 text, either line ending. Lines starting with ';' or '#' are
// comments. Section and key names compare without regard to ASCII case;
// names and values are read with surrounding blanks removed, and a value
// enclosed in matching single or double quotes loses them.
//
// `file` is a file system path; Windows forms go through
// tarvo::paths::FromWindowsPath first. Every call reads the file afresh; a
// missing or unreadable file reads as empty. Calls are serialised by one
// process-wide lock and may come from any thread; writes replace the file
// atomically (temporary file, then rename), so readers in other processes
// see either the old or the new file.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Copies the value of [section] key into `buffer` (zero-terminated) and
// returns the number of bytes copied without the zero. A missing key gives
// `defaultValue` (null reads as "") without its trailing blanks. Values longer
// than size - 1 bytes are cut there (or earlier, to end on a whole UTF-8
// character).
// Lists: a null `section` lists all section names, a null `key` all keys of
// `section`; each name ends with a zero and the list with an extra zero. The
// result then counts the bytes before the final zero; a list that does not fit
// is cut, closed with two zeros, and the result is size - 2.
// A null buffer or size 0 gives 0 and writes nothing.
std::size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    char* buffer, std::size_t size, const std::filesystem::path& file);

// The whole value of [section] key, or `defaultValue` (trailing blanks
// removed) when the key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::filesystem::path& file);

// The value of [section] key read as an integer: an optional sign and the
// decimal digits that follow it ("12abc" -> 12, "-5" -> -5, "abc" -> 0),
// clamped to the range of int. A missing key or an empty value gives
// `defaultValue`.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                         const std::filesystem::path& file);

// Sets [section] key to `value`, creating the file, its folder and the section
// as needed; other lines, comments and their order stay. A null `value`
// deletes the key, a null `key` deletes the whole section with its lines.
// Returns false for a null section, for names or values that would break the
// file's structure (a line break in any, '=' or a leading '[' ';' '#' in a
// key, ']' in a section name), or when the file cannot be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::filesystem::path& file);
