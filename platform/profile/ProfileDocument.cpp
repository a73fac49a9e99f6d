/*
 * Keeps an INI file as a list of lines, each stored as its original text plus the kind, name and
 * value parsed from it. Lookups use the parsed parts while Text joins the original ones, which is
 * why an edit leaves comments, blank lines and spacing elsewhere as they were. Value, Set and
 * DeleteKey find their line through FindKey, which searches the range SectionRange gives; these
 * positions hold only until lines are inserted or erased. ReplaceFile stands apart and puts
 * finished text on disk.
 */
#include "profile/ProfileDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tarvo::profile {

namespace {

// The carriage return counts as a blank so that lines ending in "\r\n" give names and values
// without it.
constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool Contains(const std::vector<std::string>& names, std::string_view name)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsNoCase(n, name); });
}

std::string_view StripQuotes(std::string_view v)
{
    // The length test keeps a lone quote from serving as both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::string_view TrimRight(std::string_view s)
{
    const auto last = s.find_last_not_of(kBlanks);
    return last == std::string_view::npos ? std::string_view{} : s.substr(0, last + 1);
}

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool IsValidSection(std::string_view s)
{
    return !HasLineBreak(s) && s.find(']') == std::string_view::npos && !Trim(s).empty();
}

bool IsValidKey(std::string_view k)
{
    // The leading character is tested after trimming because the parser trims too: " ;k" would
    // come back as a comment.
    const std::string_view t = Trim(k);
    return !HasLineBreak(k) && k.find('=') == std::string_view::npos && !t.empty() && t.front() != '[' && t.front() != ';' && t.front() != '#';
}

bool ReplaceFile(const fs::path& file, const std::string& text, FileAccess access)
{
    std::error_code ec;
    fs::path target = file;
    // Renaming over a link would replace the link itself, so the name is resolved first.
    if (access == FileAccess::KeepFollowingLinks && fs::is_symlink(file, ec)) {
        target = fs::weakly_canonical(file, ec);
        if (ec)
            return false;
    }
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);

    // A name in the target's own folder keeps the final rename within one file system, where it is
    // atomic.
    std::string tmpName = target.string() + ".XXXXXX";
    const int fd = mkostemp(tmpName.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        return false;
    struct stat st {};
    if (access == FileAccess::KeepFollowingLinks && stat(target.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the text, so the loop resumes after the bytes done; a
        // result of 0 counts as failure and cannot spin for ever.
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the file's name on
    // incomplete content.
    ok = ok && fsync(fd) == 0;
    // close stands first so that it runs after a failed step too.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmpName.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(tmpName.c_str());
    return ok;
}

ProfileDocument::Line ProfileDocument::ParseLine(std::string raw, bool first)
{
    Line line;
    line.raw = std::move(raw);
    // The view must look at line.raw, as raw has been moved from.
    std::string_view text = line.raw;
    if (first && text.starts_with(kUtf8Bom))
        text.remove_prefix(kUtf8Bom.size());
    text = Trim(text);
    if (text.empty() || text.front() == ';' || text.front() == '#')
        return line;
    if (text.front() == '[') {
        // A header without ']' stays an Other line, so it does not end the section before it; text
        // after the ']' is ignored.
        const auto close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = Line::Kind::Section;
            line.name = Trim(text.substr(1, close - 1));
        }
        return line;
    }
    // The first '=' splits the line, so a value may contain more of them.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || Trim(text.substr(0, eq)).empty())
        return line;
    line.kind = Line::Kind::Key;
    line.name = Trim(text.substr(0, eq));
    line.value = StripQuotes(Trim(text.substr(eq + 1)));
    return line;
}

ProfileDocument ProfileDocument::Parse(std::string_view text)
{
    ProfileDocument doc;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        doc.m_lines.push_back(ParseLine(std::string(text.substr(pos, end - pos)), doc.m_lines.empty()));
        // A final newline adds no empty line: for "a\n" pos becomes 2, the size, and the loop
        // ends.
        pos = end + 1;
    }
    // The first line alone decides the ending of added lines; existing ones keep their own in raw.
    doc.m_crlf = !doc.m_lines.empty() && doc.m_lines.front().raw.ends_with('\r');
    return doc;
}

ProfileDocument ProfileDocument::Load(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream content;
    content << in.rdbuf();
    return Parse(content.str());
}

std::vector<std::string> ProfileDocument::SectionNames() const
{
    std::vector<std::string> names;
    for (const Line& l : m_lines)
        if (l.kind == Line::Kind::Section && !Contains(names, l.name))
            names.push_back(l.name);
    return names;
}

std::vector<std::string> ProfileDocument::KeyNames(std::string_view section) const
{
    std::vector<std::string> names;
    const auto [begin, end] = SectionRange(section);
    for (std::size_t i = begin; i < end; ++i)
        if (m_lines[i].kind == Line::Kind::Key && !Contains(names, m_lines[i].name))
            names.push_back(m_lines[i].name);
    return names;
}

std::optional<std::string> ProfileDocument::Value(std::string_view section, std::string_view key) const
{
    const auto i = FindKey(section, key);
    if (!i)
        return std::nullopt;
    return m_lines[*i].value;
}

bool ProfileDocument::Set(std::string_view section, std::string_view key, std::string_view value)
{
    std::string raw = std::string(key) + "=" + std::string(value);
    if (const auto i = FindKey(section, key)) {
        // Keeps the stored spelling of the name, while blanks around '=' go: setting Client to X
        // on "Client = Tarvo Pro" gives "Client=X".
        m_lines[*i] = MakeLine(std::string(m_lines[*i].name) + "=" + std::string(value));
        return true;
    }
    const auto [begin, end] = SectionRange(section);
    // The range of a section that exists starts at 1 or later, because its header comes before it.
    if (begin == 0) {  // no such section: append it
        if (!m_lines.empty() && !Trim(m_lines.back().raw).empty())
            m_lines.push_back(MakeLine(""));
        m_lines.push_back(MakeLine("[" + std::string(section) + "]"));
        m_lines.push_back(MakeLine(std::move(raw)));
        return true;
    }
    std::size_t at = begin;  // after the section's last key, before trailing blanks and comments
    // With "[A]" at 1, keys at 2 and 4, a comment at 3 and a blank line at 5, a new key goes in at
    // 5. Without keys it goes right under the header.
    for (std::size_t i = begin; i < end; ++i)
        if (m_lines[i].kind == Line::Kind::Key)
            at = i + 1;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(std::move(raw)));
    return true;
}

