#include "profile/Profile.h"

#include "profile/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Serialises every access to profile files in this process, so that a
// read-modify-write of one thread never loses another thread's write.
std::mutex g_fileMutex;

constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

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

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view StripQuotes(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// One line of a profile file. `raw` is the line as stored, without its '\n'.
struct Line {
    enum class Kind { Other, Section, Key };
    std::string raw;
    Kind kind = Kind::Other;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed and unquoted
};

Line ParseLine(std::string raw, bool first)
{
    Line line;
    line.raw = std::move(raw);
    std::string_view text = line.raw;
    if (first && text.starts_with(kUtf8Bom))
        text.remove_prefix(kUtf8Bom.size());
    text = Trim(text);
    if (text.empty() || text.front() == ';' || text.front() == '#')
        return line;
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = Line::Kind::Section;
            line.name = Trim(text.substr(1, close - 1));
        }
        return line;
    }
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || Trim(text.substr(0, eq)).empty())
        return line;
    line.kind = Line::Kind::Key;
    line.name = Trim(text.substr(0, eq));
    line.value = StripQuotes(Trim(text.substr(eq + 1)));
    return line;
}

// A profile file held in memory as its lines.
class Document {
public:
    static Document Load(const fs::path& file)
    {
        Document doc;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return doc;
        std::ostringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            doc.m_lines.push_back(ParseLine(text.substr(pos, end - pos), doc.m_lines.empty()));
            pos = end + 1;
        }
        doc.m_crlf = !doc.m_lines.empty() && doc.m_lines.front().raw.ends_with('\r');
        return doc;
    }

    std::vector<std::string> SectionNames() const
    {
        std::vector<std::string> names;
        for (const Line& l : m_lines)
            if (l.kind == Line::Kind::Section && !Contains(names, l.name))
                names.push_back(l.name);
        return names;
    }

    std::vector<std::string> KeyNames(std::string_view section) const
    {
        std::vector<std::string> names;
        const auto [begin, end] = SectionRange(section);
        for (std::size_t i = begin; i < end; ++i)
            if (m_lines[i].kind == Line::Kind::Key && !Contains(names, m_lines[i].name))
                names.push_back(m_lines[i].name);
        return names;
    }

    std::optional<std::string> Value(std::string_view section, std::string_view key) const
    {
        const auto i = FindKey(section, key);
        if (!i)
            return std::nullopt;
        return m_lines[*i].value;
    }

    // The edits return whether the document changed.
    bool Set(std::string_view section, std::string_view key, std::string_view value)
    {
        std::string raw = std::string(key) + "=" + std::string(value);
        if (const auto i = FindKey(section, key)) {
            m_lines[*i] = MakeLine(std::string(m_lines[*i].name) + "=" + std::string(value));
            return true;
        }
        const auto [begin, end] = SectionRange(section);
        if (begin == 0) {  // no such section: append it
            if (!m_lines.empty() && !Trim(m_lines.back().raw).empty())
                m_lines.push_back(MakeLine(""));
            m_lines.push_back(MakeLine("[" + std::string(section) + "]"));
            m_lines.push_back(MakeLine(std::move(raw)));
            return true;
        }
        std::size_t at = begin;  // after the section's last key, before trailing blanks and comments
        for (std::size_t i = begin; i < end; ++i)
            if (m_lines[i].kind == Line::Kind::Key)
                at = i + 1;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(std::move(raw)));
        return true;
    }

    bool DeleteKey(std::string_view section, std::string_view key)
    {
        const auto i = FindKey(section, key);
        if (!i)
            return false;
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*i));
        return true;
    }

    // Deletes every section of that name, from its header to the next header.
    bool DeleteSection(std::string_view section)
    {
        bool changed = false;
        for (auto range = SectionRange(section); range.first != 0; range = SectionRange(section)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(range.first - 1),
                          m_lines.begin() + static_cast<std::ptrdiff_t>(range.second));
            changed = true;
        }
        return changed;
    }

    std::string Text() const
    {
        std::string text;
        for (const Line& l : m_lines) {
            text += l.raw;
            text += '\n';
        }
        return text;
    }

