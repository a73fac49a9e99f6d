#pragma once
// Free helper functions shared by the programs' windows, device objects,
// threads and data store. They keep no state and take no lock; any thread
// may call them.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "sys/UniqueFd.h"

namespace tarvo::store {

// The one code-page conversion of the suite (iconv). Converts `text` from
// encoding `from` to `to` (iconv names, e.g. "UTF-8", "UTF-16LE", "CP936");
// nothing when the text is not valid in `from` or has no form in `to`.
std::optional<std::string> ConvertCodePage(std::string_view text, const char* from, const char* to);
// UTF-8 to and from the device code page of the store settings.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);
std::optional<std::string> AnsiToUtf8(std::string_view ansi);

// Converts wide text to the device code page into a fixed field of `size`
// bytes, zero-terminated. 1 when it fits; 0 when it does not fit or cannot
// be converted, and then the field holds an empty text: callers refuse the
// request with an error rather than send the empty field.
int WideToAnsi(char* out, int size, std::u16string_view text);
// UTF-8 form of wide text into a buffer of at least 1023 bytes; 0 (buffer
// empty) when the form with its terminator takes 512 bytes or more.
int WideToUtf8(char* out, std::u16string_view text);

// Compares two dotted version texts "a.b.c.d": 1 when a > b, -1 when a < b,
// 0 when equal or when either is not four dot-separated decimal numbers
// (nothing else allowed, not even blanks). Each number counts modulo 256.
int CompareDottedQuad(const std::string& a, const std::string& b);
// "%d.%d.%d.%d" of the value's bytes, highest first.
std::string FormatDottedQuad(std::uint32_t value);
// The value of an IPv4 text "a.b.c.d" (four decimal numbers 0-255, highest
// byte first); 0 for any other text, such as a domain name.
std::uint32_t ParseDottedQuad(std::string_view text);

// Non-zero when the host name resolves (names of 256 bytes or more: 0).
int ResolveHostName(const std::string& name);

// Creates the folders that hold the path: the text up to its last "/" or
// "\" (a path ending with a separator so creates the whole path). 0 for a
// path without separator or with an empty folder part; else non-zero when
// the folder exists as a folder at the end.
int CreateDirectoryPath(const std::string& path);
// Removes a folder with everything below it (links are removed, not
// followed). A file that its writer holds locked (flock, as record files
// are while they are recorded) stays, and so do the folders that hold it.
// True when the folder itself was removed.
bool DeleteDirectoryTree(const std::string& path);

enum class DeleteFileResult {
    kDeleted,
    kInUse,     // its writer holds it locked: left alone
    kFailed,    // errno says why; a link or anything but a regular file is refused (ELOOP, EISDIR)
    kTooLarge,  // not below the size limit the caller gave: left alone
};
// Lowercase hexadecimal SHA-256 of the file's bytes; empty when it cannot
// be read.
std::string FileSha256(const std::string& path);

// Deletes a regular file unless another open file holds a lock on it
// (flock). Links are never followed, neither the file nor its folder.
DeleteFileResult DeleteFileUnlessLocked(const std::string& path);

// The files of one folder, deleted as DeleteFileUnlessLocked does, each
// taken relative to the folder, which is opened once (never through a
// link): for deleting many files of one folder.
//
// The locks are read once, as the folder is opened, from the kernel's
// table of locks, so that a file costs a look and an unlink. Writers lock
// a file as they create it: a file listed before the folder was opened is
// locked by then if it is being written. Where the table cannot be read,
// or does not show the lock this object takes on the folder while reading
// it, the table cannot be trusted for this file system: each file is then
// opened and its lock tried as it goes. A lock on a file of another file
// system with the same inode number keeps a file: it goes the next time.
class FolderFiles {
public:
    // `lockTable` is the kernel's; tests give a file of their own.
    explicit FolderFiles(const std::string& folder, const char* lockTable = "/proc/locks");
    ~FolderFiles();
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;

    // False when the folder could not be opened: every delete fails.
    bool IsOpen() const { return m_fd.valid(); }
    const std::string& Folder() const { return m_folder; }
    // `name` is one component of the folder. A file of `sizeLimit` bytes or
    // more stays; `size`, when given, receives the length of the file once
    // it is open (for kDeleted, kInUse and kTooLarge), so that the caller
    // needs no look of its own.
    DeleteFileResult DeleteUnlessLocked(const std::string& name, std::uint64_t sizeLimit = UINT64_MAX,
                                        std::uint64_t* size = nullptr);

private:
    std::string m_folder;
    tarvo::sys::UniqueFd m_fd;
    // The inodes of the files locked when the folder was opened; none when
    // the lock table could not be trusted.
    std::optional<std::unordered_set<ino_t>> m_locked;
};

// Every space becomes "%20"; nothing else changes.
std::string EscapeSpaces(std::string_view text);
// First character of / ? : \ % # ' * < > | " in the text, 0 when none.
char16_t FindBadFileNameChar(std::u16string_view text);
// First character outside ASCII letters, digits and / + - _, 0 when none.
char16_t FindNonNameChar(std::u16string_view text);

// Starting the program with the desktop session: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<name>.desktop (default ~/.config) that runs
// the running program. `name` is reduced to letters, digits, '-' and '_'.
// 0 on success, else an errno value.
int SetAutoStart(const std::string& name = "Surveillance");
int RemoveAutoStart(const std::string& name = "Surveillance");
// True when the entry exists and runs exactly the running program.
bool IsAutoStartSet(const std::string& name = "Surveillance");

// The running program's folder with a trailing "/".
std::string GetModuleDirectory();

}  // namespace tarvo::store
