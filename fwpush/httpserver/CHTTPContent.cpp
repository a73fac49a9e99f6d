#include "fwpush/httpserver/CHTTPContent.h"

#include "store/CommonHelpers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace httpserver {

const char kNotFoundPageText[] =
    "<html><head><title>VQ_HTTP Server - by Kestrovanel</title></head><body>404 Not Found</body></html>";

namespace {

void AppendHtmlEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

// Everything but unreserved characters and '/' is %-escaped.
void AppendPercentEncoded(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

// The C library's 26-character local time text ("Wed Jun 30 21:49:08 1993\n")
// of the times of one listing. The system's conversion to local time takes
// a lock that every worker listing a folder would queue on for each entry:
// here it is asked for the offset from UTC at the start and the end of each
// day that the times fall in, and for each time only in a day whose offset
// changes.
class ListingClock {
public:
    void Append(std::string& out, std::time_t t)
    {
        using namespace std::chrono;
        if (t < kShownFrom || t > kShownTo) {  // no such date: the seconds as they stand
            out += std::to_string(t);
            out += '\n';
            return;
        }
        const std::int64_t day = floor<days>(sys_seconds{seconds{t}}).time_since_epoch().count();
        auto [it, added] = m_dayOffsets.try_emplace(day, 0);
        if (added) {
            const long first = OffsetAt(day * 86400), last = OffsetAt(day * 86400 + 86399);
            it->second = first == last ? first : kChanges;
        }
        const sys_seconds local{seconds{t + (it->second == kChanges ? OffsetAt(t) : it->second)}};
        const sys_days localDay = floor<days>(local);
        const year_month_day date{localDay};
        const hh_mm_ss<seconds> time{local - localDay};
        static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        out += kDays[weekday{localDay}.c_encoding()];
        out += ' ';
        out += kMonths[static_cast<unsigned>(date.month()) - 1];
        const unsigned dayOfMonth = static_cast<unsigned>(date.day());
        out += ' ';
        if (dayOfMonth < 10) out += ' ';
        out += std::to_string(dayOfMonth);
        out += ' ';
        AppendTwoDigits(out, time.hours().count());
        out += ':';
        AppendTwoDigits(out, time.minutes().count());
        out += ':';
        AppendTwoDigits(out, time.seconds().count());
        out += ' ';
        out += std::to_string(static_cast<int>(date.year()));
        out += '\n';
    }

private:
    static constexpr long kChanges = LONG_MIN;  // the day's offset changes within it
    // The times of the years 1 to 9999 (UTC).
    static constexpr std::time_t kShownFrom = -62135596800;
    static constexpr std::time_t kShownTo = 253402300799;
    static long OffsetAt(std::time_t t)
    {
        std::tm local{};
        return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
    }
    static void AppendTwoDigits(std::string& out, long n)
    {
        out += static_cast<char>('0' + n / 10);
        out += static_cast<char>('0' + n % 10);
    }
    std::unordered_map<std::int64_t, long> m_dayOffsets;
};

// "%lld&nbsp;Bytes" below 1 KiB, else the size in KB, MB or GB with two
// decimals, rounded as printf's "%.2f" rounds the quotient (to the nearest,
// a tie to even), in whole numbers.
void AppendSizeText(std::string& out, std::int64_t size)
{
    if (size < 1024) {
        out += std::to_string(size);
        out += "&nbsp;Bytes";
        return;
    }
    const int shift = size < (1 << 20) ? 10 : size < (1 << 30) ? 20
                                                               : 30;
    const std::uint64_t unit = std::uint64_t{1} << shift;
    const auto bytes = static_cast<std::uint64_t>(size);
    // size * 100 / unit, in two parts that cannot overflow.
    const std::uint64_t part = (bytes & (unit - 1)) * 100;
    std::uint64_t hundredths = (bytes >> shift) * 100 + (part >> shift);
    const std::uint64_t rest = part & (unit - 1);
    if (rest * 2 > unit || (rest * 2 == unit && hundredths % 2 == 1)) ++hundredths;
    out += std::to_string(hundredths / 100);
    out += '.';
    out += static_cast<char>('0' + hundredths / 10 % 10);
    out += static_cast<char>('0' + hundredths % 10);
    out += shift == 10 ? "&nbsp;KB" : shift == 20 ? "&nbsp;MB"
                                                  : "&nbsp;GB";
}

// The name as shown, HTML-escaped: UTF-8 as it stands (ASCII needs no
// check), else read in the device code page.
void AppendDisplayName(std::string& out, std::string_view name)
{
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        AppendHtmlEscaped(out, name);
    } else if (auto utf8 = tarvo::store::ConvertCodePage(name, "UTF-8", "UTF-8")) {
        AppendHtmlEscaped(out, *utf8);
    } else {
        AppendHtmlEscaped(out, tarvo::store::AnsiToUtf8(name).value_or("?"));
    }
}

}  // namespace