bool ProfileDocument::DeleteKey(std::string_view section, std::string_view key)
{
    const auto i = FindKey(section, key);
    if (!i)
        return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*i));
    return true;
}

bool ProfileDocument::DeleteSection(std::string_view section)
{
    bool changed = false;
    // Erasing shifts the lines behind, so the range is looked up again each round; first - 1 is
    // the header itself.
    for (auto range = SectionRange(section); range.first != 0; range = SectionRange(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(range.first - 1),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(range.second));
        changed = true;
    }
    return changed;
}

std::string ProfileDocument::Text() const
{
    std::string text;
    for (const Line& l : m_lines) {
        text += l.raw;
        // Gives a final newline to a file that lacked one.
        text += '\n';
    }
    return text;
}

ProfileDocument::Line ProfileDocument::MakeLine(std::string raw) const
{
    if (m_crlf)
        raw += '\r';
    return ParseLine(std::move(raw), m_lines.empty());
}

std::pair<std::size_t, std::size_t> ProfileDocument::SectionRange(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind != Line::Kind::Section || !EqualsNoCase(m_lines[i].name, section))
            continue;
        std::size_t end = i + 1;
        while (end < m_lines.size() && m_lines[end].kind != Line::Kind::Section)
            ++end;
        return {i + 1, end};
    }
    return {0, 0};
}

std::optional<std::size_t> ProfileDocument::FindKey(std::string_view section, std::string_view key) const
{
    const auto [begin, end] = SectionRange(section);
    // The first match wins when a name occurs twice.
    for (std::size_t i = begin; i < end; ++i)
        if (m_lines[i].kind == Line::Kind::Key && EqualsNoCase(m_lines[i].name, key))
            return i;
    return std::nullopt;
}

}  // namespace tarvo::profile
