#pragma once
// What follows a response header: part of a file, a short text, the
// not-found page or a folder listing. A content takes exactly one kind;
// every setter does nothing once a kind is set.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "sys/UniqueFd.h"

namespace httpserver {

enum ContentKind { kNoContent = 0,
                   kFileContent = 1,
                   kTextContent = 2,
                   kNotFoundPage = 4,
                   kListingContent = 5 };

class CHTTPContent {
public:
    static constexpr std::size_t kMemoryLimit = 0x500000;  // 5 MiB of text at most

    CHTTPContent() = default;
    virtual ~CHTTPContent();
    CHTTPContent(const CHTTPContent&) = delete;
    CHTTPContent& operator=(const CHTTPContent&) = delete;

    // Takes an open regular file (`fd`, closed on failure) with bytes
    // first..last inclusive to serve; `name` gives the type.
    bool SetFile(tarvo::sys::UniqueFd fd, const std::string& name, std::int64_t size, std::time_t modified, std::int64_t first,
                 std::int64_t last);
    bool SetText(const std::string& text);
    bool SetNotFoundPage();
    // What a download of one name of a listed folder would serve; false
    // when it serves nothing (then the name is not listed).
    struct ListedEntry {
        bool folder = false;
        std::int64_t size = 0;
        std::time_t modified = 0;
    };
    // `name` ends in a NUL.
    using EntryLookup = std::function<bool(std::string_view name, ListedEntry& entry)>;
    // The listing page of the folder open as `dirFd` (open until the call
    // returns, so that `lookup` may use it) for the decoded
    // path `url` (bytes as requested, ends in '/'). Sub-folders first, then
    // regular files, each by name; only the names that `lookup` serves are
    // listed, with what it found. A page that would pass kMemoryLimit is cut,
    // and the names after the cut are not looked up.
    bool BuildListing(const std::string& url, tarvo::sys::UniqueFd dirFd, const EntryLookup& lookup);
    // Closes the file, frees the text and clears the kind.
    void Reset();

    ContentKind Kind() const { return m_kind; }
    const char* ContentType() const;
    std::int64_t Length() const;  // bytes of the body
    std::int64_t FileSize() const { return m_size; }
    std::time_t Modified() const { return m_modified; }
    std::int64_t RangeFirst() const { return m_first; }
    std::int64_t RangeLast() const { return m_last; }
    const std::string& Text() const { return m_text; }
    // True when every byte has been handed out.
    bool Finished() const;

    // Copies up to `size` bytes of the body; returns the count (0 at the end,
    // -1 when the file cannot be read).
    int Read(char* dest, int size);
    // A file content hands its bytes straight to a socket: the file, the next
    // position and what is left. Advance after sending `n` bytes.
    int FileDescriptor() const { return m_fd.get(); }
    std::int64_t* FilePosition() { return &m_position; }
    std::int64_t FileRemaining() const { return m_kind == kFileContent ? m_last + 1 - m_position : 0; }

private:
    bool AppendText(const std::string& piece);

    ContentKind m_kind = kNoContent;
    std::string m_name;
    tarvo::sys::UniqueFd m_fd;
    std::int64_t m_size = 0;
    std::time_t m_modified = 0;
    std::int64_t m_first = 0;
    std::int64_t m_last = -1;
    std::int64_t m_position = 0;
    std::string m_text;
    std::size_t m_readPosition = 0;
};

// The fixed 98-byte not-found page.
extern const char kNotFoundPageText[];

}  // namespace httpserver