CHTTPContent::~CHTTPContent() { Reset(); }

void CHTTPContent::Reset()
{
    m_fd.reset();
    m_kind = kNoContent;
    m_name.clear();
    m_size = 0;
    m_modified = 0;
    m_first = 0;
    m_last = -1;
    m_position = 0;
    m_text.clear();
    m_text.shrink_to_fit();
    m_readPosition = 0;
}

bool CHTTPContent::SetFile(tarvo::sys::UniqueFd fd, const std::string& name, std::int64_t size, std::time_t modified,
                           std::int64_t first, std::int64_t last)
{
    if (m_kind != kNoContent) return false;
    m_kind = kFileContent;
    m_fd = std::move(fd);
    m_name = name;
    m_size = size;
    m_modified = modified;
    m_first = first;
    m_last = last;
    m_position = first;
    return true;
}

bool CHTTPContent::AppendText(const std::string& piece)
{
    if (m_text.size() + piece.size() > kMemoryLimit) return false;
    m_text += piece;
    return true;
}

bool CHTTPContent::SetText(const std::string& text)
{
    if (m_kind != kNoContent || text.size() > kMemoryLimit) return false;
    m_kind = kTextContent;
    m_text = text;
    return true;
}

bool CHTTPContent::SetNotFoundPage()
{
    if (m_kind != kNoContent) return false;
    m_kind = kNotFoundPage;
    m_text = kNotFoundPageText;
    return true;
}

