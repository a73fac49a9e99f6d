#pragma once
// Inside the profile layer: a profile file held in memory as its lines,
// with the lookups and edits of Profile.h (names compare without regard to
// ASCII case; values are trimmed and lose enclosing quotes). Shared by the
// private-profile functions and the protected store. Not thread-safe.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::profile {

std::string_view Trim(std::string_view s);
std::string_view TrimRight(std::string_view s);
bool HasLineBreak(std::string_view s);
// Names that keep the file's structure: no line break in either, no ']'
// in a section, no '=' and no leading '[' ';' '#' in a key, not blank.
bool IsValidSection(std::string_view s);
bool IsValidKey(std::string_view k);

enum class FileAccess {
    // A link is followed to the file it names; an existing file keeps its
    // permissions, a new one is private to the user (0600).
    KeepFollowingLinks,
    // A link in the file's place is replaced, never followed; the file is
    // private to the user (0600) whatever it was before.
    PrivateNoLinks,
};

// Writes `text` to `file` through a temporary file in the same folder (its
// folders created as needed), synced and renamed over the file, so readers
// see the old or the new text whole. False when any step fails (the
// temporary file is removed).
bool ReplaceFile(const std::filesystem::path& file, const std::string& text, FileAccess access);

class ProfileDocument {
public:
    static ProfileDocument Parse(std::string_view text);
    // A missing or unreadable file reads as empty.
    static ProfileDocument Load(const std::filesystem::path& file);

    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // The edits return whether the document changed.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool DeleteKey(std::string_view section, std::string_view key);
    // Deletes every section of that name, from its header to the next header.
    bool DeleteSection(std::string_view section);

    std::string Text() const;

private:
    // One line of the file. `raw` is the line as stored, without its '\n'.
    struct Line {
        enum class Kind { Other,
                          Section,
                          Key };
        std::string raw;
        Kind kind = Kind::Other;
        std::string name;   // section or key name, trimmed
        std::string value;  // key value, trimmed and unquoted
    };

    static Line ParseLine(std::string raw, bool first);
    Line MakeLine(std::string raw) const;
    // Lines [first, second) of the first section named `section`, first being
    // the line after its header; {0, 0} when there is no such section.
    std::pair<std::size_t, std::size_t> SectionRange(std::string_view section) const;
    std::optional<std::size_t> FindKey(std::string_view section, std::string_view key) const;

    std::vector<Line> m_lines;
    bool m_crlf = false;  // the file uses "\r\n"; added lines follow it
};

}  // namespace tarvo::profile