private:
    static bool Contains(const std::vector<std::string>& names, std::string_view name)
    {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsNoCase(n, name); });
    }

    Line MakeLine(std::string raw) const
    {
        if (m_crlf)
            raw += '\r';
        return ParseLine(std::move(raw), m_lines.empty());
    }

    // Lines [first, second) of the first section named `section`, first being
    // the line after its header; {0, 0} when there is no such section.
    std::pair<std::size_t, std::size_t> SectionRange(std::string_view section) const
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

    std::optional<std::size_t> FindKey(std::string_view section, std::string_view key) const
    {
        const auto [begin, end] = SectionRange(section);
        for (std::size_t i = begin; i < end; ++i)
            if (m_lines[i].kind == Line::Kind::Key && EqualsNoCase(m_lines[i].name, key))
                return i;
        return std::nullopt;
    }

    std::vector<Line> m_lines;
    bool m_crlf = false;  // the file uses "\r\n"; added lines follow it
};

// Writes `text` to `file` through a temporary file in the same folder and a
// rename. An existing file keeps its permissions; a new one is private to the
// user (0600).
bool ReplaceFile(const fs::path& file, const std::string& text)
{
    std::error_code ec;
    fs::path target = file;
    if (fs::is_symlink(file, ec)) {
        target = fs::weakly_canonical(file, ec);
        if (ec)
            return false;
    }
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);

    std::string tmpName = target.string() + ".XXXXXX";
    const int fd = mkostemp(tmpName.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmpName.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(tmpName.c_str());
    return ok;
}

std::size_t CopyValue(std::string_view text, char* buffer, std::size_t size)
{
    const std::size_t n = tarvo::text::Utf8PrefixLength(text, size - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = '\0';
    return n;
}

// Copies names as a zero-separated, double-zero-terminated list.
std::size_t CopyList(const std::vector<std::string>& names, char* buffer, std::size_t size)
{
    std::string all;
    for (const std::string& n : names) {
        all += n;
        all += '\0';
    }
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        return all.size();
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    const std::size_t n = tarvo::text::Utf8PrefixLength(all, size - 2);
    std::memcpy(buffer, all.data(), n);
    std::fill(buffer + n, buffer + size, '\0');
    return size - 2;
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
    const std::string_view t = Trim(k);
    return !HasLineBreak(k) && k.find('=') == std::string_view::npos && !t.empty() && t.front() != '['
           && t.front() != ';' && t.front() != '#';
}

}  // namespace

std::size_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    char* buffer, std::size_t size, const fs::path& file)
{
    if (!buffer || size == 0)
        return 0;
    std::lock_guard lock(g_fileMutex);
    const Document doc = Document::Load(file);
    if (!section)
        return CopyList(doc.SectionNames(), buffer, size);
    if (!key)
        return CopyList(doc.KeyNames(section), buffer, size);
    if (const auto value = doc.Value(section, key))
        return CopyValue(*value, buffer, size);
    return CopyValue(TrimRight(defaultValue ? defaultValue : ""), buffer, size);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const fs::path& file)
{
    std::lock_guard lock(g_fileMutex);
    if (auto value = Document::Load(file).Value(section, key))
        return std::move(*value);
    return std::string(TrimRight(defaultValue));
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const fs::path& file)
{
    if (!section || !key)
        return defaultValue;
    const std::string value = GetPrivateProfileString(section, key, std::string_view{}, file);
    if (value.empty())
        return defaultValue;
    std::size_t i = 0;
    const bool negative = value[0] == '-';
    if (value[0] == '-' || value[0] == '+')
        ++i;
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = std::min<long long>(n * 10 + (value[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        n = -n;
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const fs::path& file)
{
    if (!section || !IsValidSection(section) || (key && !IsValidKey(key)) || (value && HasLineBreak(value)))
        return false;
    const std::string_view name = Trim(section);
    std::lock_guard lock(g_fileMutex);
    Document doc = Document::Load(file);
    bool changed;
    if (!key)
        changed = doc.DeleteSection(name);
    else if (!value)
        changed = doc.DeleteKey(name, Trim(key));
    else
        changed = doc.Set(name, Trim(key), value);
    return !changed || ReplaceFile(file, doc.Text());
}