bool CHTTPContent::BuildListing(const std::string& url, tarvo::sys::UniqueFd dirFd, const EntryLookup& lookup)
{
    if (m_kind != kNoContent) return false;
    DIR* dir = ::fdopendir(dirFd.get());
    if (!dir) return false;
    dirFd.release();  // the listing owns it now
    // The names are sorted first, each placed by the kind the folder gives
    // it, and looked up in that order only until the page is full: in a
    // folder of many thousand files most would be looked up for nothing.
    // A link, or a name whose kind the file system does not give, is looked
    // up at once, as only its target tells where it goes.
    // The names, each ended by a NUL, one after the other.
    std::string names;
    struct Entry {
        std::size_t at;  // the name in `names`
        std::size_t length;
        bool lookedUp;
        ListedEntry found;
    };
    std::vector<Entry> entries;
    while (dirent* e = ::readdir(dir)) {
        const std::size_t length = std::strlen(e->d_name);
        Entry entry{names.size(), length, false, {}};
        if (e->d_type == DT_DIR || e->d_type == DT_REG) {
            entry.found.folder = e->d_type == DT_DIR;
        } else {
            if (!lookup(std::string_view(e->d_name, length), entry.found)) continue;
            entry.lookedUp = true;
        }
        names.append(e->d_name, length + 1);
        entries.push_back(entry);
    }
    const auto name = [&names](const Entry& e) { return std::string_view(names.data() + e.at, e.length); };
    std::sort(entries.begin(), entries.end(), [&name](const Entry& a, const Entry& b) {
        return a.found.folder != b.found.folder ? a.found.folder : name(a) < name(b);
    });

    m_kind = kListingContent;
    m_text = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/></head>"
             "<body><A href=\"/\">/</A>";
    std::size_t previous = 0;
    for (std::size_t i = 1; i < url.size(); ++i) {
        if (url[i] != '/') continue;
        m_text += "&nbsp;|&nbsp;<A href=\"";
        AppendPercentEncoded(m_text, std::string_view(url).substr(0, i + 1));
        m_text += "\">";
        AppendDisplayName(m_text, std::string_view(url).substr(previous + 1, i - previous));
        m_text += "</A>";
        previous = i;
    }
    m_text += "<br /><hr />";
    // What the page needs at most, so that it is not copied as it grows.
    m_text.reserve(std::min(kMemoryLimit, m_text.size() + names.size() * 3 + entries.size() * (url.size() * 3 + 100)));

    // Room for the closing text and the note that the page was cut.
    const std::size_t kReserve = 200;
    std::string href;
    AppendPercentEncoded(href, url);
    bool cut = false;
    std::string line;
    ListingClock clock;
    for (Entry& e : entries) {
        if (!e.lookedUp && !lookup(name(e), e.found)) continue;
        const char* slash = e.found.folder ? "/" : "";
        line.clear();
        clock.Append(line, e.found.modified);
        line += "&nbsp;&nbsp;<A href=\"";
        line += href;
        AppendPercentEncoded(line, name(e));
        line += slash;
        line += "\">";
        AppendDisplayName(line, name(e));
        line += slash;
        line += "</A>&nbsp;&nbsp;";
        if (e.found.folder) line += "[DIR]";
        else AppendSizeText(line, e.found.size);
        line += "<br />";
        if (m_text.size() + line.size() + kReserve > kMemoryLimit) {
            cut = true;
            break;
        }
        m_text += line;
    }
    ::closedir(dir);
    if (cut) m_text += "<p>The listing is cut: the folder holds more entries than one page shows.</p>";
    m_text += "</body></html>";
    return true;
}

const char* CHTTPContent::ContentType() const
{
    switch (m_kind) {
    case kTextContent: return "text/plain";
    case kNotFoundPage:
    case kListingContent: return "text/html";
    case kFileContent: break;
    default: return "";
    }
    std::size_t dot = m_name.find_last_of('.');
    std::size_t slash = m_name.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && m_name.size() - dot < 19) {
        const char* ext = m_name.c_str() + dot + 1;
        if (!strcasecmp(ext, "jpg")) return "image/jpeg";
        if (!strcasecmp(ext, "txt")) return "text/plain";
        if (!strcasecmp(ext, "htm") || !strcasecmp(ext, "html")) return "text/html";
        if (!strcasecmp(ext, "gif")) return "image/gif";
        if (!strcasecmp(ext, "png")) return "image/png";
        if (!strcasecmp(ext, "bmp")) return "image/x-xbitmap";
    }
    return "application/octet-stream";
}

std::int64_t CHTTPContent::Length() const
{
    if (m_kind == kFileContent) return m_last + 1 - m_first;
    return static_cast<std::int64_t>(m_text.size());
}

bool CHTTPContent::Finished() const
{
    if (m_kind == kFileContent) return m_position > m_last;
    return m_readPosition >= m_text.size();
}

int CHTTPContent::Read(char* dest, int size)
{
    if (size <= 0 || m_kind == kNoContent) return 0;
    if (m_kind == kFileContent) {
        std::int64_t want = std::min<std::int64_t>(size, FileRemaining());
        if (want <= 0) return 0;
        ssize_t n = ::pread(m_fd.get(), dest, static_cast<std::size_t>(want), m_position);
        if (n <= 0) return -1;  // read error, or the file shrank under us
        m_position += n;
        return static_cast<int>(n);
    }
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), m_text.size() - m_readPosition);
    std::memcpy(dest, m_text.data() + m_readPosition, n);
    m_readPosition += n;
    return static_cast<int>(n);
}

}  // namespace httpserver
